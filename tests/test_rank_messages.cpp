// The messages between the ranks of a job under MPI survive their bytes, damaged ones are
// refused; rank 0's chunks come from the loop's counter and their rows land where the loop's
// would; the chunk sizes balance the ranks; the work items of a shared combination go to exactly
// one rank each.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cluster/rank_chunk_size.h"
#include "cluster/rank_chunks.h"
#include "cluster/rank_messages.h"
#include "cluster/rank_share.h"

using namespace varandel;

TEST(RankMessages, EveryMessageReadsBackAsWritten) {
    RankJob job{5, 2, 3, 10, 4, 0x0123456789abcdefULL, Engine::bnb};
    Table<float> RAWDATA("RAWDATA", 3, 5);
    for (std::size_t k = 0; k < RAWDATA.size(); ++k) RAWDATA.data()[k] = 0.5f * float(k) - 1.0f;
    const ReceivedRankJob received = unpack_rank_job(pack_rank_job(job, RAWDATA));
    EXPECT_EQ(received.job.n, 5);
    EXPECT_EQ(received.job.nref, 2);
    EXPECT_EQ(received.job.lines, 3);
    EXPECT_EQ(received.job.ncomb, 10);
    EXPECT_EQ(received.job.threads, 4);
    EXPECT_EQ(received.job.key, job.key);
    EXPECT_EQ(received.job.engine, Engine::bnb);
    ASSERT_EQ(received.RAWDATA.size(), RAWDATA.size());
    for (std::size_t k = 0; k < RAWDATA.size(); ++k)
        EXPECT_EQ(received.RAWDATA.data()[k], RAWDATA.data()[k]);

    RankChunk chunk{
        7, 2, {0, 1}, Table<std::int32_t>("CREF", 2, 2), Table<std::int32_t>("CTEST", 2, 3)};
    for (std::size_t k = 0; k < chunk.CREF.size(); ++k) chunk.CREF.data()[k] = int(k) + 1;
    for (std::size_t k = 0; k < chunk.CTEST.size(); ++k) chunk.CTEST.data()[k] = int(k) + 10;
    const RankChunk back = unpack_rank_chunk(pack_rank_chunk(chunk), 2, 3);
    EXPECT_EQ(back.first, 7);
    EXPECT_EQ(back.count, 2);
    EXPECT_EQ(back.skip, chunk.skip);
    EXPECT_EQ(back.CREF(2, 1), chunk.CREF(2, 1));
    EXPECT_EQ(back.CTEST(2, 3), chunk.CTEST(2, 3));
    EXPECT_EQ(unpack_rank_chunk(pack_rank_chunk(RankChunk{}), 2, 3).count, 0);

    RankRows rows{1.25, {{7, {0.5f, 2147483648.0f, 3.0f}, {3, 1, 2}}, {9, {1, 2, 3}, {1, 2, 3}}}};
    const std::string packed = pack_rank_rows(rows);
    EXPECT_EQ(rank_message_kind(packed), RankMessage::rows);
    const RankRows rows_back = unpack_rank_rows(packed, 2, 3);
    EXPECT_EQ(rows_back.seconds, 1.25);
    ASSERT_EQ(rows_back.rows.size(), 2u);
    EXPECT_EQ(rows_back.rows[0].comb, 7);
    EXPECT_EQ(rows_back.rows[0].ssq, rows.rows[0].ssq);
    EXPECT_EQ(rows_back.rows[1].order, rows.rows[1].order);

    EXPECT_EQ(rank_message_kind(pack_chunk_request(3)), RankMessage::chunk_request);
    EXPECT_EQ(unpack_chunk_request(pack_chunk_request(3)), 3);

    const SharedCombination shared{4, {5, 1}, {2, 3, 4}};
    const SharedCombination shared_back =
        unpack_shared_combination(pack_shared_combination(shared), 5, 2);
    EXPECT_EQ(shared_back.comb, 4);
    EXPECT_EQ(shared_back.refset, shared.refset);
    EXPECT_EQ(shared_back.testset, shared.testset);
}

