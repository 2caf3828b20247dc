/*
 * Turns the program's arguments into a JobSettings. apply_options walks the list once: it applies
 * each option, and may print help, the version or a column listing and end the run, then hands
 * back the positional arguments in order. parse_command_line reads those arguments, checks that
 * the inputs exist and that no output names an input or another output, and prints each default or
 * correction it applies on the console. It then works out the thread count in a fixed order: a
 * huge OMP_NUM_THREADS is taken out first, the count is capped per processor, and OMP_THREAD_LIMIT
 * is applied last. fit_to_test_set is called later, once the size of the test set is known.
 */
#include "settings/job_settings.h"

#include <omp.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>

#include "console/cancel_run.h"
#include "console/column_listing.h"
#include "console/console_text.h"
#include "console/run_stop.h"
#include "outputs/link_target.h"
#include "settings/numeric_argument.h"

namespace varandel {

namespace {

// An empty path is missing without asking the file system; the error_code overload makes a path
// that cannot be examined count as missing instead of throwing.
bool file_exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(std::filesystem::path(path), ec);
}

// index is 0-based, while the message counts from 1: index 4 is reported as "argument 5 (maxc)".
std::int32_t positional_number(const std::vector<std::string>& args, std::size_t index,
                               std::string_view name) {
    return numeric_argument(args[index], "argument " + std::to_string(index + 1) + " (" +
                                             std::string(name) + ")");
}

// Seconds between two saves of the checkpoint, 0.1 to 86400, as milliseconds.
std::chrono::milliseconds checkpoint_interval(const std::string& value) {
    double seconds = 0;
    // from_chars reads without regard to locale and needs the whole text to be the number, so "5s"
    // or " 5" is refused.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // Written as !(seconds >= 0.1) so that a NaN, for which every comparison is false, is refused
    // as well; an infinity fails the upper bound.
    if (error != std::errc() || end != value.data() + value.size() || !(seconds >= 0.1) ||
        seconds > 86400)
        throw RunStop(exit_usage_error, "varandel: option --checkpoint-interval: '" + value +
                                            "' is not a number of seconds from 0.1 to 86400");
    // Rounds to the nearest millisecond: 0.1 gives 100.5, stored as 100 ms; 2.0004 gives 2000.9,
    // stored as 2000 ms.
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000 + 0.5));
}

// An option: "--name", or "-" and a letter. A number such as -1 stays a positional argument.
bool is_option(const std::string& a) {
    // Anything starting with "--" is an option, "--" itself included; the caller treats that one
    // as the end of the options.
    if (a.rfind("--", 0) == 0) return true;
    // "-" alone, "-1", "-.5" and "-+3" stay positional; "-h" or "-x" is an option.
    return a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9') && a[1] != '.' &&
           a[1] != '+';
}

// Applies an option without a value (--quiet, --progress, --restart); false for any other name.
bool apply_switch(const std::string& name, bool has_value, JobSettings& s) {
    // The new progress value is chosen before the value check, so any other name returns false
    // without a usage error and the caller can still try it.
    ProgressOption progress = s.progress;
    if (name == "--quiet")
        progress = ProgressOption::quiet;
    else if (name == "--progress")
        progress = ProgressOption::forced;
    else if (name != "--restart")
        return false;
    if (has_value) throw RunStop(exit_usage_error, "varandel: " + name + " takes no value");
    // --restart leaves the progress setting untouched.
    if (name == "--restart") {
        s.restart = true;
        return true;
    }
    // A repeated name never gets here because apply_options refuses it first, so this catches
    // --quiet together with --progress.
    if (s.progress != ProgressOption::automatic && s.progress != progress)
        throw RunStop(exit_usage_error, "varandel: --quiet and --progress exclude each other");
    s.progress = progress;
    return true;
}

