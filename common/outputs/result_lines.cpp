/*
 * Builds result-file lines from the result tables: one record per combination, with its best
 * total, all n marker numbers and the positions of the best ordering. The overload that fills a
 * caller's string does the work; the overload that returns a string and result_lines both wrap it,
 * the latter for every row of SSQDATA.
 */
#include "outputs/result_lines.h"

#include "text/csv_record_append_i4.h"
#include "text/csv_record_append_re.h"

namespace varandel {

void result_line(const ResultTables& t, std::int32_t i, std::int32_t n, std::int32_t nref,
                 std::string& RECORD) {
    const std::int32_t ntest = n - nref;
    RECORD.clear();
    // Column nref + 1 of SSQDATA holds the best total. Example: n = 5 and nref = 2 give 1 + 5 + 3
    // = 9 fields.
    csv_record_append_re(t.SSQDATA(i, nref + 1), RECORD);
    for (std::int32_t j = 1; j <= n; ++j)
        csv_record_append_i4(j <= nref ? t.CREF(i, j) : t.CTEST(i, j - nref), RECORD);
    for (std::int32_t w = 1; w <= ntest; ++w) csv_record_append_i4(t.ORDERDATA(i, w), RECORD);
    RECORD.resize(csv_record_used(RECORD));
}

std::string result_line(const ResultTables& tables, std::int32_t i, std::int32_t n,
                        std::int32_t nref) {
    std::string RECORD;
    result_line(tables, i, n, nref, RECORD);
    return RECORD;
}

std::vector<std::string> result_lines(const ResultTables& tables, std::int32_t n,
                                      std::int32_t nref) {
    std::vector<std::string> lines;
    const std::int32_t ncomb = tables.SSQDATA.rows();
    lines.reserve(static_cast<std::size_t>(ncomb));
    for (std::int32_t i = 1; i <= ncomb; ++i) lines.push_back(result_line(tables, i, n, nref));
    return lines;
}

} // namespace varandel
