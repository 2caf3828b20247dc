// What a data file's columns hold, for a user who writes a mapping for it: each value column's
// number, header name and first values, with a guess whether the file has a header line and a
// line-names column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varandel {

struct DataColumn {
    std::int32_t number = 0;          // value column, from 1
    std::string name;                 // the header cell, trimmed and unquoted; empty: none
    std::vector<std::string> samples; // the first data lines' cells, trimmed
};

struct DataColumns {
    bool header = false;     // the first line holds names (a name above a number somewhere)
    bool line_names = false; // the first column holds text that is no number
    std::string line_names_heading;
    std::int64_t data_lines = 0;
    std::vector<DataColumn> columns;
};

// The columns of the data text `data` (loaded whole), at most `samples` values each.
DataColumns data_columns(std::string_view data, std::size_t samples);

// The mapping line that maps every value column of `c`, in file order: by its name where the
// name selects it unambiguously, else by its number.
std::string mapping_line_for(const DataColumns& c);

} // namespace varandel