// Splits options from positional arguments and applies the options. Options take their value
// either as --name=value or as the next argument.
std::vector<std::string> apply_options(const std::vector<std::string>& args, JobSettings& s,
                                       std::ostream& console) {
    std::vector<std::string> positional;
    std::set<std::string> given;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // i can also step over an option's value at the next argument, so the loop index is not
        // the argument count.
        const std::string& a = args[i];
        // After "--" every argument is positional: a file whose name starts with "--".
        if (options_ended || !is_option(a)) {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            options_ended = true;
            continue;
        }
        // The text is split at the first '=': "--seed=" gives has_value true with an empty value,
        // which the value checks below then judge.
        std::string name = a, value;
        bool has_value = false;
        if (const auto eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            has_value = true;
        }
        // "-h" is renamed before the duplicate check, so "-h --help" counts as the same option
        // given twice.
        if (name == "-h") name = "--help";
        // A second value would silently win over the first.
        if (!given.insert(name).second)
            throw RunStop(exit_usage_error, "varandel: option " + name + " is given twice");
        // Help and version end the run at once; later arguments are not examined.
        if (name == "--help" || name == "--version") {
            if (has_value) throw RunStop(exit_usage_error, "varandel: " + name + " takes no value");
            // VARANDEL_VERSION is joined to the literals around it, so the macro has to expand to
            // a string literal.
            console << (name == "--help" ? usage_text() : "varandel " VARANDEL_VERSION "\n");
            throw RunStop(exit_ok);
        }
        if (apply_switch(name, has_value, s)) continue;
        // Every option in this list needs a value; by elimination only --engine reaches the final
        // else below.
        if (name != "--seed" && name != "--engine" && name != "--report" && name != "--table" &&
            name != "--missing" && name != "--checkpoint-interval" && name != "--columns" &&
            name != "--resample" && name != "--null")
            throw RunStop(exit_usage_error,
                          "varandel: unknown option '" + a + "' (see varandel --help)");
        // The next argument is taken whatever it looks like: "--seed --quiet" gives --seed the
        // value "--quiet", which numeric_argument then refuses.
        if (!has_value) {
            if (i + 1 >= args.size())
                throw RunStop(exit_usage_error, "varandel: option " + name + " needs a value");
            value = args[++i];
        }
        // --columns lists and exits even when the positional arguments are missing or wrong.
        if (name == "--columns") {
            list_columns(value, console);
            throw RunStop(exit_ok);
        }
        if (name == "--report" || name == "--table") {
            if (value.empty())
                throw RunStop(exit_usage_error, "varandel: option " + name + " needs a file name");
            // Most likely an option whose file name was forgotten (--report --quiet).
            if (value[0] == '-')
                throw RunStop(exit_usage_error, "varandel: option " + name + ": '" + value +
                                                    "' is not a file name; a file whose name " +
                                                    "starts with '-' is given as ./" + value);
            (name == "--report" ? s.report : s.table) = value;
        } else if (name == "--seed") {
            constexpr std::string_view range = "from 1 to 2147483647";
            const std::int32_t seed = numeric_argument(value, "option --seed", range);
            // numeric_argument returns an int32, so the upper bound of the range already holds and
            // only the lower one is tested.
            if (seed < 1)
                throw RunStop(exit_usage_error, "varandel: option --seed: '" + value +
                                                    "' is not a whole number " +
                                                    std::string(range));
            s.seed = static_cast<std::uint32_t>(seed);
        } else if (name == "--missing") {
            if (value != "skip")
                throw RunStop(exit_usage_error, "varandel: option --missing: unknown value '" +
                                                    value + "' (known: skip)");
            s.missing = MissingValues::skip;
        } else if (name == "--resample" || name == "--null") {
            const std::string range = "from 1 to " + std::to_string(repeats_limit);
            const std::int32_t count = numeric_argument(value, "option " + name, range);
            // Both options share one range, 1 to repeats_limit.
            if (count < 1 || count > repeats_limit)
                throw RunStop(exit_usage_error, "varandel: option " + name + ": '" + value +
                                                    "' is not a whole number " + range);
            (name == "--resample" ? s.resample : s.null_permutations) = count;
        } else if (name == "--checkpoint-interval") {
            s.checkpoint_interval = checkpoint_interval(value);
        } else {
            if (!parse_engine(value, s.engine))
                throw RunStop(exit_usage_error,
                              "varandel: option --engine: unknown engine '" + value +
                                  "' (known: auto, reference, enumerate, bnb, directions)");
        }
    }
    return positional;
}

