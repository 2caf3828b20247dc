#include "resampling/how_sure_stage.h"

#include <omp.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "console/console_text.h"
#include "console/run_stop.h"
#include "evaluation/engine_search.h"
#include "evaluation/resample_evaluation.h"
#include "long_jobs/progress_meter.h"
#include "long_jobs/resumed_rows.h"
#include "long_jobs/unit_saver.h"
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

// Whether a saved resample's unit is what evaluating it would give: its counts fit the job, its
// winners rank first, and the followed orderings score their saved totals on the resample's data
// (recomputed into `work`).
bool saved_resample_agrees(const ResampleUnit& unit, const ResampleSpec& spec,
                           const EvaluatedJob& t, ResampleWork& work) {
    const ResampleOutcome& o = unit.outcome;
    const std::size_t tracked = spec.tracked.size();
    if (o.ranks.size() != tracked || o.totals.size() != tracked ||
        unit.orders.size() != spec.followed.size())
        return false;
    for (const std::int32_t c : o.winners)
        if (c < 1 || c > spec.ncomb) return false;
    for (std::size_t k = 0; k < tracked; ++k) {
        const bool winner =
            std::find(o.winners.begin(), o.winners.end(), spec.tracked[k]) != o.winners.end();
        const bool first = o.ranks[k] == 1 && ordering_accepted(o.totals[k]);
        if (o.ranks[k] < 1 || o.ranks[k] > spec.ncomb || first != winner) return false;
    }
    bootstrap_lines(spec.key, unit.r, spec.lines, work.LINES.data());
    bootstrap_values(t.RAWDATA.data(), spec.lines, spec.n, work.LINES.data(),
                     work.RESAMPLED.data());
    for (std::size_t i = 0; i < spec.followed.size(); ++i) {
        const std::int32_t c = spec.followed[i];
        const auto at = static_cast<std::size_t>(
            std::find(spec.tracked.begin(), spec.tracked.end(), c) - spec.tracked.begin());
        const float total = o.totals[at];
        if (!ordering_accepted(total)) {
            if (!unit.orders[i].empty()) return false;
            continue;
        }
        CheckpointRow row{c, std::vector<float>(static_cast<std::size_t>(spec.nref) + 1),
                          unit.orders[i]};
        row.ssq.back() = total;
        if (!resumed_row_agrees(row, work.RESAMPLED, t.CREF, t.CTEST,
                                resample_fallback_key(spec.key, unit.r)))
            return false;
    }
    return true;
}

