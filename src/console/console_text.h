// Free-form lines written to a console stream (standard output, or a test's string stream).
#pragma once

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace varandel {

// Writes one free-form output operation to `out`.
void write_free_form(std::ostream& out, std::initializer_list<std::string_view> items);
void write_free_form(std::ostream& out, const std::vector<std::string>& items);

// Writes each message as a free-form line of its own, in order.
void write_messages(std::ostream& out, std::initializer_list<std::string_view> messages);

// Writes `line` and its line end to standard error (or a test's stream) in one output
// operation: an interrupt's message, written by a signal handler that may run on this very
// thread, then never lands inside the line.
void write_error_line(std::ostream& errors, std::string line);

// The refusal of an output file (`file`: "log file", "result file") that another job holds.
std::string output_in_use_message(std::string_view file, const std::string& path);

} // namespace varandel
