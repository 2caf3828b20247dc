/*
 * Turns what ranks send each other into byte strings and reads them back. Packer appends values as
 * raw host-layout bytes. Unpacker copies them out in order and throws std::runtime_error on any
 * read past the end and, at finish(), on leftover bytes. Each reader checks counts against limits
 * from the job or the message length before sizing a buffer. The job message leads with a
 * length-prefixed build identity, checked before any host-layout value is read. Messages to rank 0
 * start with a one-byte RankMessage kind, and repeated-work jobs start with a RepeatedWork kind.
 */
#include "cluster/rank_messages.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace varandel {

namespace {

// Values are copied as the machine holds them: every rank of a job runs the same build.
class Packer {
  public:
    // Appends the object's bytes as they lie in memory; returning *this lets a whole message be
    // built in one chained expression.
    template <class T> Packer& put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    template <class T> Packer& put_array(const T* values, std::size_t count) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes_.append(reinterpret_cast<const char*>(values), count * sizeof(T));
        return *this;
    }
    std::string take() { return std::move(bytes_); }

  private:
    std::string bytes_;
};

class Unpacker {
  public:
    explicit Unpacker(std::string_view bytes) : bytes_(bytes) {}
    // Reads one value through get_array, so a value that does not fit in the remaining bytes
    // throws just as an array would.
    template <class T> T get() {
        T value;
        get_array(&value, 1);
        return value;
    }
    template <class T> void get_array(T* values, std::size_t count) {
        static_assert(std::is_trivially_copyable_v<T>);
        const std::size_t size = count * sizeof(T);
        // at_ never passes bytes_.size(), so the remaining length cannot underflow; a read longer
        // than what remains throws.
        if (size > bytes_.size() - at_) fail();
        // memcpy is skipped for an empty read, where values may be the data() of an empty vector.
        if (size > 0) std::memcpy(values, bytes_.data() + at_, size);
        at_ += size;
    }
    void finish() const {
        // A message with bytes left after its last field counts as damaged, like a short one.
        if (at_ != bytes_.size()) fail();
    }
    [[noreturn]] static void fail() {
        throw std::runtime_error("a message between the ranks is damaged");
    }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// Rejects a count below 0 or above limit before it sizes a buffer; otherwise it returns the value
// unchanged.
std::int32_t checked_count(std::int32_t value, std::int32_t limit) {
    if (value < 0 || value > limit) Unpacker::fail();
    return value;
}

// Upper bound on a job's marker count n, applied before RAWDATA is sized from it.
constexpr std::int32_t most_markers = 100;

} // namespace

std::string rank_build_identity() {
    // Adjacent string literals join at compile time, so both macros must expand to string
    // literals.
    return "varandel " VARANDEL_VERSION " (" VARANDEL_BUILD ")";
}

namespace {

// A text with its length in four bytes, lowest first: readable by any build.
void put_text(std::string& bytes, const std::string& text) {
    // The length is written as four bytes, lowest first, independent of host byte order: 300 is
    // written 2C 01 00 00.
    const auto size = static_cast<std::uint32_t>(text.size());
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((size >> shift) & 0xff));
    bytes += text;
}

// The text at the start of `bytes`, and the bytes after it; a message without one is damaged.
std::string_view get_text(std::string_view& bytes) {
    if (bytes.size() < 4) Unpacker::fail();
    std::uint32_t size = 0;
    // Reads the bytes highest first so each shift moves the earlier byte up, undoing put_text's
    // lowest-first order.
    for (int k = 3; k >= 0; --k) size = (size << 8) | static_cast<unsigned char>(bytes[k]);
    // The length is compared against what follows the prefix, so a length that runs past the end
    // throws instead of being silently shortened by substr.
    if (size > bytes.size() - 4) Unpacker::fail();
    const std::string_view text = bytes.substr(4, size);
    bytes.remove_prefix(4 + size);
    return text;
}

} // namespace

