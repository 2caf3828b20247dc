// What went wrong with an input file, as a value: the readers return it, and the program decides
// what it means (the console lines, a message, an exit status).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace varandel {

struct InputError {
    enum class Kind {
        mapping,     // a mapping-file message: `console_lines` hold it exactly, `reason` (with
                     // `file`) the detail for standard error
        cannot_open, // the file could not be opened: `reason` is the system's reason
        cannot_read, // reading it failed part-way (a directory, an I/O error): likewise
        content,     // the text is at fault: `file`, `line`, `column`, `cell`, `reason`
    };
    Kind kind = Kind::content;
    std::vector<std::string> console_lines; // mapping: the lines, "Programm canceled" last
    std::string file;                       // the file's name as the user gave it
    std::string role;         // cannot_open, cannot_read: "data file" or "mapping file"
    std::int64_t line = 0;    // from 1; 0 when no single line is at fault
    bool header_line = false; // the line at fault is the header line
    std::int32_t column = 0;  // from 1 at the left, a line-names column included; 0: none
    std::string column_name;  // the name of that column in the header line, if there is one
    std::string cell;         // the text of the cell at fault, as it stands in the file
    std::string reason;       // what is wrong, the cell shown in quotes where it matters
    bool data_fit = false;    // mapping: the mapping does not fit the data file
};

// A value or the input error that kept it from being made.
template <class T> class InputResult {
  public:
    InputResult(T value) : v_(std::move(value)) {}
    InputResult(InputError error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    const InputError& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, InputError> v_;
};

} // namespace varandel
