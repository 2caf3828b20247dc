// The data file: one line per sample, one TAB-separated column per measured factor, with an
// optional header line of names and an optional first column of line names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/input_error.h"
#include "io/map_tma_data_file.h"
#include "tables/table.h"

namespace varandel {

inline constexpr std::size_t marker_name_width = 10; // the log shows names in 10-character cells

// What a marker cell that holds no value does to its line: it is refused, or the line is left
// out of the analysis.
enum class MissingValues { refuse, skip };

// What the reader gives besides HEADER and RAWDATA.
struct DataFileRead {
    std::vector<std::string> names;     // the full names of markers 1..n; empty without a header
    std::int32_t lines = 0;             // data lines kept: the first `lines` rows of RAWDATA
    std::vector<std::int64_t> left_out; // the file's line numbers of the data lines left out
};

// Fills HEADER (n names, each cut or padded to exactly 10 characters; blanks when the data file
// has no header line) and RAWDATA (lines x n, the values of one marker contiguous) from the data
// text `data`, as `mapping` describes it, and gives the full names.
//
// Every line is taken apart at its TABs; cell j is column j. Header cells and the line-names
// cell are text, whole (quotes around a cell removed); so are the cells of columns that no
// marker names. A marker cell holds one number by the value rules. A marker cell that is empty
// or holds a missing-value text (missing_value_text) is refused, or with MissingValues::skip
// leaves its line out: RAWDATA then holds the kept lines in its first rows. Every other fault
// is an error that names `data_name`, the line and, for a cell, its column, the column's name
// and its text. HEADER must hold n cells and RAWDATA be lines x n (std::invalid_argument
// otherwise).
InputResult<DataFileRead> read_tma_data_file(std::string_view data, const std::string& data_name,
                                             const DataMapping& mapping, MissingValues missing,
                                             Table<std::string>& HEADER, Table<float>& RAWDATA);

// True for the texts that mark a missing value in a marker cell: NA, N/A, NaN, n.d., - and .,
// in any case (the cell's text as cell_text gives it).
bool missing_value_text(std::string_view text);

} // namespace varandel