// The resamples a resumed job saved (r <= B, the first of each number), each checked against
// the data; the count of those that did not agree goes to `rejected`.
std::map<std::int32_t, ResampleUnit> saved_resamples(const JobSettings& s, const EvaluatedJob& t,
                                                     const ResampleSpec& spec,
                                                     std::int64_t& rejected) {
    std::map<std::int32_t, ResampleUnit> saved;
    if (t.checkpoint == nullptr) return saved;
    ResampleWork check(spec);
    for (CheckpointUnit& u : t.checkpoint->units) {
        if (u.kind != resample_unit_kind) continue;
        // Read once: the payload's memory goes back while the units are taken.
        const std::string payload = std::move(u.payload);
        ResampleUnit unit;
        if (!read_resample_unit(payload, unit) || unit.r < 1 || unit.r > s.resample ||
            saved.count(unit.r) != 0)
            continue;
        if (saved_resample_agrees(unit, spec, t, check))
            saved.emplace(unit.r, std::move(unit));
        else
            ++rejected;
    }
    return saved;
}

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
    ResampleSpec spec{n, nref, lines, ncomb, key, tracked, {}};
    std::vector<OrderingStability> stability;
    const std::int32_t best = ranking.accepted > 0 ? ranking.order.front() : 0;
    for (std::int32_t c : {best, 1})
        if (c > 0 && ordering_accepted(totals[c - 1]) &&
            (spec.followed.empty() || spec.followed.front() != c)) {
            spec.followed.push_back(c);
            stability.push_back(start_stability(order_row(t.ORDERDATA, c)));
        }

    std::int64_t rejected = 0;
    // The units of the resamples by number: the saved ones, then those evaluated, each dropped
    // once tallied.
    std::map<std::int32_t, ResampleUnit> units = saved_resamples(s, t, spec, rejected);
    say_resumed(errors, t.checkpoint, "resamples", units.size(), s.resample, rejected);
    UnitSaver saver(t.checkpoint, s.checkpoint_interval, errors);
    std::vector<std::int32_t> todo;
    for (std::int32_t r = 1; r <= s.resample; ++r)
        if (units.count(r) == 0) todo.push_back(r);

    const EngineSearch search = engine_search(s.engine);
    // The saved resamples count as done before this run, so the rate is this run's own.
    ProgressMeter meter(progress_style(s.progress, isatty(STDERR_FILENO) == 1), errors, s.resample,
                        static_cast<std::int64_t>(units.size()), width_of_the_terminal,
                        "resamples");
    const auto started = std::chrono::steady_clock::now();
    auto shown = started;
    const auto seconds = [&started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    std::int32_t next = 1; // the next resample to tally
    const auto tally_ready = [&] {
        for (auto it = units.find(next); it != units.end() && it->first == next;
             it = units.erase(it), ++next) {
            const ResampleUnit& unit = it->second;
            f.constant_resamples += unit.constant ? 1 : 0;
            tally_outcome(tally, unit.outcome);
            for (std::size_t i = 0; i < stability.size(); ++i)
                if (!unit.orders[i].empty()) add_ordering(stability[i], unit.orders[i].data());
        }
    };
    std::int64_t evaluated = 0;
    const auto take = [&](ResampleUnit unit) {
        saver.add(resample_unit_kind, resample_unit_payload(unit));
        units.emplace(unit.r, std::move(unit));
        ++evaluated;
    };
    const auto show = [&] {
        if (std::chrono::steady_clock::now() - shown < meter.interval()) return;
        meter.show(s.resample - static_cast<std::int64_t>(todo.size()) + evaluated, seconds());
        shown = std::chrono::steady_clock::now();
    };

    if (t.spread && !todo.empty()) {
        // Spread over the ranks: this process's threads and the other ranks claim resamples one
        // at a time; each is tallied once those before it are in.
        ResampleClaims claims(todo);
        const auto local = [&] {
            ResampleWork work(spec);
            for (std::int32_t r = claims.claim(); r != 0; r = claims.claim())
                claims.finish(evaluate_resample(spec, t.RAWDATA, t.CREF, t.CTEST, r, s.threads,
                                                search, work));
        };
        const auto tick = [&] {
            for (ResampleUnit& unit : claims.take_finished()) take(std::move(unit));
            tally_ready();
            show();
        };
        t.spread(spec, t.CREF, t.CTEST, claims, local, tick);
        tick();
    } else {
        // Batches of resamples evaluated side by side, one thread each, or one resample on all
        // the threads.
        const int batch = t.resample_batch;
        std::vector<ResampleWork> work;
        for (int k = 0; k < batch; ++k) work.emplace_back(spec);
        std::vector<ResampleUnit> done(static_cast<std::size_t>(batch));
        for (std::size_t first = 0; first < todo.size(); first += static_cast<std::size_t>(batch)) {
            const int count = static_cast<int>(
                std::min<std::size_t>(static_cast<std::size_t>(batch), todo.size() - first));
            const auto evaluate = [&](int k, std::int32_t threads) {
                done[static_cast<std::size_t>(k)] = evaluate_resample(
                    spec, t.RAWDATA, t.CREF, t.CTEST, todo[first + static_cast<std::size_t>(k)],
                    threads, search, work[static_cast<std::size_t>(k)]);
            };
            if (batch == 1) {
                evaluate(0, s.threads);
            } else {
                std::exception_ptr failure;
#pragma omp parallel for schedule(dynamic) num_threads(std::min(count, s.threads))
                for (int k = 0; k < count; ++k) {
                    try {
                        evaluate(k, 1);
                    } catch (...) {
#pragma omp critical(varandel_resample_failure)
                        if (!failure) failure = std::current_exception();
                    }
                }
                if (failure) std::rethrow_exception(failure);
            }
            // Tallied in resample order, whichever thread evaluated which.
            for (int k = 0; k < count; ++k) take(std::move(done[static_cast<std::size_t>(k)]));
            tally_ready();
            show();
        }
        tally_ready();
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
    for (std::size_t i = 0; i < spec.followed.size(); ++i) {
        if (spec.followed[i] == best) f.best = ordering_figures(best, stability[i]);
        if (spec.followed[i] == 1) f.original = ordering_figures(1, stability[i]);
    }
}

// The permutation test of every combination, spread over the threads (and the ranks) by
// combination.
void null_test(const JobSettings& s, const EvaluatedJob& t, std::uint64_t key, HowSureFigures& f,
               std::ostream& errors) {
    const std::int32_t ncomb = t.SSQDATA.rows(), nref = s.nref;
    const float* totals = t.SSQDATA.column(nref + 1);
    const EngineSearch search = engine_search(s.engine);
    const std::int32_t P = s.null_permutations;
    f.permutations = P;
    f.p.assign(static_cast<std::size_t>(ncomb), std::numeric_limits<double>::quiet_NaN());

    // Units of work: a combination's permutations, split in blocks where there are too few
    // combinations to keep every thread busy. Each unit counts on its own; the counts are added
    // after, so the p-values do not depend on the split.
    PermutationSpec spec;
    spec.ncomb = ncomb;
    spec.permutations = P;
    spec.blocks = ncomb >= 4 * s.threads ? 1 : std::min(P, 4 * std::max(s.threads, 1));
    spec.key = key;
    spec.totals.assign(totals, totals + ncomb);
    const std::int32_t units = ncomb * spec.blocks;
    std::vector<std::int32_t> counts(static_cast<std::size_t>(units), 0);

    // The blocks a resumed job saved; a block split otherwise (another thread count) is not
    // taken. A count cannot be checked without repeating its permutations, so only its bounds are.
    std::vector<bool> done(static_cast<std::size_t>(units), false);
    std::int64_t taken = 0, rejected = 0;
    if (t.checkpoint != nullptr)
        for (const CheckpointUnit& cu : t.checkpoint->units) {
            PermutationUnit unit;
            if (cu.kind != permutation_unit_kind || !read_permutation_unit(cu.payload, unit))
                continue;
            const std::int32_t u = spec.number(unit.comb, unit.first);
            if (u == 0 || spec.unit(u).last != unit.last ||
                !ordering_accepted(totals[unit.comb - 1]) || done[static_cast<std::size_t>(u - 1)])
                continue;
            if (unit.count < 0 || unit.count > unit.last - unit.first + 1) {
                ++rejected;
                continue;
            }
            counts[static_cast<std::size_t>(u - 1)] = unit.count;
            done[static_cast<std::size_t>(u - 1)] = true;
            ++taken;
        }
    std::vector<std::int32_t> todo;
    for (std::int32_t u = 1; u <= units; ++u)
        if (ordering_accepted(totals[spec.unit(u).comb - 1]) &&
            !done[static_cast<std::size_t>(u - 1)])
            todo.push_back(u);
    say_resumed(errors, t.checkpoint, "permutation blocks", static_cast<std::size_t>(taken),
                static_cast<std::int32_t>(taken) + static_cast<std::int32_t>(todo.size()),
                rejected);

    UnitSaver saver(t.checkpoint, s.checkpoint_interval, errors);
    PermutationClaims claims(todo);
    // The finished units counted and saved; from one thread at a time.
    const auto tick = [&] {
        for (const PermutationUnit& unit : claims.take_finished()) {
            counts[static_cast<std::size_t>(spec.number(unit.comb, unit.first) - 1)] = unit.count;
            saver.add(permutation_unit_kind, permutation_unit_payload(unit));
        }
    };
    // This process's threads claim units until none is left; with `ticking`, the first thread
    // also takes the finished ones after each of its own.
    const auto work = [&](bool ticking) {
        std::exception_ptr failure;
        const int team = std::max(1, std::min<int>(s.threads, static_cast<int>(todo.size())));
#pragma omp parallel num_threads(team)
        for (std::int32_t u = claims.claim(); u != 0; u = claims.claim()) {
            try {
                PermutationUnit unit = spec.unit(u);
                count_permutation_unit(spec, t.RAWDATA, t.CREF, t.CTEST, search, unit);
                claims.finish(unit);
                if (ticking && omp_get_thread_num() == 0) tick();
            } catch (...) {
#pragma omp critical(varandel_null_failure)
                if (!failure) failure = std::current_exception();
            }
        }
        if (failure) std::rethrow_exception(failure);
    };
    if (t.spread_null && !todo.empty())
        t.spread_null(
            spec, t.CREF, t.CTEST, claims, [&] { work(false); }, tick);
    else
        work(true);
    tick();

    for (std::int32_t c = 1; c <= ncomb; ++c) {
        if (!ordering_accepted(totals[c - 1])) continue;
        std::int32_t count = 0;
        for (std::int32_t b = 0; b < spec.blocks; ++b)
            count += counts[static_cast<std::size_t>((c - 1) * spec.blocks + b)];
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
