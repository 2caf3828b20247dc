// The result file's layout: one TAB-separated line per combination, in combination order: the
// best total, the reference markers, the test markers and the best ordering.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tables/table.h"

namespace varandel {

// The job's result tables, combination index fastest (ncomb = SSQDATA.rows()):
// SSQDATA ncomb x (nref + 1), CREF ncomb x nref, CTEST and ORDERDATA ncomb x (n - nref).
struct ResultTables {
    const Table<float>& SSQDATA;
    const Table<std::int32_t>& CREF;
    const Table<std::int32_t>& CTEST;
    const Table<std::int32_t>& ORDERDATA;
};

// Line i (1-based) of the result file, without a line feed, in `RECORD` (reused, so a writer can
// lay out many lines without allocating); it has no length limit.
void result_line(const ResultTables& tables, std::int32_t i, std::int32_t n, std::int32_t nref,
                 std::string& RECORD);

// Line i (1-based) of the result file, without a line feed.
std::string result_line(const ResultTables& tables, std::int32_t i, std::int32_t n,
                        std::int32_t nref);

// All ncomb lines of the result file, in combination order.
std::vector<std::string> result_lines(const ResultTables& tables, std::int32_t n,
                                      std::int32_t nref);

} // namespace varandel