// A count in OMP_NUM_THREADS beyond the int range, or 0. The threading layer's own reading wraps
// it (99999999999 becomes 1215752191), and some runtimes fail an assertion at start-up on it, so
// it is read here in full and replaced before any call into the threading layer; the team size
// is then set by the cap.
std::int64_t take_huge_thread_environment() {
    // An unset variable leaves the threading layer's default alone.
    const char* env = std::getenv("OMP_NUM_THREADS");
    if (env == nullptr) return 0;
    const char* p = env;
    while (*p == ' ' || *p == '\t') ++p;
    std::int64_t value = 0;
    // Reads leading digits only and ignores the rest ("8,4" reads as 8). The value is held at most
    // 2^40, so value * 10 cannot overflow: "99999999999" is kept whole, since it lies below 2^40.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min<std::int64_t>(value * 10 + (*p - '0'), INT64_C(1) << 40);
    // A count that fits an int, 0 or no digits returns 0 and leaves the variable for the threading
    // layer to read itself.
    if (value <= 2147483647) return 0;
    // The variable is set to 1 so the runtime never reads the huge count; the true count is
    // returned and goes through capped_threads like an argument.
    setenv("OMP_NUM_THREADS", "1", 1);
    return value;
}

// The threading layer's default team, or the huge count its environment asked for.
std::int64_t default_threads(std::int64_t huge_environment) {
    return huge_environment > 0 ? huge_environment : omp_get_max_threads();
}

// More threads than a few per processor only cost memory and start-up (a team of thousands may
// fail to start at all, after the log has begun); the team is capped, with a note.
std::int32_t capped_threads(std::int64_t requested, std::string_view source, std::ostream& errors) {
    // With 8 processors the cap is 4 * 8 = 32; a processor count below 1 is taken as 1.
    const std::int64_t cap = std::int64_t{threads_per_processor} * std::max(1, omp_get_num_procs());
    if (requested <= cap) return static_cast<std::int32_t>(requested);
    // source is "OMP_NUM_THREADS: " when the count came from the environment and empty when it
    // came from the argument.
    write_error_line(errors, "varandel: " + std::string(source) + std::to_string(requested) +
                                 " threads are more than this machine can use; " +
                                 std::to_string(cap) + " are used (" +
                                 std::to_string(threads_per_processor) + " per processor)");
    // The threading layer's own default must not stay at the huge count either: a parallel
    // section that takes the default team would try to start it (or fail an assertion).
    omp_set_num_threads(static_cast<int>(cap));
    return static_cast<std::int32_t>(cap);
}

// The team the threading layer really starts: OMP_THREAD_LIMIT caps it whatever was asked, and
// the log and the summary must show the count that works.
std::int32_t granted_threads(std::int32_t asked, std::ostream& errors) {
    // A limit of 0 or less is treated as no limit at all.
    const int limit = omp_get_thread_limit();
    if (limit <= 0 || asked <= limit) return asked;
    write_error_line(errors, "varandel: " + std::to_string(asked) + " threads asked for, " +
                                 std::to_string(limit) + " used: OMP_THREAD_LIMIT allows " +
                                 std::to_string(limit));
    // The default team is lowered too, so a later parallel section that takes the default does not
    // ask for more than the limit allows.
    omp_set_num_threads(limit);
    return limit;
}

