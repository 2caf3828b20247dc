#include "resampling/how_sure_stage.h"

#include <omp.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "console/console_text.h"
#include "console/run_stop.h"
#include "correlation/computedistance.h"
#include "evaluation/engine_search.h"
#include "evaluation/evaluation_loop.h"
#include "long_jobs/progress_meter.h"
#include "long_jobs/resumed_rows.h"
#include "outputs/report_how_sure.h"
#include "outputs/result_ranking.h"
#include "resampling/ordering_stability.h"
#include "resampling/permutation_test.h"
#include "resampling/resample_draws.h"
#include "resampling/resample_tally.h"
#include "resampling/resample_unit.h"
#include "text/text_output.h"

namespace varandel {

namespace {

// Combinations with exact rank and total intervals: the best of the full-data ranking, and the
// original.
constexpr std::int32_t tracked_best = 100;

std::vector<double> as_doubles(const std::vector<float>& values) {
    return {values.begin(), values.end()};
}

FigureInterval figure(const Quantiles& q) {
    return {q.low, q.median, q.high};
}

std::vector<std::int32_t> order_row(const Table<std::int32_t>& ORDERDATA, std::int32_t c) {
    std::vector<std::int32_t> order;
    for (std::int32_t w = 1; w <= ORDERDATA.cols(); ++w) order.push_back(ORDERDATA(c, w));
    return order;
}

// True when some marker has one value on every line of `values` (lines x n).
bool has_constant_marker(const Table<float>& values) {
    for (std::int32_t m = 1; m <= values.cols(); ++m) {
        const float* v = values.column(m);
        if (std::all_of(v, v + values.rows(), [v](float x) { return x == v[0]; })) return true;
    }
    return false;
}

OrderingFigures ordering_figures(std::int32_t comb, const OrderingStability& s) {
    OrderingFigures f;
    f.comb = comb;
    f.order = s.reference;
    for (std::int32_t item : s.reference)
        f.positions.push_back(figure(interval_of(s.positions[static_cast<std::size_t>(item - 1)])));
    f.tau_median = nearest_rank_quantile(s.taus, 0.5);
    f.used = static_cast<std::int32_t>(s.taus.size());
    return f;
}

// The kinds of the checkpoint's tagged records that hold the repeated evaluations' units.
constexpr std::uint32_t resample_unit_kind = 1;
constexpr std::uint32_t permutation_unit_kind = 2;

// Appends finished units to the job's checkpoint, synced at most every checkpoint interval (and
// at the end), as the evaluation's rows are. After a failure, reported once, nothing more is
// saved: the job goes on and a rerun resumes from the units saved before it.
class UnitSaver {
  public:
    UnitSaver(JobCheckpoint* checkpoint, std::chrono::milliseconds interval, std::ostream& errors)
        : checkpoint_(checkpoint != nullptr && checkpoint->writer.is_open() ? checkpoint : nullptr),
          interval_(interval), errors_(errors) {}
    ~UnitSaver() { flush(); }
    UnitSaver(const UnitSaver&) = delete;
    UnitSaver& operator=(const UnitSaver&) = delete;

    void add(std::uint32_t kind, std::string payload) {
        if (checkpoint_ == nullptr) return;
        append_checkpoint_unit({kind, std::move(payload)}, pending_);
        if (std::chrono::steady_clock::now() - saved_ >= interval_) flush();
    }
    void flush() {
        if (checkpoint_ == nullptr || pending_.empty()) return;
        CheckpointWriter& writer = checkpoint_->writer;
        int error = writer.append(pending_);
        if (error == 0) error = writer.sync();
        pending_.clear();
        saved_ = std::chrono::steady_clock::now();
        if (error == 0) return;
        write_error_line(errors_, "varandel: cannot write checkpoint '" + checkpoint_->path +
                                      "': " + std::strerror(error) +
                                      "; the job goes on without saving its progress");
        writer = CheckpointWriter();
        checkpoint_ = nullptr;
    }

