// Mapping entries written as names of the data file's header line instead of column numbers, so
// nobody has to count columns by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varandel {

// True when an entry field (the third TAB-separated field on) of the mapping line holds text
// that is neither empty nor a number, after the trimming and unquoting of a header cell.
bool maps_by_name(std::string_view mapping_line);

// Fills `entries` (one per entry field) from the mapping line: a whole number as it stands, a
// name as the value column whose header cell (trimmed and unquoted alike) equals it. `header`
// is the data file's first line when the header flag announces one, else empty with
// `has_header` false; `line_names` says whether its first cell heads the line-names column. The
// reason when an entry is empty, names no column, or names two or more.
std::optional<std::string> resolve_mapping_names(std::string_view mapping_line,
                                                 std::string_view header, bool has_header,
                                                 bool line_names, std::span<std::int32_t> entries);

// A value of the mapping line as a message shows it: quoted, cut after 40 characters.
std::string quoted_mapping_value(std::string_view text);

} // namespace varandel
