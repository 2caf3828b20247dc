// The markers' full names for the outputs that show them (the log shows 10-character cells).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/map_tma_data_file.h"

namespace varandel {

// The names of markers 1..n: the full text of each marker's cell in the header line of the data
// text `data` (its first line, each TAB-separated cell one name, as read_tma_data_file reads it),
// or "marker k" where the file has no header line or the cell holds no name.
std::vector<std::string> marker_names(std::string_view data, const DataMapping& mapping);

} // namespace varandel
