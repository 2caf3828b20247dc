// The job's result tables as every output reads them.
#pragma once

#include <cstdint>

#include "tables/table.h"

namespace varandel {

// Combination index fastest (ncomb = SSQDATA.rows()): SSQDATA ncomb x (nref + 1), CREF
// ncomb x nref, CTEST and ORDERDATA ncomb x (n - nref).
struct ResultTables {
    const Table<float>& SSQDATA;
    const Table<std::int32_t>& CREF;
    const Table<std::int32_t>& CTEST;
    const Table<std::int32_t>& ORDERDATA;
};

} // namespace varandel
