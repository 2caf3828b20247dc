// The data file: one line per sample, one TAB-separated column per measured factor, with an
// optional header line of names and an optional first column of line names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "io/input_error.h"

#include "io/map_tma_data_file.h"
#include "tables/table.h"

namespace varandel {

inline constexpr std::size_t marker_name_width = 10; // the log shows names in 10-character cells

// Fills HEADER (n names, each cut or padded to exactly 10 characters; blanks when the data file
// has no header line) and RAWDATA (lines x n, the values of one marker contiguous) from the data
// text `data`, as `mapping` describes it. Every line must hold exactly `columns` values and every
// marker value must be a finite single-precision number; otherwise the result is an error that
// names `data_name`, the line and, for a value, its column and text (nullopt: the read passed).
// HEADER must hold n cells and RAWDATA be lines x n (std::invalid_argument otherwise).
std::optional<InputError> read_tma_data_file(std::string_view data, const std::string& data_name,
                                             const DataMapping& mapping, Table<std::string>& HEADER,
                                             Table<float>& RAWDATA);

} // namespace varandel
