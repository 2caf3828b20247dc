// Whether a job fits: what it needs, the limits that apply, and a job refused under a limit
// before it allocates anything.
#include <gtest/gtest.h>

#include <regex>

#include "cluster/rank_messages.h"
#include "expected_log.h"
#include "job/memory_plan.h"
#include "resampling/resample_unit.h"
#include "test_support.h"

using namespace varandel;

TEST(MemoryPlan, CgroupFiles) {
    const CgroupPaths v2 = cgroup_paths("0::/user.slice/job-1.scope\n");
    EXPECT_EQ(v2.v2, "/user.slice/job-1.scope");
    EXPECT_EQ(v2.v1_memory, "");
    const CgroupPaths v1 = cgroup_paths("5:cpu,cpuacct:/\n4:memory:/batch/job7\n0::/\n");
    EXPECT_EQ(v1.v1_memory, "/batch/job7");
    EXPECT_EQ(v1.v2, "/");
    EXPECT_EQ(cgroup_paths("3:cpu,memory:/a\n").v1_memory, "/a");
    EXPECT_EQ(cgroup_paths("garbage").v2, "");

    EXPECT_EQ(cgroup_limit_value("max\n"), std::nullopt);
    EXPECT_EQ(cgroup_limit_value("9223372036854771712\n"), std::nullopt); // v1: no limit
    EXPECT_EQ(cgroup_limit_value("1073741824\n"), 1073741824u);
    EXPECT_EQ(cgroup_limit_value(""), std::nullopt);
}

TEST(MemoryPlan, NeedAndLimits) {
    // Every combination costs its four table rows and its state byte.
    const JobSizes small{1000, 14, 6, 100, 2};
    JobSizes large = small;
    large.ncomb = 2000;
    EXPECT_EQ(job_memory_need(large) - job_memory_need(small), 1000u * (4 * (6 + 8 + 7 + 8) + 1));
    // A job spread over MPI ranks also holds the message that hands them the job and its data.
    JobSizes spread = small;
    spread.spread = true;
    const std::string message = pack_rank_job({14, 6, 100, 1000, 2, 1, Engine::automatic},
                                              Table<float>("RAWDATA", 100, 14));
    EXPECT_GE(job_memory_need(spread) - job_memory_need(small), message.size());

    // Resamples hold a batch of their own tables and a tally per combination; the permutations
    // a p- and a q-value per combination.
    // A resumed job also holds each saved resample, read from the checkpoint, until it is
    // tallied: the unit and its bytes.
    JobSizes resampled = small;
    resampled.resamples = 100;
    ResampleUnit saved;
    saved.outcome.winners = {1};
    saved.outcome.ranks.assign(101, 1);
    saved.outcome.totals.assign(101, 1.0f);
    saved.orders.assign(2, std::vector<std::int32_t>(14 - 6, 1));
    const std::size_t unit_bytes = resample_unit_payload(saved).size();
    EXPECT_GE(job_memory_need(resampled) - job_memory_need(small),
              4u * (1000 * 15 + 100 * 14) + 8 * 1000 + 100 * 2 * unit_bytes);
    JobSizes permuted = small;
    permuted.permutations = 100;
    EXPECT_GE(job_memory_need(permuted) - job_memory_need(small), 16u * 1000);

    const std::uint64_t GiB = 1ULL << 30;
    const std::vector<MemoryLimit> limits = {
        {24 * GiB, "this machine's memory", false},
        {4 * GiB, "the address-space limit (ulimit -v)", true},
        {2 * GiB, "the memory limit of its control group", false}};
    EXPECT_EQ(exceeded_memory_limit(limits, GiB, 2, 0), std::nullopt);
    // Headroom: a job that needs just under the cgroup's limit does not fit it.
    EXPECT_EQ(exceeded_memory_limit(limits, 2 * GiB - GiB / 16, 2, 0)->what,
              "the memory limit of its control group");
    // Address space counts what is mapped already and each thread's reservations.
    EXPECT_EQ(exceeded_memory_limit(limits, GiB, 2, 3 * GiB)->what,
              "the address-space limit (ulimit -v)");
    EXPECT_EQ(exceeded_memory_limit(limits, 30 * GiB, 1, 0)->what, "this machine's memory");
}

// Small resamples go a few to a thread in one parallel section; large ones one at a time.
TEST(MemoryPlan, ResampleBatch) {
    EXPECT_EQ(resample_batch(115, 10, 132, 1), 1);
    EXPECT_EQ(resample_batch(115, 10, 132, 2), 16);
    EXPECT_EQ(resample_batch(5'000'000, 20, 132, 2), 1);
    const std::int32_t middle = resample_batch(200'000, 20, 132, 2); // 16 MiB a resample
    EXPECT_TRUE(middle >= 2 && middle <= 4) << middle;
}

// 60 markers, 55 of them reference: 5.4 million combinations need about 2.9 GB; with a 1 GB
// data-size limit the job is refused at once instead of being killed part-way.
TEST(MemoryPlan, JobRefusedUnderADataSizeLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer runtimes reserve more than the limit themselves";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer runtimes reserve more than the limit themselves";
#endif
#endif
    varandel::testing::TempDir dir;
    std::string data, map = "N\tN";
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 60; ++j)
            data.append(std::to_string((i * j) % 7)).append(j < 60 ? "\t" : "\n");
    }
    for (int j = 1; j <= 60; ++j) map.append("\t").append(std::to_string(j));
    dir.write("data.txt", data);
    map += "\n";
    dir.write("map.txt", map);
    varandel::testing::StartOptions options;
    options.data_size_limit = 1LL << 30;
    varandel::testing::StartedProcess p = varandel::testing::start_varandel(
        {"data.txt", "map.txt", "result.txt", "job.log", "100000000", "55", "5", "1"}, dir.path(),
        options);
    const varandel::testing::ProcessResult r = varandel::testing::finish_varandel(p);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex("varandel: the job's 5461512 combinations need \\d+ MiB of memory, more "
                          "than the data-size limit \\(ulimit -d\\) allows \\(1024 MiB\\); lower "
                          "maxc or z\n")))
        << r.err;
    EXPECT_EQ(varandel::testing::mask(varandel::testing::read_file(dir.file("job.log"))),
              varandel::testing::masked_start);
    EXPECT_FALSE(varandel::testing::file_exists(dir.file("result.txt")));
}