// A message cut short, one with bytes to spare, or with counts that cannot be, is refused rather
// than read out of bounds.
TEST(RankMessages, DamagedMessagesAreRefused) {
    Table<float> RAWDATA("RAWDATA", 3, 5);
    const std::string job = pack_rank_job({5, 2, 3, 10, 1, 1, Engine::automatic}, RAWDATA);
    const std::string rows = pack_rank_rows({0.5, {{1, {1, 2, 3}, {1, 2, 3}}}});
    const std::string chunk = pack_rank_chunk(
        {1, 1, {0}, Table<std::int32_t>("CREF", 1, 2), Table<std::int32_t>("CTEST", 1, 3)});
    EXPECT_THROW(unpack_rank_job(job.substr(0, job.size() - 1)), std::runtime_error);
    EXPECT_THROW(unpack_rank_job(job + "x"), std::runtime_error);
    EXPECT_THROW(unpack_rank_rows(rows.substr(0, rows.size() - 1), 2, 3), std::runtime_error);
    EXPECT_THROW(unpack_rank_rows(rows, 2, 4), std::runtime_error);
    EXPECT_THROW(unpack_rank_chunk(chunk, 3, 3), std::runtime_error);
    std::string huge = chunk;
    huge[4] = '\x7f'; // the count's low byte: far more combinations than bytes
    EXPECT_THROW(unpack_rank_chunk(huge, 2, 3), std::runtime_error);
    EXPECT_THROW(rank_message_kind(""), std::runtime_error);
    EXPECT_THROW(rank_message_kind("\x09"), std::runtime_error);
    EXPECT_THROW(unpack_chunk_request(pack_chunk_request(0)), std::runtime_error);
    // A shared combination of other sizes, number 0, or a marker outside the job.
    const std::string shared = pack_shared_combination({1, {5, 1}, {2, 3, 4}});
    EXPECT_THROW(unpack_shared_combination(shared, 6, 2), std::runtime_error);
    EXPECT_THROW(unpack_shared_combination(pack_shared_combination({0, {5, 1}, {2, 3, 4}}), 5, 2),
                 std::runtime_error);
    EXPECT_THROW(unpack_shared_combination(pack_shared_combination({1, {6, 1}, {2, 3, 4}}), 5, 2),
                 std::runtime_error);
}

// Ranks share values in the machine's own layout: a job message of another build is known by
// the identity it starts with, and the rank answers with its own for rank 0 to name.
TEST(RankMessages, AnotherBuildIsRecognisedBeforeItsValuesAreRead) {
    Table<float> RAWDATA("RAWDATA", 3, 5);
    const std::string other = "varandel 0.9 (another build)";
    const std::string job = pack_rank_job({5, 2, 3, 10, 1, 1, Engine::automatic}, RAWDATA, other);
    try {
        unpack_rank_job(job);
        ADD_FAILURE() << "a job message of another build was read";
    } catch (const RankBuildMismatch& e) {
        EXPECT_EQ(e.theirs(), other);
    }
    EXPECT_EQ(unpack_rank_job(job, other).job.ncomb, 10);
    EXPECT_EQ(rank_build_identity().rfind("varandel " VARANDEL_VERSION " (", 0), 0u);

    const std::string answer = pack_other_build(rank_build_identity());
    EXPECT_EQ(rank_message_kind(answer), RankMessage::other_build);
    EXPECT_EQ(unpack_other_build(answer), rank_build_identity());
    EXPECT_THROW(unpack_other_build(answer.substr(0, answer.size() - 1)), std::runtime_error);
}

