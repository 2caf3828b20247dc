/*
 * Writes the given lines, then the ending's closing line, to the console and throws RunStop with
 * the ending's status and message.
 */
#include "console/cancel_run.h"

#include "console/console_text.h"

namespace varandel {

void cancel_run(std::ostream& console, std::initializer_list<std::string_view> lines,
                const CancelEnding& ending, const std::string& message) {
    write_messages(console, lines);
    write_messages(console, {ending.line});
    throw RunStop(ending.status, message);
}

} // namespace varandel
