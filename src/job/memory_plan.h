// Whether a job fits in the memory it may use: what it holds at its peak, and the smallest of
// the limits that apply to the process (the machine's memory, ulimit -v and -d, the cgroup's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varandel {

struct JobSizes {
    std::int64_t ncomb = 0;
    std::int32_t n = 0, nref = 0, lines = 0, threads = 1;
    std::uint64_t input_text = 0; // the data and mapping texts, held until the tables are filled
    bool ranked = false;          // a report or table ranks the combinations after the result
    std::uint64_t name_line = 0;  // the data's first line, which holds every marker name
    bool spread = false; // other MPI ranks evaluate too: rank 0 packs a copy of the data for them
    std::int32_t resamples = 0;    // --resample
    std::int32_t permutations = 0; // --null
};

// Resamples the bootstrap evaluates side by side, one thread each, a few per thread in one
// parallel section, where their data and result tables stay small; otherwise 1 (one after the
// other, each on all threads). A parallel section per resample of a small job costs more than its
// work, the more so on a busy machine.
std::int32_t resample_batch(std::int64_t ncomb, std::int32_t n, std::int32_t lines,
                            std::int32_t threads);

// Bytes the job holds at its peak: the input texts, the data, the combination and result tables,
// the state of each combination, the pair coefficients, each thread's work, the buffers of the
// outputs (the result lines are formatted as they are written, never held), and the state of the
// resamples and permutations.
std::uint64_t job_memory_need(const JobSizes& sizes);

// The need with headroom for what is not counted exactly: the allocator's slack, the program,
// its libraries and the threads' stacks.
std::uint64_t job_memory_with_headroom(std::uint64_t need);

// One limit on the process's memory, and what it is, for the message that names it.
struct MemoryLimit {
    std::uint64_t bytes = 0;
    std::string what; // "this machine's memory", "the address-space limit (ulimit -v)", ...
    // True where the limit counts address space (reserved, not only used): the job's threads
    // then count their stacks and allocator arenas in full, and what the process has mapped
    // already counts too.
    bool address_space = false;
};

// The limits that apply to this process now; the cgroup's are read from /proc/self/cgroup and
// /sys/fs/cgroup (v2 memory.max, v1 memory.limit_in_bytes), along the path to its root.
std::vector<MemoryLimit> memory_limits();

// The address space the process has mapped now (/proc/self/statm), 0 when it cannot be told.
std::uint64_t process_mapped_bytes();

// The first limit (in the order given) that the job does not fit, or none. `mapped` is what the
// process has mapped already (for address-space limits).
std::optional<MemoryLimit> exceeded_memory_limit(const std::vector<MemoryLimit>& limits,
                                                 std::uint64_t need, std::int32_t threads,
                                                 std::uint64_t mapped);

// The cgroup directories of a /proc/self/cgroup text: the v2 path ("0::/a/b") and the v1 memory
// controller's path ("4:memory:/a/b"), empty where absent.
struct CgroupPaths {
    std::string v2, v1_memory;
};
CgroupPaths cgroup_paths(std::string_view proc_self_cgroup);

// A memory.max or memory.limit_in_bytes text: the limit, or none for "max" and for the v1
// value that stands for no limit.
std::optional<std::uint64_t> cgroup_limit_value(std::string_view text);

} // namespace varandel
