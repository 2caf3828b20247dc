/*
 * Appends a float as a fixed-point field, with the same trimming and TAB rule as the integer
 * version.
 */
#include "text/csv_record_append_re.h"

#include "text/csv_record_append_i4.h"
#include "text/text_output.h"

namespace varandel {

void csv_record_append_re(float value, std::string& RECORD) {
    RECORD.resize(csv_record_used(RECORD));
    if (!RECORD.empty()) RECORD += '\t';
    // 1.5 appends 1.500000, and an overflow keeps its asterisks.
    RECORD += trim_leading_blanks(fixed_point(static_cast<double>(value), 14, 6));
}

} // namespace varandel