// Chunks share the counter with the local threads, stop at the end of the job and mark the rows
// a resumed job already holds; rows come back into the tables, and only for combinations to do.
TEST(RankChunks, ClaimedFromTheLoopsCounterAndStoredAsTheLoopStores) {
    Table<std::int32_t> CREF("CREF", 5, 2), CTEST("CTEST", 5, 3);
    for (std::int32_t c = 1; c <= 5; ++c) {
        CREF(c, 1) = c;
        CTEST(c, 3) = 10 * c;
    }
    LoopProgress progress(5);
    progress.claimed.store(1);           // combination 1 taken by a local thread
    progress.state[2].store(comb_saved); // combination 3 from the checkpoint
    const RankChunk chunk = claim_rank_chunk(progress, 3, CREF, CTEST);
    EXPECT_EQ(chunk.first, 2);
    EXPECT_EQ(chunk.count, 3);
    EXPECT_EQ(chunk.skip, (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_EQ(chunk.CREF(2, 1), 3);
    EXPECT_EQ(chunk.CTEST(3, 3), 40);
    const RankChunk last = claim_rank_chunk(progress, 3, CREF, CTEST);
    EXPECT_EQ(last.first, 5);
    EXPECT_EQ(last.count, 1);
    EXPECT_EQ(claim_rank_chunk(progress, 3, CREF, CTEST).count, 0);

    Table<float> SSQDATA("SSQDATA", 5, 3);
    Table<std::int32_t> ORDERDATA("ORDERDATA", 5, 3);
    store_rank_rows({0.1, {{2, {1, 2, 3}, {3, 2, 1}}, {3, {9, 9, 9}, {1, 1, 1}}}}, SSQDATA,
                    ORDERDATA, progress);
    EXPECT_EQ(SSQDATA(2, 3), 3.0f);
    EXPECT_EQ(ORDERDATA(2, 1), 3);
    EXPECT_EQ(progress.state[1].load(), comb_finished);
    EXPECT_EQ(SSQDATA(3, 1), 0.0f); // saved before: left alone
    EXPECT_EQ(progress.state[2].load(), comb_saved);
    EXPECT_EQ(progress.done.load(), 1);
    EXPECT_THROW(store_rank_rows({0.1, {{6, {1, 2, 3}, {1, 2, 3}}}}, SSQDATA, ORDERDATA, progress),
                 std::runtime_error);
}

// Ranks that claim a combination's items in rounds, each searching on two threads: every item
// goes to exactly one thread of one rank, also where a rank asked before it listed the items,
// and every thread stops once all are granted. No items (a search that is not split): all stop
// at once.
TEST(RankClaims, EveryItemGoesToExactlyOneRank) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5000}}) {
        SCOPED_TRACE(count);
        const int ranks = 3, threads = 2;
        std::vector<std::unique_ptr<RankClaims>> claims;
        for (int r = 0; r < ranks; ++r) claims.push_back(std::make_unique<RankClaims>(r, ranks));
        // A first round before any thread has listed the items.
        std::vector<std::int64_t> requests;
        for (auto& c : claims) requests.push_back(c->wanted());
        for (auto& c : claims) c->grant(requests);

        std::vector<std::vector<std::size_t>> taken(ranks * threads);
        std::vector<RankClaims::Thread> shares;
        for (int r = 0; r < ranks; ++r)
            for (int t = 0; t < threads; ++t) shares.push_back(claims[r]->thread(t));
        std::atomic<int> running{ranks * threads};
        std::vector<std::thread> searches;
        for (std::size_t k = 0; k < shares.size(); ++k)
            searches.emplace_back([&, k] {
                shares[k].listed(count);
                for (std::size_t item = 0; shares[k].next(item);) taken[k].push_back(item);
                --running;
            });
        while (running > 0) {
            requests.clear();
            for (auto& c : claims) requests.push_back(c->wanted());
            for (auto& c : claims) c->grant(requests);
            std::this_thread::yield();
        }
        for (std::thread& s : searches) s.join();
        std::multiset<std::size_t> all;
        for (const auto& items : taken) all.insert(items.begin(), items.end());
        ASSERT_EQ(all.size(), count);
        for (std::size_t item = 0; item < count; ++item) EXPECT_EQ(all.count(item), 1u) << item;
        EXPECT_TRUE(shares[0].first());
        EXPECT_FALSE(shares[1].first());
        EXPECT_FALSE(shares[threads].first());
    }
}

TEST(RankChunkSize, ByMeasuredRateShrinkingTowardsTheEnd) {
    struct Case {
        double rank_rate, job_rate;
        std::int64_t left;
        std::int32_t threads;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0, 0, 1000, 4, 4},        // speed unknown: one per thread
        {0, 0, 3, 4, 3},           // never more than is left
        {100, 400, 100000, 2, 50}, // half a second of its work
        {100, 400, 1000, 2, 50},   // its share of the rest (250) is ample
        {100, 400, 200, 2, 25},    // half of its share (50)
        {100, 400, 1, 2, 1},       // the last one
        {1e9, 1e9, 10, 1, 5},      // very fast: still half of the rest
        {0.01, 400, 1000, 8, 1},   // very slow: at least one
        {100, 400, 0, 2, 0},       // nothing left
    };
    for (const Case& c : cases)
        EXPECT_EQ(rank_chunk_size(c.rank_rate, c.job_rate, c.left, c.threads, 0.5), c.expected)
            << c.rank_rate << " " << c.job_rate << " " << c.left;
}

