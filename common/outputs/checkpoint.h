// The checkpoint of a job: a text header that says which job it belongs to, then the rows of
// the finished combinations as fixed-size binary records in the order they finished. A record
// carries its own checksum, so a record torn by a crash or a power loss is recognised, and the
// records before it are kept. Units of the repeated evaluations (a resample, a block of
// permutations) are tagged records among them: their first word has the high bit set, which no
// combination number has, so a checkpoint without them is laid out as it always was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varandel {

inline constexpr int checkpoint_format = 1;

// Everything a job's rows depend on: the inputs (by content), the settings after correction,
// the engine, and the seed that the random values were drawn with.
struct CheckpointHeader {
    int format = checkpoint_format;
    std::uint64_t data_hash = 0;
    std::uint64_t mapping_hash = 0;
    std::int32_t n = 0, nref = 0, z = 0, maxc = 0, ncomb = 0;
    std::string engine;
    std::int32_t seed = 0;
};

// The header as text, ending with its "end" line.
std::string checkpoint_header_text(const CheckpointHeader& header);

enum class CheckpointHeaderFault {
    none,
    foreign,      // not a checkpoint of this program
    other_format, // a checkpoint in a format this version does not read (`header.format`)
    damaged,      // the header is incomplete or cannot be read
};

struct ParsedCheckpointHeader {
    CheckpointHeaderFault fault = CheckpointHeaderFault::none;
    CheckpointHeader header;
    std::size_t size = 0; // bytes of the header; the records follow
};

// Reads the header at the start of `text` (at least the first 4 KiB of the file, or all of it).
ParsedCheckpointHeader parse_checkpoint_header(std::string_view text);

// The names of the items in which `saved` and `now` differ ("the data file", "nref", ...), in a
// fixed order; the seed counts only when `seed_given`.
std::vector<std::string> checkpoint_differences(const CheckpointHeader& saved,
                                                const CheckpointHeader& now, bool seed_given);

// One combination's row: its number, its nref + 1 sums of squares (the best total last) and its
// ntest ordering entries (each 0..255).
struct CheckpointRow {
    std::int32_t comb = 0;
    std::vector<float> ssq;
    std::vector<std::int32_t> order;
};

std::size_t checkpoint_record_size(std::int32_t nref, std::int32_t ntest);

// Appends the record of `row` to `out`.
void append_checkpoint_record(const CheckpointRow& row, std::string& out);

// Reads one record of checkpoint_record_size(nref, ntest) bytes into `row` (sized by the
// caller); false, with `row` unspecified, when its checksum does not match.
bool read_checkpoint_record(std::string_view record, CheckpointRow& row);

// A tagged record: its kind (below 2^31) and its payload, written as the word 2^31 + kind, the
// payload's size, the payload and the checksum.
struct CheckpointUnit {
    std::uint32_t kind = 0;
    std::string payload;
};

// Payloads larger than this are taken for damage.
inline constexpr std::size_t checkpoint_unit_limit = std::size_t{1} << 26;

void append_checkpoint_unit(const CheckpointUnit& unit, std::string& out);

// Whether a record starting with the 4 bytes `first` is tagged.
bool checkpoint_record_is_unit(std::string_view first);

// The whole size of the tagged record whose first 8 bytes are `head`; 0 when its payload size is
// beyond checkpoint_unit_limit.
std::size_t checkpoint_unit_size(std::string_view head);

// Reads one whole tagged record (checkpoint_unit_size bytes); false when its checksum does not
// match.
bool read_checkpoint_unit(std::string_view record, CheckpointUnit& unit);

} // namespace varandel
