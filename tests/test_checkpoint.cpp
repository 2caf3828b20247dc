// The checkpoint format: its header read back or refused, the items that tell two jobs apart,
// and records that survive a crash whole or are recognised as torn.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "outputs/checkpoint.h"
#include "outputs/checkpoint_file.h"
#include "test_support.h"

using namespace varandel;

namespace {

// A header with every field set, maxc at the 32-bit signed maximum and seed one below it, so a
// round trip that narrowed or swapped a field would not compare equal.
CheckpointHeader sample_header() {
    CheckpointHeader h;
    h.data_hash = 0x0123456789abcdefULL;
    h.mapping_hash = 0xfedcba9876543210ULL;
    h.n = 11;
    h.nref = 3;
    h.z = 3;
    h.maxc = 2147483647;
    h.ncomb = 165;
    h.engine = "bnb";
    h.seed = 2147483646;
    return h;
}

// Four ssq values take in the smallest denormal, a negative zero and a value just past the 32-bit
// signed range, and the eight order entries are unsorted, so the record must keep every float bit
// and the order as given.
CheckpointRow sample_row(std::int32_t comb) {
    CheckpointRow row;
    row.comb = comb;
    row.ssq = {0.25f, std::numeric_limits<float>::denorm_min(), -0.0f, 2147483648.0f};
    row.order = {8, 1, 7, 2, 6, 3, 5, 4};
    return row;
}

// memcmp compares float bit patterns, so -0.0f against 0.0f counts as a difference, which
// operator== on the vectors would miss.
bool same_row(const CheckpointRow& a, const CheckpointRow& b) {
    return a.comb == b.comb && a.order == b.order && a.ssq.size() == b.ssq.size() &&
           std::memcmp(a.ssq.data(), b.ssq.data(), a.ssq.size() * sizeof(float)) == 0;
}

} // namespace

// Text after the header lets the test check that parsed.size ends exactly where the header does.
TEST(CheckpointHeader, ReadsBackWhatItWrote) {
    const std::string text = checkpoint_header_text(sample_header()) + "records follow";
    const ParsedCheckpointHeader parsed = parse_checkpoint_header(text);
    ASSERT_EQ(parsed.fault, CheckpointHeaderFault::none);
    EXPECT_EQ(text.substr(parsed.size), "records follow");
    // With the third argument true the seed is compared too, so an empty list means every compared
    // item came back unchanged.
    EXPECT_TRUE(checkpoint_differences(parsed.header, sample_header(), true).empty());
    EXPECT_EQ(parsed.header.seed, 2147483646);
    EXPECT_EQ(parsed.header.data_hash, 0x0123456789abcdefULL);
}

TEST(CheckpointHeader, FaultsOfForeignOtherAndDamagedFiles) {
    const std::string good = checkpoint_header_text(sample_header());
    // from must occur in the good header; if find returned npos, std::string::replace would throw
    // out_of_range.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Text that does not start as a checkpoint (empty, or a result line) is foreign; format 2 is
    // other_format; a checkpoint whose lines are cut, unreadable, missing, repeated or give n
    // equal to nref is damaged.
    struct Case {
        std::string text;
        CheckpointHeaderFault fault;
    } cases[] = {
        {"", CheckpointHeaderFault::foreign},
        {"0.500000\t1\t2\n", CheckpointHeaderFault::foreign},
        {"varandel checkpoint\n", CheckpointHeaderFault::damaged},
        {replaced("format 1", "format 2"), CheckpointHeaderFault::other_format},
        {replaced("format 1", "format one"), CheckpointHeaderFault::damaged},
        {good.substr(0, good.size() - 4), CheckpointHeaderFault::damaged}, // no "end" line
        {replaced("seed ", "seed x"), CheckpointHeaderFault::damaged},
        {replaced("nref 3\n", ""), CheckpointHeaderFault::damaged},
        {replaced("nref 3\n", "nref 3\nnref 3\n"), CheckpointHeaderFault::damaged},
        {replaced("n 11", "n 3"), CheckpointHeaderFault::damaged}, // no test markers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_checkpoint_header(c.text).fault, c.fault);
    }
}