// The outputs of --report and --table may not replace an input, an output or each other either.
void check_added_outputs(const JobSettings& s) {
    // The paths are held by reference so that the check at 443 can recognise an output's own entry
    // by its address: two settings that hold the same text are still compared.
    const struct {
        const std::string& path;
        std::string_view role;
    } files[] = {{s.infile, "the data file"},       {s.mapfile, "the mapping file"},
                 {s.resultfile, "the result file"}, {s.logfile, "the log file"},
                 {s.report, "the report file"},     {s.table, "the table file"}};
    const struct {
        const std::string& path;
        std::string_view option;
    } added[] = {{s.report, "--report"}, {s.table, "--table"}};
    for (const auto& output : added) {
        if (output.path.empty()) continue;
        // Empty paths, meaning an output that was not asked for, are skipped on both sides.
        for (const auto& file : files)
            if (&file.path != &output.path && !file.path.empty() &&
                same_file(output.path, file.path))
                throw RunStop(exit_usage_error, "varandel: option " + std::string(output.option) +
                                                    ": '" + output.path + "' is also " +
                                                    std::string(file.role));
    }
}

} // namespace

std::string usage_text() {
    return "usage: varandel infile mapfile resultfile logfile [maxc] [nref] [z] [threads] "
           "[options]\n"
           "\n"
           "  infile      TAB-separated data file (one line per sample)\n"
           "  mapfile     one-line TAB-separated mapping file\n"
           "  resultfile  result file to write (one line per combination)\n"
           "  logfile     log file to write\n"
           "  maxc        largest number of combinations to evaluate (default: all)\n"
           "  nref        size of the reference set (default: 6)\n"
           "  z           most reference markers a combination may exchange (default: nref)\n"
           "  threads     number of threads (default: OMP_NUM_THREADS, else one per processor)\n"
           "\n"
           "options:\n"
           "  --seed N       seed of the random values (1..2147483647; default: from the clock)\n"
           "  --engine NAME  order search: auto (default), reference, enumerate, bnb or "
           "directions\n"
           "  --report FILE  also write a report page (HTML) with the ranking and plots\n"
           "  --table FILE   also write the results ranked, with names (TSV with a header)\n"
           "  --missing skip leave out the data lines with an empty or missing marker value\n"
           "                 (NA, N/A, NaN, n.d., -, .); without it such a value is refused\n"
           "  --resample B   also resample the data lines B times (bootstrap, 1..100000): how\n"
           "                 often each combination ranks first, its rank and total intervals\n"
           "  --null P       also test each combination's ordering against P permutations of\n"
           "                 its correlations (1..100000): p- and q-values\n"
           "  --quiet        show no progress on standard error\n"
           "  --progress     redraw a progress line even where standard error is no terminal\n"
           "  --restart      start afresh, replacing the checkpoint of an interrupted job\n"
           "  --checkpoint-interval S\n"
           "                 seconds between two saves of the finished rows (default: 5)\n"
           "  --columns DATA list the value columns of the data file DATA (number, name, first\n"
           "                 values) and a mapping line for them, then exit\n"
           "  -h, --help     print this text and exit\n"
           "  --version      print the version and exit\n"
           "  --             end of the options: every later argument is a file or a number\n"
           "\n"
           "exit status: 0 success, 1 input, file or memory error, 2 unusable command line\n";
}