// The resamples after the evaluation: their job (checked against the evaluation's), a resample
// handed out and its unit sent back; damaged ones are refused.
TEST(RankMessages, ResampleMessagesReadBackAndDamagedOnesAreRefused) {
    const RankJob job{5, 2, 3, 2, 1, 99, Engine::automatic};
    Table<std::int32_t> CREF("CREF", 2, 2), CTEST("CTEST", 2, 3);
    // Combination 1: reference 1 and 3, test 5, 2 and 4; combination 2: reference 1 and 4.
    const std::int32_t cref[2][2] = {{1, 3}, {1, 4}}, ctest[2][3] = {{5, 2, 4}, {5, 2, 3}};
    for (std::int32_t c = 1; c <= 2; ++c) {
        for (std::int32_t j = 1; j <= 2; ++j) CREF(c, j) = cref[c - 1][j - 1];
        for (std::int32_t w = 1; w <= 3; ++w) CTEST(c, w) = ctest[c - 1][w - 1];
    }
    const ResampleSpec spec{5, 2, 3, 2, 99, {2, 1}, {2}};
    const std::string bytes = pack_resample_job(spec, CREF, CTEST);
    const ReceivedResampleJob back = unpack_resample_job(bytes, job);
    EXPECT_EQ(back.spec.tracked, spec.tracked);
    EXPECT_EQ(back.spec.followed, spec.followed);
    EXPECT_EQ(back.spec.key, 99u);
    EXPECT_EQ(back.CREF(2, 2), 4);
    EXPECT_EQ(back.CTEST(1, 1), 5);
    EXPECT_THROW(unpack_resample_job(bytes.substr(0, bytes.size() - 1), job), std::runtime_error);
    RankJob other = job;
    other.key = 98;
    EXPECT_THROW(unpack_resample_job(bytes, other), std::runtime_error);
    EXPECT_THROW(
        unpack_resample_job(pack_resample_job({5, 2, 3, 2, 99, {3}, {}}, CREF, CTEST), job),
        std::runtime_error); // a tracked combination beyond the job

    EXPECT_EQ(rank_message_kind(pack_work_request()), RankMessage::work_request);
    EXPECT_EQ(unpack_work_item(pack_work_item(7)), 7);
    EXPECT_THROW(unpack_work_item(pack_work_item(-1)), std::runtime_error);
    ResampleUnit unit;
    unit.r = 7;
    unit.outcome = {{2}, {1, 2}, {0.25f, 0.5f}};
    unit.orders = {{3, 1, 2}};
    const std::string sent = pack_resample_unit(unit);
    EXPECT_EQ(rank_message_kind(sent), RankMessage::resample_unit);
    const ResampleUnit got = unpack_resample_unit(sent);
    EXPECT_EQ(got.r, 7);
    EXPECT_EQ(got.outcome.totals, unit.outcome.totals);
    EXPECT_EQ(got.orders, unit.orders);
    EXPECT_THROW(unpack_resample_unit(sent.substr(0, sent.size() - 2)), std::runtime_error);
    EXPECT_THROW(unpack_resample_unit(pack_work_request()), std::runtime_error);

    // The permutation test's job and a block's unit.
    PermutationSpec permutations;
    permutations.ncomb = 2;
    permutations.permutations = 10;
    permutations.blocks = 3;
    permutations.key = 99;
    permutations.totals = {0.5f, 0.75f};
    const std::string test = pack_permutation_job(permutations, CREF, CTEST);
    EXPECT_EQ(repeated_work_kind(test), RepeatedWork::permutations);
    EXPECT_EQ(repeated_work_kind(bytes), RepeatedWork::resamples);
    const ReceivedPermutationJob read = unpack_permutation_job(test, job);
    EXPECT_EQ(read.spec.totals, permutations.totals);
    EXPECT_EQ(read.spec.blocks, 3);
    EXPECT_EQ(read.CTEST(2, 3), 3);
    EXPECT_THROW(unpack_resample_job(test, job), std::runtime_error); // the other kind
    EXPECT_THROW(unpack_permutation_job(test.substr(0, test.size() - 4), job), std::runtime_error);
    const PermutationUnit block = unpack_permutation_unit(pack_permutation_unit({2, 4, 6, 1}));
    EXPECT_EQ(std::vector<std::int32_t>({block.comb, block.first, block.last, block.count}),
              std::vector<std::int32_t>({2, 4, 6, 1}));
    EXPECT_THROW(unpack_permutation_unit(sent), std::runtime_error);
}

// The permutation test's units by number: every block of every combination once, in order, and
// a block found again from where it starts.
TEST(PermutationSpec, UnitsCoverEveryPermutationOnce) {
    PermutationSpec spec;
    spec.ncomb = 3;
    spec.permutations = 10;
    spec.blocks = 4;
    std::int32_t next_first = 1, comb = 1;
    for (std::int32_t u = 1; u <= 12; ++u) {
        const PermutationUnit unit = spec.unit(u);
        if (unit.comb != comb) {
            EXPECT_EQ(next_first, 11);
            comb = unit.comb;
            next_first = 1;
        }
        EXPECT_EQ(unit.first, next_first) << u;
        EXPECT_GE(unit.last, unit.first) << u;
        EXPECT_EQ(spec.number(unit.comb, unit.first), u);
        next_first = unit.last + 1;
    }
    EXPECT_EQ(comb, 3);
    EXPECT_EQ(next_first, 11);
    EXPECT_EQ(spec.number(1, 2), 0); // no block starts there
    EXPECT_EQ(spec.number(4, 1), 0);
}