  private:
    JobCheckpoint* checkpoint_;
    std::chrono::milliseconds interval_;
    std::ostream& errors_;
    std::string pending_;
    std::chrono::steady_clock::time_point saved_ = std::chrono::steady_clock::now();
};

// Says on `errors` how many units a resumed job took from its checkpoint, and how many it
// rejected; nothing for a job that does not resume.
void say_resumed(std::ostream& errors, const JobCheckpoint* checkpoint, const char* what,
                 std::size_t taken, std::int32_t all, std::int64_t rejected) {
    if (checkpoint == nullptr || !checkpoint->resuming) return;
    write_error_line(errors, "varandel: resuming from checkpoint '" + checkpoint->path +
                                 "': " + std::to_string(taken) + " of " + std::to_string(all) +
                                 " " + what + " already done");
    if (rejected > 0)
        write_error_line(
            errors, "varandel: " + std::to_string(rejected) +
                        (rejected == 1 ? " saved unit of the " : " saved units of the ") + what +
                        (rejected == 1 ? " does" : " do") + " not agree with the data and " +
                        (rejected == 1 ? "is" : "are") + " computed again");
}

// One resample's data and result tables.
struct ResampleWork {
    ResampleWork(std::int32_t ncomb, std::int32_t n, std::int32_t nref, std::int32_t lines)
        : LINES(static_cast<std::size_t>(std::max(lines, 0))), RESAMPLED("RAWDATA", lines, n),
          SSQ("SSQDATA", ncomb, nref + 1), ORDER("ORDERDATA", ncomb, n - nref) {}
    std::vector<std::int32_t> LINES;
    Table<float> RESAMPLED;
    Table<float> SSQ;
    Table<std::int32_t> ORDER;
    bool constant = false; // some marker has one value on every line of RESAMPLED
};

// The bootstrap: every resample evaluated by the job's search, tallied in resample order.
void bootstrap(const JobSettings& s, const EvaluatedJob& t, std::uint64_t key, HowSureFigures& f,
               std::ostream& errors) {
    const std::int32_t ncomb = t.SSQDATA.rows(), n = t.RAWDATA.cols(), lines = t.RAWDATA.rows();
    const std::int32_t nref = s.nref;
    const float* totals = t.SSQDATA.column(nref + 1);
    const Ranking ranking = rank_combinations(totals, ncomb, tracked_best);
    std::vector<std::int32_t> tracked = ranking.order;
    if (std::find(tracked.begin(), tracked.end(), 1) == tracked.end()) tracked.push_back(1);
    ResampleTally tally = start_tally(ncomb, tracked);

    // The best and the original combination's orderings, where they have one.
    struct Followed {
        std::int32_t comb;
        OrderingStability stability;
    };
    std::vector<Followed> followed;
    const std::int32_t best = ranking.accepted > 0 ? ranking.order.front() : 0;
    for (std::int32_t c : {best, 1})
        if (c > 0 && ordering_accepted(totals[c - 1]) &&
            (followed.empty() || followed.front().comb != c))
            followed.push_back({c, start_stability(order_row(t.ORDERDATA, c))});

    // The resamples a resumed job saved, each checked against the data before it is taken.
    std::map<std::int32_t, ResampleUnit> saved;
    std::int64_t rejected = 0;
    if (t.checkpoint != nullptr) {
        ResampleWork check(ncomb, n, nref, lines);
        for (CheckpointUnit& u : t.checkpoint->units) {
            ResampleUnit unit;
            if (u.kind != resample_unit_kind) continue;
            // Read once: the payload's memory goes back while the units are taken.
            const std::string payload = std::move(u.payload);
            if (!read_resample_unit(payload, unit) || unit.r < 1 || unit.r > s.resample ||
                saved.count(unit.r) != 0)
                continue;
            const auto agrees = [&] {
                const ResampleOutcome& o = unit.outcome;
                if (o.ranks.size() != tally.tracked.size() ||
                    o.totals.size() != tally.tracked.size() ||
                    unit.orders.size() != followed.size())
                    return false;
                for (const std::int32_t c : o.winners)
                    if (c < 1 || c > ncomb) return false;
                for (std::size_t k = 0; k < o.ranks.size(); ++k) {
                    const bool winner = std::find(o.winners.begin(), o.winners.end(),
                                                  tally.tracked[k]) != o.winners.end();
                    const bool first = o.ranks[k] == 1 && ordering_accepted(o.totals[k]);
                    if (o.ranks[k] < 1 || o.ranks[k] > ncomb || first != winner) return false;
                }
                // The followed orderings score their saved totals on the resample's data.
                bootstrap_lines(key, unit.r, lines, check.LINES.data());
                bootstrap_values(t.RAWDATA.data(), lines, n, check.LINES.data(),
                                 check.RESAMPLED.data());
                for (std::size_t i = 0; i < followed.size(); ++i) {
                    const std::int32_t c = followed[i].comb;
                    const auto at = static_cast<std::size_t>(
                        std::find(tally.tracked.begin(), tally.tracked.end(), c) -
                        tally.tracked.begin());
                    const float total = o.totals[at];
                    if (!ordering_accepted(total)) {
                        if (!unit.orders[i].empty()) return false;
                        continue;
                    }
                    CheckpointRow row{c, std::vector<float>(static_cast<std::size_t>(nref) + 1),
                                      unit.orders[i]};
                    row.ssq.back() = total;
                    if (!resumed_row_agrees(row, check.RESAMPLED, t.CREF, t.CTEST,
                                            resample_fallback_key(key, unit.r)))
                        return false;
                }
                return true;
            };
            if (agrees())
                saved.emplace(unit.r, std::move(unit));
            else
                ++rejected;
        }
    }
    say_resumed(errors, t.checkpoint, "resamples", saved.size(), s.resample, rejected);
    UnitSaver saver(t.checkpoint, s.checkpoint_interval, errors);

    const EngineSearch search = engine_search(s.engine);
    const int batch = t.resample_batch;
    std::vector<ResampleWork> work;
    for (int k = 0; k < batch; ++k) work.emplace_back(ncomb, n, nref, lines);
    const auto evaluate = [&](std::int32_t r, ResampleWork& w, std::int32_t threads) {
        bootstrap_lines(key, r, lines, w.LINES.data());
        bootstrap_values(t.RAWDATA.data(), lines, n, w.LINES.data(), w.RESAMPLED.data());
        w.constant = has_constant_marker(w.RESAMPLED);
        evaluation_loop(ncomb, n, nref, lines, w.RESAMPLED, t.CREF, t.CTEST, w.SSQ, w.ORDER,
                        resample_fallback_key(key, r), threads, search.each, search.shared);
    };
    ProgressMeter meter(progress_style(s.progress, isatty(STDERR_FILENO) == 1), errors, s.resample,
                        0, width_of_the_terminal, "resamples");
    const auto started = std::chrono::steady_clock::now();
    auto shown = started;
    const auto seconds = [&started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    for (std::int32_t first = 1; first <= s.resample; first += batch) {
        const int count = std::min(batch, s.resample - first + 1);
        // The resamples of this batch that the checkpoint does not hold.
        std::vector<int> missing;
        for (int k = 0; k < count; ++k)
            if (saved.count(first + k) == 0) missing.push_back(k);
        if (batch == 1) {
            if (!missing.empty()) evaluate(first, work[0], s.threads);
        } else if (!missing.empty()) {
            std::exception_ptr failure;
            const int todo = static_cast<int>(missing.size());
#pragma omp parallel for schedule(dynamic) num_threads(std::min(todo, s.threads))
            for (int i = 0; i < todo; ++i) {
                const int k = missing[static_cast<std::size_t>(i)];
                try {
                    evaluate(first + k, work[static_cast<std::size_t>(k)], 1);
                } catch (...) {
#pragma omp critical(varandel_resample_failure)
                    if (!failure) failure = std::current_exception();
                }
            }
            if (failure) std::rethrow_exception(failure);
        }
        // Tallied in resample order, whichever thread evaluated which and whether it was saved.
        for (int k = 0; k < count; ++k) {
            const auto found = saved.find(first + k);
            ResampleUnit unit;
            if (found != saved.end()) {
                unit = std::move(found->second);
                saved.erase(found);
            } else {
                const ResampleWork& w = work[static_cast<std::size_t>(k)];
                unit.r = first + k;
                unit.constant = w.constant;
                unit.outcome = resample_outcome(tally, w.SSQ.column(nref + 1));
                for (const Followed& fo : followed)
                    unit.orders.push_back(ordering_accepted(w.SSQ(fo.comb, nref + 1))
                                              ? order_row(w.ORDER, fo.comb)
                                              : std::vector<std::int32_t>());
                saver.add(resample_unit_kind, resample_unit_payload(unit));
            }
            f.constant_resamples += unit.constant ? 1 : 0;
            tally_outcome(tally, unit.outcome);
            for (std::size_t i = 0; i < followed.size(); ++i)
                if (!unit.orders[i].empty())
                    add_ordering(followed[i].stability, unit.orders[i].data());
        }
        if (std::chrono::steady_clock::now() - shown >= meter.interval()) {
            meter.show(first + count - 1, seconds());
            shown = std::chrono::steady_clock::now();
        }
    }
    meter.finish(s.resample, seconds());

    f.resamples = s.resample;
    f.share_first.resize(tally.wins.size());
    for (std::size_t c = 0; c < tally.wins.size(); ++c)
        f.share_first[c] = tally.wins[c] / s.resample;
    f.tracked = tally.tracked;
    for (std::size_t k = 0; k < tally.tracked.size(); ++k) {
        f.rank.push_back(figure(interval_of({tally.ranks[k].begin(), tally.ranks[k].end()})));
        f.total.push_back(figure(interval_of(as_doubles(tally.totals[k]))));
    }
    for (const Followed& fo : followed) {
        if (fo.comb == best) f.best = ordering_figures(fo.comb, fo.stability);
        if (fo.comb == 1) f.original = ordering_figures(fo.comb, fo.stability);
    }
}

// The permutation test of every combination, spread over the threads by combination.
void null_test(const JobSettings& s, const EvaluatedJob& t, std::uint64_t key, HowSureFigures& f,
               std::ostream& errors) {
    const std::int32_t ncomb = t.SSQDATA.rows(), n = t.RAWDATA.cols(), lines = t.RAWDATA.rows();
    const std::int32_t nref = s.nref, ntest = n - nref;
    const float* totals = t.SSQDATA.column(nref + 1);
    const NullSearch search = engine_search(s.engine).each;
    const std::int32_t P = s.null_permutations;
    f.permutations = P;
    f.p.assign(static_cast<std::size_t>(ncomb), std::numeric_limits<double>::quiet_NaN());

    // Units of work: a combination's permutations, split in blocks where there are too few
    // combinations to keep every thread busy. Each unit counts on its own; the counts are added
    // after, so the p-values do not depend on the split.
    const std::int32_t blocks =
        ncomb >= 4 * s.threads ? 1 : std::min(P, 4 * std::max(s.threads, 1));
    const std::int64_t units = std::int64_t{ncomb} * blocks;
    std::vector<std::int32_t> counts(static_cast<std::size_t>(units), 0);
    const auto first_of = [&](std::int32_t b) {
        return static_cast<std::int32_t>(std::int64_t{b} * P / blocks + 1);
    };
    const auto last_of = [&](std::int32_t b) {
        return static_cast<std::int32_t>(std::int64_t{b + 1} * P / blocks);
    };

    // The blocks a resumed job saved; a block split otherwise (another thread count) is not
    // taken. A count cannot be checked without repeating its permutations, so only its bounds are.
    std::vector<bool> done(static_cast<std::size_t>(units), false);
    std::int64_t taken = 0, rejected = 0;
    if (t.checkpoint != nullptr)
        for (const CheckpointUnit& u : t.checkpoint->units) {
            PermutationUnit unit;
            if (u.kind != permutation_unit_kind) continue;
            if (!read_permutation_unit(u.payload, unit)) continue;
            const std::int32_t c = unit.comb;
            // The block that starts there, if any.
            const auto b =
                static_cast<std::int32_t>((std::int64_t{unit.first - 1} * blocks + P - 1) / P);
            const bool fits = c >= 1 && c <= ncomb && unit.first >= 1 && unit.first <= P &&
                              b >= 0 && b < blocks && first_of(b) == unit.first &&
                              last_of(b) == unit.last && ordering_accepted(totals[c - 1]);
            if (!fits) continue;
            const auto at = static_cast<std::size_t>(std::int64_t{c - 1} * blocks + b);
            if (done[at]) continue;
            if (unit.count < 0 || unit.count > unit.last - unit.first + 1) {
                ++rejected;
                continue;
            }
            counts[at] = unit.count;
            done[at] = true;
            ++taken;
        }
    std::int64_t accepted_units = 0;
    for (std::int32_t c = 1; c <= ncomb; ++c)
        accepted_units += ordering_accepted(totals[c - 1]) ? blocks : 0;
    say_resumed(errors, t.checkpoint, "permutation blocks", static_cast<std::size_t>(taken),
                static_cast<std::int32_t>(accepted_units), rejected);
    UnitSaver saver(t.checkpoint, s.checkpoint_interval, errors);
    std::exception_ptr failure;
    const int team =
        static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(s.threads, units)));
#pragma omp parallel for schedule(dynamic) num_threads(team)
    for (std::int64_t u = 0; u < units; ++u) {
        const auto c = static_cast<std::int32_t>(u / blocks + 1);
        const auto b = static_cast<std::int32_t>(u % blocks);
        if (!ordering_accepted(totals[c - 1]) || done[static_cast<std::size_t>(u)]) continue;
        try {
            std::vector<std::int32_t> ref, test;
            for (std::int32_t j = 1; j <= nref; ++j) ref.push_back(t.CREF(c, j));
            for (std::int32_t w = 1; w <= ntest; ++w) test.push_back(t.CTEST(c, w));
            // The combination's correlations exactly as the evaluation computed them.
            std::vector<float> corr(static_cast<std::size_t>(ntest) *
                                    static_cast<std::size_t>(nref));
            computedistance(t.RAWDATA.data(), ref.data(), test.data(), n, nref, lines, corr.data(),
                            key, c);
            const std::int32_t first = first_of(b), last = last_of(b);
            const std::int32_t count = null_totals_at_most(corr.data(), nref, ntest, totals[c - 1],
                                                           key, c, first, last, search);
            counts[static_cast<std::size_t>(u)] = count;
#pragma omp critical(varandel_null_saver)
            saver.add(permutation_unit_kind, permutation_unit_payload({c, first, last, count}));
        } catch (...) {
#pragma omp critical(varandel_null_failure)
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    for (std::int32_t c = 1; c <= ncomb; ++c) {
        if (!ordering_accepted(totals[c - 1])) continue;
        std::int32_t count = 0;
        for (std::int32_t b = 0; b < blocks; ++b)
            count += counts[static_cast<std::size_t>(std::int64_t{c - 1} * blocks + b)];
        f.p[static_cast<std::size_t>(c - 1)] = permutation_p(count, P);
    }
    f.q = benjamini_hochberg(f.p);
}

std::string decimal_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

} // namespace

void check_how_sure(const JobSettings& s, std::int32_t lines) {
    if (s.resample > 0 && lines < bootstrap_min_lines)
        throw RunStop(exit_input_error, "varandel: " + s.infile + " has " + std::to_string(lines) +
                                            " data lines; the bootstrap of --resample needs at "
                                            "least " +
                                            std::to_string(bootstrap_min_lines));
}

HowSureFigures how_sure_stage(const JobSettings& s, const EvaluatedJob& t, std::uint64_t key,
                              std::ostream& errors) {
    HowSureFigures f;
    const std::int32_t ncomb = t.SSQDATA.rows();
    const Ranking ranking = rank_combinations(t.SSQDATA.column(s.nref + 1), ncomb, 1);
    f.best_comb = ranking.accepted > 0 ? ranking.order.front() : 0;
    if (s.resample > 0) bootstrap(s, t, key, f, errors);
    if (s.null_permutations > 0) null_test(s, t, key, f, errors);
    return f;
}

void write_how_sure_summary(std::ostream& errors, const HowSureFigures& f) {
    if (f.resamples > 0) {
        std::string line = "varandel: " + share_first_sentence(f);
        if (f.constant_resamples > 0)
            line += " In " + int_text(f.constant_resamples) +
                    " resamples a marker was constant; its correlations were drawn near zero.";
        write_error_line(errors, line);
    }
    if (f.permutations > 0) {
        std::string line =
            "varandel: permutation test (" + int_text(f.permutations) + " permutations): ";
        const auto at = static_cast<std::size_t>(f.best_comb - 1);
        if (f.best_comb > 0 && !std::isnan(f.p[at]))
            line += "combination " + int_text(f.best_comb) + " p = " + decimal_text(f.p[at]) +
                    ", q = " + decimal_text(f.q[at]) + "; ";
        const auto small = std::count_if(f.q.begin(), f.q.end(), [](double q) { return q < 0.05; });
        line += int_text(small) + " of " + int_text(static_cast<std::int64_t>(f.q.size())) +
                " combinations with q < 0.05";
        write_error_line(errors, line);
    }
}

} // namespace varandel
