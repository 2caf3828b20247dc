#include "job/memory_plan.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "outputs/report_outputs.h"

namespace varandel {

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

// Reserved per thread where address space counts: its stack and the allocator's arena.
constexpr std::uint64_t thread_address_space = 72 * MiB;

std::uint64_t u(std::int64_t value) {
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

std::optional<std::string> file_text(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The smallest limit in `file` along `path` up to the root of `mount`.
std::optional<std::uint64_t> cgroup_limit(const std::string& mount, std::string path,
                                          const char* file) {
    std::optional<std::uint64_t> smallest;
    for (;;) {
        if (const auto text = file_text(mount + path + "/" + file))
            if (const auto v = cgroup_limit_value(*text); v && (!smallest || *v < *smallest))
                smallest = v;
        if (path.empty() || path == "/") break;
        path = path.substr(0, path.find_last_of('/'));
    }
    return smallest;
}

void add_rlimit(std::vector<MemoryLimit>& limits, int resource, const char* what) {
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        limits.push_back({static_cast<std::uint64_t>(limit.rlim_cur), what, true});
}

// One resample's data, the lines it took, and its result tables (nref + 1 + ntest = n + 1
// columns).
double resample_bytes(std::uint64_t ncomb, std::uint64_t n, std::uint64_t lines) {
    return 4.0 * (static_cast<double>(ncomb) * static_cast<double>(n + 1) +
                  static_cast<double>(lines) * static_cast<double>(n) + static_cast<double>(lines));
}

// The resamples' tables of one batch; per combination the wins, the shares, a resample's sorted
// totals and the table's index; for the best 100 and the original every resample's rank and total
// (and their copies for the quantiles); the two followed orderings' positions; the p- and q-values.
// A resumed job also holds every saved resample until it is tallied in order: its unit (the
// tracked ranks and totals, the winners, the two followed orderings), the unit's bytes as read
// from the checkpoint, and the containers around them.
std::uint64_t repeats_memory_need(const JobSizes& s) {
    const std::uint64_t ncomb = u(s.ncomb), resamples = u(s.resamples);
    std::uint64_t need = 0;
    if (resamples > 0) {
        const std::int32_t batch = resample_batch(s.ncomb, s.n, s.lines, std::max(s.threads, 1));
        const std::uint64_t saved_unit = 2 * 4 * (8 + 2 * 101 + 2 * (u(s.n) + 1)) + 160;
        need += static_cast<std::uint64_t>(resample_bytes(ncomb, u(s.n), u(s.lines))) * u(batch) +
                24 * ncomb + 101 * resamples * 24 + 2 * resamples * (u(s.n) + 1) * 8 +
                resamples * saved_unit;
    }
    if (s.permutations > 0) need += 24 * ncomb;
    return need;
}

} // namespace

std::uint64_t job_memory_need(const JobSizes& s) {
    const std::uint64_t ncomb = u(s.ncomb), n = u(s.n), nref = u(s.nref),
                        ntest = u(std::int64_t{s.n} - s.nref), lines = u(s.lines),
                        threads = std::max<std::uint64_t>(1, u(s.threads));
    // CREF, CTEST, SSQDATA and ORDERDATA, 4 bytes an entry, and one state byte.
    const std::uint64_t per_comb = 4 * (nref + ntest + (nref + 1) + ntest) + 1;
    const std::uint64_t data = 4 * lines * n + 64 * n; // RAWDATA, HEADER
    const std::uint64_t pairs = 4 * n * n;
    // The search's work arrays, the per-combination arrays and a result line.
    const std::uint64_t per_thread = 1 * MiB + 16 * (n * n + 64);
    // The result file's write buffer and the checkpoint's read buffer.
    const std::uint64_t buffers = 2 * MiB;
    // A report or table ranks every combination: its order and its rank, 4 bytes each.
    // The marker names (held as read and as table cells) and the table's piece of rows, whose
    // length grows with the longest name.
    const std::uint64_t table_row = (nref + 2 * ntest) * (s.name_line + 1) + 16 * (nref + 2);
    const std::uint64_t ranking =
        s.ranked
            ? 8 * ncomb + 3 * s.name_line + std::max<std::uint64_t>(table_piece_bytes, table_row)
            : 0;
    // The message that hands the job to the other ranks: the data values, a few sizes and the
    // build identity.
    const std::uint64_t broadcast = s.spread ? 4 * lines * n + 64 + 1024 : 0;
    return ncomb * per_comb + s.input_text + data + pairs + threads * per_thread + buffers +
           ranking + broadcast + repeats_memory_need(s);
}

std::int32_t resample_batch(std::int64_t ncomb, std::int32_t n, std::int32_t lines,
                            std::int32_t threads) {
    constexpr double batch_bytes = 64.0 * MiB;
    constexpr int per_thread = 8;
    const double bytes = resample_bytes(u(ncomb), u(n), u(lines));
    if (threads <= 1 || bytes * threads > batch_bytes) return 1;
    return static_cast<std::int32_t>(
        std::clamp(batch_bytes / bytes, 1.0 * threads, 1.0 * per_thread * threads));
}

std::uint64_t job_memory_with_headroom(std::uint64_t need) {
    return need + need / 8 + 32 * MiB;
}

std::vector<MemoryLimit> memory_limits() {
    std::vector<MemoryLimit> limits;
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0)
        limits.push_back({static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page),
                          "this machine's memory", false});
    add_rlimit(limits, RLIMIT_AS, "the address-space limit (ulimit -v)");
    add_rlimit(limits, RLIMIT_DATA, "the data-size limit (ulimit -d)");
    if (const auto text = file_text("/proc/self/cgroup")) {
        const CgroupPaths paths = cgroup_paths(*text);
        std::optional<std::uint64_t> limit;
        if (!paths.v2.empty()) limit = cgroup_limit("/sys/fs/cgroup", paths.v2, "memory.max");
        if (!limit && !paths.v1_memory.empty())
            limit = cgroup_limit("/sys/fs/cgroup/memory", paths.v1_memory, "memory.limit_in_bytes");
        if (limit) limits.push_back({*limit, "the memory limit of its control group", false});
    }
    return limits;
}

