/*
 * Turns an InputError into what the user sees: any console lines are written first, then a RunStop
 * with exit_input_error carries the standard-error message, which is empty for a mapping error.
 */
#include "input_error_stop.h"

#include <string_view>

#include "console_text.h"
#include "run_stop.h"

namespace varandel {

std::string input_error_message(const InputError& e) {
    switch (e.kind) {
    case InputError::Kind::mapping:
        return {};
    case InputError::Kind::cannot_open:
    case InputError::Kind::cannot_read:
        return "varandel: cannot " +
               std::string(e.kind == InputError::Kind::cannot_open ? "open " : "read ") + e.role +
               " '" + e.file + "': " + e.reason;
    case InputError::Kind::content:
        break;
    }
    std::string text = "varandel: " + e.file;
    if (e.line > 0) text += ", line " + std::to_string(e.line);
    if (e.header_line) text += " (header line)";
    if (e.column > 0) text += ", column " + std::to_string(e.column);
    return text + ": " + e.reason;
}

void stop_on_input_error(const InputError& error, std::ostream& console) {
    for (const std::string& line : error.console_lines) write_messages(console, {line});
    throw RunStop(exit_input_error, input_error_message(error));
}

} // namespace varandel
