// Fuzz target for the mapping reader: the mapping file's text, the separator line, then the data
// file's text (see fuzz_support.h). An input error that says what is wrong is an orderly end; a
// mapping that passes is checked against the texts.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varandel::fuzz::checked_mapping(varandel::fuzz::split_input(data, size));
    return 0;
}
