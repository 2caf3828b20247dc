// The mapping file: which value columns of the data file are the markers of the analysis, in
// analysis order, and whether the data file has a header line and a column of line names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/input_error.h"

namespace varandel {

inline constexpr std::int32_t mapping_capacity = 100; // most markers a mapping can hold

struct DataMapping {
    std::int32_t rows = 0;    // lines of the data file, header line included
    std::int32_t columns = 0; // fields of the data file's first line: 1 + its TABs
    std::int32_t factors = 0; // value columns: columns, less the line-names column if any
    std::int32_t lines = 0;   // data lines: rows, less the header line if any
    std::array<std::int32_t, mapping_capacity> MAPPING{}; // value column of marker k at k - 1
    std::int32_t n = 0;                                   // markers of the analysis
};

// The size of the data text `data` (rows, columns; the rest left 0): lines of any length count
// in full, blank lines at the end not at all. A line that is not text is an error naming
// `data_name`.
InputResult<DataMapping> scan_tma_data_file(std::string_view data, const std::string& data_name);

// Reads and checks the mapping text (only its first line counts) against the data file's size in
// `scanned`. A check that fails gives a mapping error with its exact console lines and a detail
// (which entry, its place and text, the number of value columns) naming `mapping_name`. A line
// whose entries do not all read as numbers may name columns by the cells of `header_line`, the
// data file's first line (mapping_names.h).
InputResult<DataMapping> map_tma_data_file(DataMapping scanned, std::string_view mapping,
                                           const std::string& mapping_name,
                                           std::string_view header_line = {});

// Both of the above: the data text's size, then the mapping checked against it. A data file laid
// out so that no mapping fits (data_layout.h) is an error of its own; when the mapping does not
// fit it either, the mapping's console lines stay and that layout becomes their detail.
InputResult<DataMapping> map_tma_data_file(std::string_view data, const std::string& data_name,
                                           std::string_view mapping,
                                           const std::string& mapping_name);

// The field of a data line (1 at the left, the line-names column included) that holds marker k.
inline std::int32_t marker_field(const DataMapping& mapping, std::int32_t k) {
    return mapping.MAPPING[static_cast<std::size_t>(k - 1)] +
           (mapping.factors < mapping.columns ? 1 : 0);
}

} // namespace varandel