std::string pack_rank_job(const RankJob& job, const Table<float>& RAWDATA,
                          const std::string& identity) {
    std::string head;
    put_text(head, identity);
    Packer p;
    // The identity goes in as an already length-prefixed block so unpack_rank_job can read it with
    // get_text before any host-layout value.
    p.put_array(head.data(), head.size());
    p.put(job.n).put(job.nref).put(job.lines).put(job.ncomb).put(job.threads).put(job.key);
    // The engine travels as an int32, so its width on the wire does not follow the enum's
    // underlying type.
    p.put(static_cast<std::int32_t>(job.engine));
    // RAWDATA, lines × n floats, makes up the rest of the message.
    p.put_array(RAWDATA.data(), RAWDATA.size());
    return p.take();
}

ReceivedRankJob unpack_rank_job(std::string_view bytes, const std::string& identity) {
    // Checked before anything else: another build may lay out the fields differently, so nothing
    // after the identity is read until it matches.
    if (const std::string_view theirs = get_text(bytes); theirs != identity)
        throw RankBuildMismatch(std::string(theirs));
    Unpacker u(bytes);
    ReceivedRankJob received;
    RankJob& job = received.job;
    // n is bounded by most_markers, nref by n, and lines only by being non-negative.
    job.n = checked_count(u.get<std::int32_t>(), most_markers);
    job.nref = checked_count(u.get<std::int32_t>(), job.n);
    job.lines = checked_count(u.get<std::int32_t>(), INT32_MAX);
    job.ncomb = u.get<std::int32_t>();
    job.threads = u.get<std::int32_t>();
    job.key = u.get<std::uint64_t>();
    const auto engine = u.get<std::int32_t>();
    // The engine must lie in the enum's range up to Engine::directions, and every rank needs at
    // least one thread.
    if (engine < 0 || engine > static_cast<std::int32_t>(Engine::directions) || job.threads < 1)
        Unpacker::fail();
    job.engine = static_cast<Engine>(engine);
    // The size of RAWDATA, lines × n × 4 bytes, is checked against the message before the table is
    // allocated, in 64 bits so the product cannot overflow; 1000 lines × 20 markers need 80000
    // bytes.
    if (std::uint64_t{static_cast<std::uint32_t>(job.lines)} * std::uint64_t(job.n) * 4 >
        bytes.size())
        Unpacker::fail();
    received.RAWDATA = Table<float>("RAWDATA", job.lines, job.n);
    u.get_array(received.RAWDATA.data(), received.RAWDATA.size());
    u.finish();
    return received;
}

std::string pack_rank_chunk(const RankChunk& chunk) {
    Packer p;
    // Layout: first, count, count skip bytes, then CREF and CTEST in the tables' own storage
    // order. The widths are not sent, so the reader takes them from its caller.
    p.put(chunk.first).put(chunk.count);
    p.put_array(chunk.skip.data(), chunk.skip.size());
    p.put_array(chunk.CREF.data(), chunk.CREF.size());
    p.put_array(chunk.CTEST.data(), chunk.CTEST.size());
    return p.take();
}

RankChunk unpack_rank_chunk(std::string_view bytes, std::int32_t nref, std::int32_t ntest) {
    Unpacker u(bytes);
    RankChunk chunk;
    chunk.first = u.get<std::int32_t>();
    // Each combination takes a byte and its rows at least: a larger count cannot be in the message.
    chunk.count =
        checked_count(u.get<std::int32_t>(),
                      static_cast<std::int32_t>(std::min<std::size_t>(bytes.size(), INT32_MAX)));
    // A non-empty chunk must start at combination 1 or later; a count of 0 ends the work and its
    // first is not checked.
    if (chunk.count > 0 && chunk.first < 1) Unpacker::fail();
    chunk.skip.resize(static_cast<std::size_t>(chunk.count));
    u.get_array(chunk.skip.data(), chunk.skip.size());
    // Sized from the nref and ntest given by the caller, so a message built for other widths fails
    // on a short read or at finish().
    chunk.CREF = Table<std::int32_t>("CREF", chunk.count, nref);
    chunk.CTEST = Table<std::int32_t>("CTEST", chunk.count, ntest);
    u.get_array(chunk.CREF.data(), chunk.CREF.size());
    u.get_array(chunk.CTEST.data(), chunk.CTEST.size());
    u.finish();
    return chunk;
}

std::string pack_chunk_request(std::int32_t threads) {
    Packer p;
    // RankMessage is one byte wide, so the kind lands exactly where rank_message_kind looks for
    // it.
    p.put(RankMessage::chunk_request).put(threads);
    return p.take();
}

