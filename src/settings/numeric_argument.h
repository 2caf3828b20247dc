// The text of a numeric argument or option value, read so that it cannot be misread: the whole
// text (blanks around it allowed) must be one whole number.
#pragma once

#include <cstdint>
#include <string_view>

namespace varandel {

// The number in `text`. Text the value rules would read only in part ('1,000' as 1, '2,5' as 2,
// '2*7' as 7) throws RunStop with the usage status and a message naming `what` (such as
// "argument 5 (maxc)"), the text, what those rules read and, for digit groups, the number meant;
// text that holds no whole number throws with "is not a whole number" and `range` after it.
std::int32_t numeric_argument(std::string_view text, std::string_view what,
                              std::string_view range = {});

} // namespace varandel
