// Result tables for tests of the outputs that read them.
#pragma once

#include <cstdint>

#include "outputs/result_lines.h"
#include "tables/table.h"

namespace varandel::testing {

// The result tables of ncomb combinations with n markers of which nref are reference markers.
struct Results {
    Table<float> SSQDATA;
    Table<std::int32_t> CREF, CTEST, ORDERDATA;
    Results(std::int32_t ncomb, std::int32_t n, std::int32_t nref)
        : SSQDATA("SSQDATA", ncomb, nref + 1), CREF("CREF", ncomb, nref),
          CTEST("CTEST", ncomb, n - nref), ORDERDATA("ORDERDATA", ncomb, n - nref) {}
    ResultTables tables() const { return {SSQDATA, CREF, CTEST, ORDERDATA}; }
};

} // namespace varandel::testing