// The seed is named only when the third argument is true, and the changed ncomb is named in
// neither list; the names come out in a fixed order, with mapping_hash and engine reported as "the
// mapping file" and "the engine".
TEST(CheckpointHeader, DifferencesNameWhatChanged) {
    const CheckpointHeader saved = sample_header();
    CheckpointHeader now = saved;
    now.data_hash ^= 1;
    now.z = 2;
    now.ncomb = 100;
    now.seed = 1;
    EXPECT_EQ(checkpoint_differences(saved, now, false),
              (std::vector<std::string>{"the data file", "z"}));
    EXPECT_EQ(checkpoint_differences(saved, now, true),
              (std::vector<std::string>{"the data file", "z", "the seed"}));
    now = saved;
    now.engine = "auto";
    now.mapping_hash = 0;
    EXPECT_EQ(checkpoint_differences(saved, now, true),
              (std::vector<std::string>{"the mapping file", "the engine"}));
}

// Each byte of the record is flipped in turn and every damaged copy must be refused, so no byte
// escapes the reader's checks.
TEST(CheckpointRecord, RoundTripAndEveryDamagedByteRefused) {
    std::string bytes;
    append_checkpoint_record(sample_row(165), bytes);
    ASSERT_EQ(bytes.size(), checkpoint_record_size(3, 8));
    // The target starts with another comb, so the comparison after the read shows that the comb
    // was written too.
    CheckpointRow row = sample_row(0);
    row.comb = 0;
    ASSERT_TRUE(read_checkpoint_record(bytes, row));
    EXPECT_TRUE(same_row(row, sample_row(165)));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string damaged = bytes;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x10);
        EXPECT_FALSE(read_checkpoint_record(damaged, row)) << "byte " << i;
    }
    // A record-sized run of zero bytes must also be refused rather than read as a row.
    EXPECT_FALSE(read_checkpoint_record(std::string(bytes.size(), '\0'), row)); // a zeroed tail
}

// The file: a torn last record is left out and cut off when the checkpoint is reopened.
TEST(CheckpointFile, TornTailDroppedAndCutOnReopen) {
    varandel::testing::TempDir dir;
    const std::string path = dir.file("result.txt.ckpt");
    const std::string header = checkpoint_header_text(sample_header());
    {
        // The writer reopens at the header's size so the records follow it; the enclosing block
        // ends the writer before the file is read.
        dir.write("result.txt.ckpt", header);
        CheckpointWriter writer;
        ASSERT_EQ(writer.reopen(path, header.size()), 0);
        std::string records;
        for (std::int32_t c = 1; c <= 3; ++c) append_checkpoint_record(sample_row(c), records);
        ASSERT_EQ(writer.append(records), 0);
        // Seven bytes of another record stand for one cut short; sync must succeed before the
        // reader opens the file.
        ASSERT_EQ(writer.append(records.substr(0, 7)), 0); // torn by a crash
        ASSERT_EQ(writer.sync(), 0);
    }
    const CheckpointHeaderRead head = read_checkpoint_header(path);
    ASSERT_EQ(head.error, 0);
    ASSERT_EQ(head.parsed.fault, CheckpointHeaderFault::none);
    std::vector<CheckpointRow> rows;
    const auto take = [&rows](const CheckpointRow& r) { rows.push_back(r); };
    // Reading starts at the header's end and hands each whole record to take; it reports the
    // count, whether trailing bytes were dropped, and valid_size, where the whole records end.
    CheckpointRowsRead read = read_checkpoint_rows(path, head.parsed.size, 3, 8, take);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.rows, 3);
    EXPECT_TRUE(read.dropped);
    ASSERT_EQ(rows.size(), 3u);
    for (std::int32_t c = 1; c <= 3; ++c) EXPECT_TRUE(same_row(rows[c - 1u], sample_row(c)));

    CheckpointWriter writer;
    // Reopening at valid_size cuts off the seven torn bytes; the size check below proves the cut,
    // since leftover bytes would make the file longer.
    ASSERT_EQ(writer.reopen(path, read.valid_size), 0);
    std::string more;
    append_checkpoint_record(sample_row(4), more);
    ASSERT_EQ(writer.append(more), 0);
    rows.clear();
    read = read_checkpoint_rows(path, head.parsed.size, 3, 8, take);
    EXPECT_EQ(read.rows, 4);
    EXPECT_FALSE(read.dropped);
    EXPECT_EQ(varandel::testing::read_file(path).size(),
              header.size() + 4 * checkpoint_record_size(3, 8));
    // A missing file comes back as ENOENT in error rather than as a header fault.
    EXPECT_EQ(read_checkpoint_header(dir.file("none")).error, ENOENT);
}

