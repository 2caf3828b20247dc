// Data files that no mapping can fit because of their layout: exports saved with commas or
// semicolons instead of TABs, and files whose every line ends with a TAB.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "io/input_error.h"

namespace varandel {

// A content error naming `data_name` when the data text is laid out in one of these ways:
// its first line has no TAB but commas or semicolons, or every line ends with a TAB. Blank
// lines at the end do not count.
std::optional<InputError> data_layout_error(std::string_view data, const std::string& data_name);

} // namespace varandel