std::uint64_t process_mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    const long page = sysconf(_SC_PAGESIZE);
    if (!(statm >> pages) || page <= 0) return 0;
    return pages * static_cast<std::uint64_t>(page);
}

std::optional<MemoryLimit> exceeded_memory_limit(const std::vector<MemoryLimit>& limits,
                                                 std::uint64_t need, std::int32_t threads,
                                                 std::uint64_t mapped) {
    const std::uint64_t resident = job_memory_with_headroom(need);
    const std::uint64_t address = resident + mapped + u(threads) * thread_address_space;
    for (const MemoryLimit& limit : limits)
        if ((limit.address_space ? address : resident) > limit.bytes) return limit;
    return std::nullopt;
}

CgroupPaths cgroup_paths(std::string_view text) {
    CgroupPaths paths;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        std::string path(line.substr(second + 1));
        if (path == "/") path.clear();
        if (id == "0" && controllers.empty()) {
            paths.v2 = path.empty() ? "/" : path;
            continue;
        }
        // The memory controller may share its hierarchy with others ("4:cpu,memory:/a").
        std::string_view rest = controllers;
        while (!rest.empty()) {
            const std::size_t comma = std::min(rest.find(','), rest.size());
            if (rest.substr(0, comma) == "memory") paths.v1_memory = path.empty() ? "/" : path;
            rest.remove_prefix(std::min(comma + 1, rest.size()));
        }
    }
    return paths;
}

std::optional<std::uint64_t> cgroup_limit_value(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // cgroup v1 writes a page-rounded 2^63 - 1 for no limit.
    if (value >= (std::uint64_t{1} << 62)) return std::nullopt;
    return value;
}

} // namespace varandel