// The order matters: options come before the positional reading, and the thread count is built
// from the environment, the cap and then the thread limit.
JobSettings parse_command_line(const std::vector<std::string>& args, std::ostream& console,
                               std::ostream& errors) {
    JobSettings s;
    // Runs before anything below calls into the threading layer.
    const std::int64_t huge_environment = take_huge_thread_environment();
    const std::vector<std::string> pos = apply_options(args, s, console);
    const std::size_t c = pos.size();

    // Checked after the options, so --help, --version and --columns work without any files.
    if (c < 4)
        cancel_run(console,
                   {"not enough arguments submitted",
                    "scheme: infile mapfile resultfile logfile (maxc) (nref)",
                    "the specification of the files is mandatory"},
                   cancelled_settings);
    s.infile = pos[0];
    // The console lines name no file; standard error says which path was looked for.
    if (!file_exists(s.infile))
        cancel_run(console, {"input file not found"}, cancelled_settings,
                   "varandel: data file '" + s.infile + "' not found");
    s.mapfile = pos[1];
    if (!file_exists(s.mapfile))
        cancel_run(console, {"mapping file not found"}, cancelled_settings,
                   "varandel: mapping file '" + s.mapfile + "' not found");
    s.resultfile = pos[2];
    s.logfile = pos[3];
    // The log is written from its beginning as soon as the job starts and the result file after
    // the evaluation: either would destroy an input file of the same name, or the other output.
    const struct {
        const std::string& output;
        const std::string& other;
        std::string_view message;
    } clashes[] = {
        {s.logfile, s.infile, "The log file would overwrite the input file"},
        {s.resultfile, s.infile, "The result file would overwrite the input file"},
        {s.logfile, s.mapfile, "The log file would overwrite the mapping file"},
        {s.resultfile, s.mapfile, "The result file would overwrite the mapping file"},
        {s.resultfile, s.logfile, "The result file and the log file are the same file"},
    };
    for (const auto& clash : clashes)
        if (same_file(clash.output, clash.other))
            cancel_run(console, {clash.message}, cancelled_settings);
    // Runs only once all four positional paths are set, because it compares the added outputs
    // against them.
    check_added_outputs(s);

    if (c >= 5) {
        s.maxc = positional_number(pos, 4, "maxc");
        // A value that is not a number has already been refused by numeric_argument; this check
        // refuses zero and negative counts.
        if (s.maxc < 1)
            cancel_run(console, {"The maximum number of combinations (maxc) must be at least 1"},
                       cancelled_settings);
    } else {
        write_messages(console, {"No maximum number of combinations specified",
                                 "All combinations are computated"});
        // 2147483647 stands for all combinations.
        s.maxc = 2147483647;
    }

    if (c >= 6) {
        s.nref = positional_number(pos, 5, "nref");
        if (s.nref < 1)
            cancel_run(console, {"The reference set size (nref) must be at least 1"},
                       cancelled_settings);
    } else {
        write_messages(console, {"No reference set size specified", "Default value of 6 is used"});
        s.nref = 6;
    }

    if (c >= 7) {
        s.z = positional_number(pos, 6, "z");
        // z is checked against nref, which is already set; a value out of range is replaced by
        // nref and announced rather than refused.
        if (s.z < 1 || s.z > s.nref) {
            write_messages(console,
                           {"The specified value for z (maximum number of factors by which",
                            "the combinations are allowed to differ from the original",
                            "combination) is illegal.", "Number of refernce factors is used."});
            s.z = s.nref;
        }
    } else {
        write_messages(
            console,
            {"Number of factors that can differ from the original combination not specified",
             "Number of refernce factors is used"});
        s.z = s.nref;
    }

    if (c >= 8) {
        s.threads = positional_number(pos, 7, "threads");
        // A count below 1 falls back to the default team, from OMP_NUM_THREADS or the processors.
        if (s.threads < 1) {
            write_messages(console, {"Specified number of threads is illegal",
                                     "One thread per available processor is used"});
            s.threads =
                capped_threads(default_threads(huge_environment), "OMP_NUM_THREADS: ", errors);
        } else {
            s.threads = capped_threads(s.threads, "", errors);
        }
    } else {
        write_messages(console, {"No number of threads spezified",
                                 "One thread per available processor is used"});
        s.threads = capped_threads(default_threads(huge_environment), "OMP_NUM_THREADS: ", errors);
    }

    // Arguments past the eighth are announced and otherwise ignored.
    if (c >= 9) write_messages(console, {"Excess arguments irgnored"});
    // The cap is applied before the limit, so the count returned is what the threading layer will
    // really start.
    s.threads = granted_threads(s.threads, errors);
    return s;
}

} // namespace varandel

namespace varandel {

void fit_to_test_set(JobSettings& s, std::int32_t ntest, std::ostream& console) {
    // For example nref 6 and z 6 with a test set of 4 lower z to 4; a z already at or below ntest
    // stays as it is.
    if (ntest < s.z) {
        write_messages(console, {"The specified value for z (maximum number of factors by which",
                                 "the combinations are allowed to differ from the original",
                                 "combination) is higher than the size of the test set.",
                                 "Size of test set is used."});
        s.z = ntest;
    }
}

} // namespace varandel
