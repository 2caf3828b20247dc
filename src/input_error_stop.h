// The one place where an input error becomes what the user sees: console lines or a message for
// standard error, and the exit status.
#pragma once

#include <ostream>
#include <string>

#include "io/input_error.h"

namespace varandel {

// The message for standard error ("varandel: data.txt, line 3, column 2: ..."); empty for a
// mapping error, whose lines go to the console.
std::string input_error_message(const InputError& error);

// Writes a mapping error's lines to `console` and ends the run with status 1 (RunStop carrying
// the message for standard error, if any).
[[noreturn]] void stop_on_input_error(const InputError& error, std::ostream& console);

} // namespace varandel