std::string pack_other_build(const std::string& identity) {
    // Built without Packer: the kind byte, then the identity in put_text's layout, so this message
    // reads alike under every build.
    std::string bytes(1, static_cast<char>(RankMessage::other_build));
    put_text(bytes, identity);
    return bytes;
}

std::string unpack_other_build(std::string_view bytes) {
    if (bytes.empty() || static_cast<RankMessage>(bytes[0]) != RankMessage::other_build)
        Unpacker::fail();
    bytes.remove_prefix(1);
    const std::string_view identity = get_text(bytes);
    // Any byte after the identity makes the message damaged.
    if (!bytes.empty()) Unpacker::fail();
    return std::string(identity);
}

std::int32_t unpack_chunk_request(std::string_view bytes) {
    Unpacker u(bytes);
    if (u.get<RankMessage>() != RankMessage::chunk_request) Unpacker::fail();
    const auto threads = u.get<std::int32_t>();
    u.finish();
    if (threads < 1) Unpacker::fail();
    return threads;
}

std::string pack_rank_rows(const RankRows& rows) {
    Packer p;
    // Layout: kind, seconds, row count, then each row as comb, its ssq values and its order
    // values. The vector lengths are not sent, so the reader must know nref and ntest.
    p.put(RankMessage::rows).put(rows.seconds).put(static_cast<std::int32_t>(rows.rows.size()));
    for (const CheckpointRow& row : rows.rows) {
        p.put(row.comb);
        p.put_array(row.ssq.data(), row.ssq.size());
        p.put_array(row.order.data(), row.order.size());
    }
    return p.take();
}

RankMessage rank_message_kind(std::string_view bytes) {
    if (bytes.empty()) Unpacker::fail();
    const auto kind = static_cast<RankMessage>(bytes[0]);
    // The kinds run from 1 to 6 without gaps, so this range test accepts exactly the listed kinds.
    if (kind < RankMessage::chunk_request || kind > RankMessage::permutation_unit) Unpacker::fail();
    return kind;
}

RankRows unpack_rank_rows(std::string_view bytes, std::int32_t nref, std::int32_t ntest) {
    Unpacker u(bytes);
    if (u.get<RankMessage>() != RankMessage::rows) Unpacker::fail();
    RankRows rows;
    rows.seconds = u.get<double>();
    // One row's bytes: comb, nref + 1 ssq floats and ntest orders, 4 bytes each; nref 3 and ntest
    // 5 give 4 + 4 × 9 = 40.
    const std::size_t row_bytes = 4 + 4 * static_cast<std::size_t>(nref + 1 + ntest);
    // The count is bounded by how many whole rows the message could hold, so a damaged count
    // cannot size a huge vector.
    const auto count = checked_count(
        u.get<std::int32_t>(),
        static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() / row_bytes, INT32_MAX)));
    rows.rows.resize(static_cast<std::size_t>(count));
    for (CheckpointRow& row : rows.rows) {
        row.comb = u.get<std::int32_t>();
        // ssq holds nref + 1 values, the last being the combination's best, as SSQDATA's columns
        // are laid out.
        row.ssq.resize(static_cast<std::size_t>(nref + 1));
        row.order.resize(static_cast<std::size_t>(ntest));
        u.get_array(row.ssq.data(), row.ssq.size());
        u.get_array(row.order.data(), row.order.size());
    }
    u.finish();
    return rows;
}

std::string pack_shared_combination(const SharedCombination& shared) {
    Packer p;
    p.put(shared.comb);
    p.put_array(shared.refset.data(), shared.refset.size());
    p.put_array(shared.testset.data(), shared.testset.size());
    return p.take();
}

SharedCombination unpack_shared_combination(std::string_view bytes, std::int32_t n,
                                            std::int32_t nref) {
    Unpacker u(bytes);
    SharedCombination shared;
    shared.comb = u.get<std::int32_t>();
    // nref is checked before it is used for sizes, so ntest = n - nref is never negative.
    if (shared.comb < 1 || nref < 0 || nref > n) Unpacker::fail();
    shared.refset.resize(static_cast<std::size_t>(nref));
    shared.testset.resize(static_cast<std::size_t>(n - nref));
    u.get_array(shared.refset.data(), shared.refset.size());
    u.get_array(shared.testset.data(), shared.testset.size());
    u.finish();
    // Each marker is checked against 1..n only after the whole message has been read.
    for (const auto* markers : {&shared.refset, &shared.testset})
        for (const std::int32_t m : *markers)
            if (m < 1 || m > n) Unpacker::fail();
    return shared;
}