// Tagged units among the rows: each handed to its own reader in file order; a unit with a
// damaged byte, a torn unit or a size beyond the limit ends the valid part, as a torn row does.
TEST(CheckpointFile, UnitsAmongTheRowsReadInOrderAndTornOnesDropped) {
    varandel::testing::TempDir dir;
    const std::string path = dir.file("result.txt.ckpt");
    const std::string header = checkpoint_header_text(sample_header());
    std::string records;
    append_checkpoint_record(sample_row(1), records);
    append_checkpoint_unit({1, "first"}, records);
    append_checkpoint_record(sample_row(2), records);
    // Units of three million bytes and of zero bytes test both ends of the payload sizes the
    // reader must accept.
    append_checkpoint_unit({2, std::string(3000000, 'x')}, records); // beyond one read
    append_checkpoint_unit({1, ""}, records);
    std::string unit;
    append_checkpoint_unit({1, "last"}, unit);
    std::string huge = unit;
    huge[4] = huge[5] = huge[6] = huge[7] = '\x7f'; // a payload size beyond the limit
    std::string damaged = unit;
    // One byte inside the unit is changed, and the whole unit must then be refused.
    damaged[9] = 'L';
    struct Case {
        const char* what;
        std::string tail;
        bool dropped;
    } cases[] = {{"whole", unit, false},
                 {"torn", unit.substr(0, unit.size() - 1), true},
                 {"torn in its size", unit.substr(0, 6), true},
                 {"damaged", damaged, true},
                 {"huge", huge, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("result.txt.ckpt", header + records + c.tail);
        std::vector<std::string> seen;
        const CheckpointRowsRead read = read_checkpoint_rows(
            path, header.size(), 3, 8,
            [&seen](const CheckpointRow& r) { seen.push_back("row " + std::to_string(r.comb)); },
            [&seen](CheckpointUnit&& u) {
                // Payloads over ten characters are recorded as "long", so the three-million-byte
                // unit does not flood a failure message.
                seen.push_back("unit " + std::to_string(u.kind) + " " +
                               (u.payload.size() > 10 ? "long" : u.payload));
            });
        // In every case all rows and units before the tail arrive in file order, the empty unit
        // included; only a whole last unit adds to the list.
        std::vector<std::string> expected = {"row 1", "unit 1 first", "row 2", "unit 2 long",
                                             "unit 1 "};
        if (!c.dropped) expected.push_back("unit 1 last");
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(read.error, 0);
        EXPECT_EQ(read.dropped, c.dropped);
        // valid_size stops before a refused tail, so reopening there cuts it off as in the
        // previous test.
        EXPECT_EQ(read.valid_size, header.size() + records.size() + (c.dropped ? 0 : unit.size()));
        // Without a reader for them the units are passed over.
        EXPECT_EQ(read_checkpoint_rows(path, header.size(), 3, 8, [](const CheckpointRow&) {}).rows,
                  read.rows);
    }
}
