// How a run ends on a setting or an input it cannot use: its console lines, a closing line, and
// the exit status.
#pragma once

#include <initializer_list>
#include <ostream>
#include <string_view>

#include "console/run_stop.h"

namespace varandel {

// The closing console line of a cancelled run and its exit status.
struct CancelEnding {
    std::string_view line;
    int status;
};
// An unusable command line.
inline constexpr CancelEnding cancelled_settings{"programm cancled", exit_usage_error};
// Input the job cannot be run on.
inline constexpr CancelEnding cancelled_input{"Programm canceled", exit_input_error};

// Writes each of `lines` to `console` as a line of its own, then `ending.line`, and ends the run
// with `ending.status` (RunStop carrying `message` for standard error; empty: none).
[[noreturn]] void cancel_run(std::ostream& console, std::initializer_list<std::string_view> lines,
                             const CancelEnding& ending, const std::string& message = {});

} // namespace varandel