namespace {

void put_list(Packer& p, const std::vector<std::int32_t>& values) {
    // A list is sent as its int32 length followed by its values.
    p.put(static_cast<std::int32_t>(values.size())).put_array(values.data(), values.size());
}

std::vector<std::int32_t> get_list(Unpacker& u, std::int32_t ncomb) {
    std::vector<std::int32_t> values(
        static_cast<std::size_t>(checked_count(u.get<std::int32_t>(), ncomb)));
    u.get_array(values.data(), values.size());
    for (const std::int32_t c : values)
        if (c < 1 || c > ncomb) Unpacker::fail();
    return values;
}

// The head of a repeated evaluations' job: its kind and the evaluation's sizes and key.
void put_work_head(Packer& p, RepeatedWork kind, const RankJob& job) {
    // The kind goes first for repeated_work_kind. The evaluation's sizes and key follow, so a
    // receiver can confirm the repeated work belongs to the job it already holds.
    p.put(kind).put(job.n).put(job.nref).put(job.lines).put(job.ncomb).put(job.key);
}

void get_work_head(Unpacker& u, RepeatedWork kind, const RankJob& job) {
    RankJob head;
    const auto got = u.get<RepeatedWork>();
    head.n = u.get<std::int32_t>();
    head.nref = u.get<std::int32_t>();
    head.lines = u.get<std::int32_t>();
    head.ncomb = u.get<std::int32_t>();
    head.key = u.get<std::uint64_t>();
    // Every field must equal the rank's own job; a message made for another evaluation is treated
    // as damaged.
    if (got != kind || head.n != job.n || head.nref != job.nref || head.lines != job.lines ||
        head.ncomb != job.ncomb || head.key != job.key || job.ncomb < 0)
        Unpacker::fail();
}

void put_combinations(Packer& p, const Table<std::int32_t>& CREF,
                      const Table<std::int32_t>& CTEST) {
    p.put_array(CREF.data(), CREF.size());
    p.put_array(CTEST.data(), CTEST.size());
}

// Every combination's rows of CREF and CTEST, the rest of the message.
void get_combinations(Unpacker& u, std::size_t message, const RankJob& job,
                      Table<std::int32_t>& CREF, Table<std::int32_t>& CTEST) {
    // n × ncomb int32 values follow (nref + ntest per combination) and are checked against the
    // whole message length before the tables are allocated; n 12 and ncomb 500 need 24000 bytes.
    if (std::size_t(job.n) * static_cast<std::size_t>(job.ncomb) * 4 > message) Unpacker::fail();
    CREF = Table<std::int32_t>("CREF", job.ncomb, job.nref);
    CTEST = Table<std::int32_t>("CTEST", job.ncomb, job.n - job.nref);
    u.get_array(CREF.data(), CREF.size());
    u.get_array(CTEST.data(), CTEST.size());
    // finish() here makes the combinations the last field of either repeated-work job.
    u.finish();
}

} // namespace

std::string pack_resample_job(const ResampleSpec& spec, const Table<std::int32_t>& CREF,
                              const Table<std::int32_t>& CTEST) {
    Packer p;
    // Threads 1 and the automatic engine fill RankJob fields that put_work_head does not send.
    put_work_head(p, RepeatedWork::resamples,
                  {spec.n, spec.nref, spec.lines, spec.ncomb, 1, spec.key, Engine::automatic});
    put_list(p, spec.tracked);
    put_list(p, spec.followed);
    put_combinations(p, CREF, CTEST);
    return p.take();
}

std::string pack_permutation_job(const PermutationSpec& spec, const Table<std::int32_t>& CREF,
                                 const Table<std::int32_t>& CTEST) {
    Packer p;
    put_work_head(
        p, RepeatedWork::permutations,
        {CREF.cols() + CTEST.cols(), CREF.cols(), 0, spec.ncomb, 1, spec.key, Engine::automatic});
    p.put(spec.permutations).put(spec.blocks);
    p.put_array(spec.totals.data(), spec.totals.size());
    put_combinations(p, CREF, CTEST);
    return p.take();
}

