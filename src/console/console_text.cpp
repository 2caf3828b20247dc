/*
 * Thin wrappers that send console text through free_form_text, plus builders for the error line
 * and the in-use message.
 */
#include "console/console_text.h"

#include "text/text_output.h"

namespace varandel {

void write_free_form(std::ostream& out, std::initializer_list<std::string_view> items) {
    out << free_form_text(items);
}

void write_free_form(std::ostream& out, const std::vector<std::string>& items) {
    out << free_form_text(items);
}

void write_messages(std::ostream& out, std::initializer_list<std::string_view> messages) {
    // One free_form_text call per message, where write_free_form formats all its items in one
    // call.
    for (std::string_view m : messages) out << free_form_text({m});
}

void write_error_line(std::ostream& errors, std::string line) {
    // Appending the newline before the single << keeps the text and its line end in one write.
    line.push_back('\n');
    errors << line << std::flush;
}

std::string output_in_use_message(std::string_view file, const std::string& path) {
    const std::string name(file);
    return "varandel: the " + name + " '" + path +
           "' is in use by another job; give this job its own " + name;
}

} // namespace varandel
