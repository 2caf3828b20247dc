// Shared pieces of the fuzz targets, which run the readers on the input in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/input_error.h"
#include "io/map_tma_data_file.h"
#include "io/value_reader.h"

namespace varandel::fuzz {

// An input for the file readers: the mapping file's text, this separator line, then the data
// file's text. Without the separator the whole input is the mapping file and the data file is
// empty. The separator starts with a line feed that belongs to it, so "Y\tN\t1" + separator gives
// a mapping file without a final line feed and "Y\tN\t1\n" + separator one with it.
inline constexpr std::string_view input_separator = "\n--data--\n";

struct InputParts {
    std::string_view mapping;
    std::string_view data;
};
InputParts split_input(const std::uint8_t* bytes, std::size_t size);

// The files' names in the readers' messages.
inline const std::string data_name = "data.txt";
inline const std::string mapping_name = "map.txt";

// A broken invariant: prints what and aborts, so that libFuzzer records the input.
[[noreturn]] void finding(const std::string& what);

// `text` with bytes outside printable ASCII escaped, cut for a message.
std::string shown(std::string_view text);

// What parse_real must give for `text`, by the decimal grammar and the C library's correctly
// rounded strtof: ok with the value, out_of_range (beyond the largest float) or not_a_number.
RealStatus reference_real(std::string_view text, float& value);

// Limit of the value matrix a data-reader input may ask for, in floats (4 MB): larger inputs
// are skipped like the job would refuse them, so the fuzzer never reports its own allocation.
inline constexpr std::int64_t max_matrix_elements = 1 << 20;

// Maps the two texts as the job does. An input error that says what is wrong is an orderly end
// (nullopt); a mapping that passes must describe the data file and name only its value columns;
// anything else is a finding.
std::optional<DataMapping> checked_mapping(const InputParts& parts);

// An input error must say why: a mapping error its console lines ending in "Programm canceled"
// and a detail naming a file, a content error its file and reason; text in memory has no open or
// read failures.
void check_error(const InputError& error);

} // namespace varandel::fuzz