RepeatedWork repeated_work_kind(std::string_view bytes) {
    if (bytes.empty()) Unpacker::fail();
    const auto kind = static_cast<RepeatedWork>(bytes[0]);
    // The kind is the first byte because put_work_head writes it first.
    if (kind != RepeatedWork::resamples && kind != RepeatedWork::permutations) Unpacker::fail();
    return kind;
}

ReceivedResampleJob unpack_resample_job(std::string_view bytes, const RankJob& job) {
    Unpacker u(bytes);
    get_work_head(u, RepeatedWork::resamples, job);
    ReceivedResampleJob received;
    ResampleSpec& spec = received.spec;
    spec.n = job.n;
    spec.nref = job.nref;
    spec.lines = job.lines;
    spec.ncomb = job.ncomb;
    spec.key = job.key;
    spec.tracked = get_list(u, spec.ncomb);
    spec.followed = get_list(u, spec.ncomb);
    get_combinations(u, bytes.size(), job, received.CREF, received.CTEST);
    return received;
}

ReceivedPermutationJob unpack_permutation_job(std::string_view bytes, const RankJob& job) {
    Unpacker u(bytes);
    RankJob head = job;
    head.lines = 0; // the permutations use the evaluation's correlations, not the lines
    get_work_head(u, RepeatedWork::permutations, head);
    ReceivedPermutationJob received;
    PermutationSpec& spec = received.spec;
    spec.ncomb = job.ncomb;
    spec.key = job.key;
    spec.permutations = u.get<std::int32_t>();
    spec.blocks = u.get<std::int32_t>();
    // At least one permutation and one block are needed, and no more blocks than permutations.
    if (spec.permutations < 1 || spec.blocks < 1 || spec.blocks > spec.permutations)
        Unpacker::fail();
    // Before totals is sized, the message must hold at least 4 bytes per combination.
    if (static_cast<std::size_t>(spec.ncomb) * 4 > bytes.size()) Unpacker::fail();
    spec.totals.resize(static_cast<std::size_t>(spec.ncomb));
    u.get_array(spec.totals.data(), spec.totals.size());
    get_combinations(u, bytes.size(), job, received.CREF, received.CTEST);
    return received;
}

std::string pack_work_request() {
    // A request carries nothing but its kind byte.
    return std::string(1, static_cast<char>(RankMessage::work_request));
}

std::string pack_work_item(std::int32_t unit) {
    Packer p;
    p.put(unit);
    return p.take();
}

std::int32_t unpack_work_item(std::string_view bytes) {
    Unpacker u(bytes);
    const auto unit = u.get<std::int32_t>();
    u.finish();
    // 0 is accepted and means no more units; a negative unit is damaged.
    if (unit < 0) Unpacker::fail();
    return unit;
}

std::string pack_resample_unit(const ResampleUnit& unit) {
    return static_cast<char>(RankMessage::resample_unit) + resample_unit_payload(unit);
}

namespace {

// A unit sent as its kind's byte and its payload, read back by `read`; anything else is damaged.
template <class Unit>
Unit unpack_unit(std::string_view bytes, RankMessage kind, bool (*read)(std::string_view, Unit&)) {
    Unit unit;
    // The bytes after the kind go to read, and its false return counts as damage, as does a wrong
    // kind or an empty message.
    if (bytes.empty() || static_cast<RankMessage>(bytes[0]) != kind || !read(bytes.substr(1), unit))
        Unpacker::fail();
    return unit;
}

} // namespace

ResampleUnit unpack_resample_unit(std::string_view bytes) {
    return unpack_unit(bytes, RankMessage::resample_unit, read_resample_unit);
}

std::string pack_permutation_unit(const PermutationUnit& unit) {
    return static_cast<char>(RankMessage::permutation_unit) + permutation_unit_payload(unit);
}

PermutationUnit unpack_permutation_unit(std::string_view bytes) {
    return unpack_unit(bytes, RankMessage::permutation_unit, read_permutation_unit);
}

} // namespace varandel
