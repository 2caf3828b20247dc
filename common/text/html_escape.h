// Text for an HTML page: every character that could end a text or an attribute escaped.
#pragma once

#include <string>
#include <string_view>

namespace varandel {

// `text` with &, <, >, " and ' replaced by their character references, so it can stand both as
// element text and inside a quoted attribute. Bytes that are not valid UTF-8 become U+FFFD, so a
// page stays well-formed whatever a data file's names hold; control characters other than TAB
// and line feed become a blank.
std::string html_escape(std::string_view text);

} // namespace varandel
