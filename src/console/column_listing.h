// varandel --columns DATA: the value columns of a data file and a mapping line for them, so a
// first mapping is written from names instead of counted columns.
#pragma once

#include <ostream>
#include <string>

namespace varandel {

// Writes the listing of the data file `path` to `out`, its last line the mapping line. A file
// that cannot be read throws RunStop with the input status and the reason.
void list_columns(const std::string& path, std::ostream& out);

} // namespace varandel
