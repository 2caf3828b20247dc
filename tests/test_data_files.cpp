// Data files as researchers have them, run through the built program: names with blanks and
// slashes, exports of spreadsheets and image-analysis software, missing values. Every file holds
// the numbers of one clean job (5 markers, 5 data lines), so every job that runs must write the
// same result file as the clean job of job_case.h, and every file that is refused must say which
// cell is wrong.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "expected_log.h"
#include "job_case.h"
#include "test_support.h"

using varandel::testing::check_job_case;
using varandel::testing::clean_result;
using varandel::testing::full_log;
using varandel::testing::log_count;
using varandel::testing::LogCounts;
using varandel::testing::read_file;
using Case = varandel::testing::JobCase;

namespace {

// VARANDEL_FIXTURES must be a string literal, because it is joined to "/data_files/" at compile
// time. The fixture name is then appended at run time.
std::string fixture(const std::string& name) {
    return read_file(VARANDEL_FIXTURES "/data_files/" + name);
}

// Only the shape of the file and the marker names vary from fixture to fixture. n, nref, z and
// ncomb are fixed here because every fixture holds the numbers of the same clean job.
LogCounts counts(int rows, int columns, int factors, std::vector<std::string> names) {
    LogCounts c;
    c.rows = rows;
    c.columns = columns;
    c.factors = factors;
    c.n = 5;
    // The chained assignment sets both nref and z to 2.
    c.nref = c.z = 2;
    c.ncomb = 10;
    c.names = std::move(names);
    return c;
}
// These are the names logged for fixtures whose header names the value columns A to E.
const std::vector<std::string> letters = {"A", "B", "C", "D", "E"};

// The log of --missing skip: its "left out:" line follows "rows:".
std::string with_left_out(std::string log, int left_out) {
    // Finds the "rows:" line by its leading newline and indentation, then the end of that line,
    // and inserts the "left out:" count right after it. For example, in "...\n        rows: 12\n
    // columns: 6\n" the new line lands between the rows and columns lines.
    const std::string rows = "\n        rows:";
    // The +1 starts the search past the newline that opens the match, so the search finds the end
    // of the rows line and not its start.
    const auto at = log.find('\n', log.find(rows) + 1);
    return log.insert(at + 1, log_count("left out", left_out) + "\n");
}

// A case whose data and mapping come from fixture files (and the run's options).
Case job(const std::string& what, const std::string& data, const std::string& map,
         std::vector<std::string> options = {}) {
    // Every case shares these eight arguments: the four file names, then 10, 2, 2 and 1. The fixed
    // values in counts() are expected to match these numbers.
    std::vector<std::string> args = {"data.txt", "map.txt", "result.txt", "job.log",
                                     "10",       "2",       "2",          "1"};
    // Options go after the fixed arguments, so --missing can be given as two words or as
    // --missing=skip.
    args.insert(args.end(), options.begin(), options.end());
    // Fixtures are stored under the names the run is given. That is why every message names
    // data.txt or map.txt, whatever the fixture file is called.
    return Case(what).file("data.txt", fixture(data)).file("map.txt", fixture(map)).run(args);
}

// where is either a bare line number ("4") or a line with a named column ("3, column 1 \"A\""),
// and it is followed by the explanation.
std::string data_error(const std::string& where, const std::string& what) {
    return "varandel: data.txt, line " + where + ": " + what + "\n";
}

// This is the common ending of the message that refuses a missing value and points to --missing
// skip.
const std::string fill =
    "; fill it in, or give --missing skip to leave out the lines with missing values";
// This is standard output, expected through prints(), from runs where the program gives up because
// the mapping and the data file do not agree.
const std::string no_fit = " Mapping does not fit the data file\n Programm canceled\n";
// Callers put "N cells found, 5" in front of this. A short line and an empty cell made by two TABs
// then produce the same message.
const std::string cells_hint = " expected (one per TAB-separated column of the first line); "
                               "separate the cells of a line by single TABs (two TABs in a row "
                               "make an empty cell)";

// Every case is checked with an empty second argument.
void check(const Case& c) {
    check_job_case(c, {});
}

} // namespace

// Every fixture here runs and must write clean_result. Only the logged counts and names differ.
TEST(DataFiles, NamesAndExportsAsResearchersHaveThem) {
    // The expected names are at most 10 characters long, for example "CD3 densit" and "Ki-67 (%)".
    const LogCounts names = counts(6, 6, 5, {"CD3 densit", "CD8", "Ki-67 (%)", "CK5/6", "PD-L1"});
    // The export has 11 columns and logs 11 factors, yet the log lists only the 5 mapped columns'
    // names, each cut to 10 characters.
    const LogCounts export_names =
        counts(6, 11, 11, {"CD3: Posit", "CD8: Posit", "Ki-67: Pos", "CK5/6: H-s", "PD-L1: Tum"});
    const Case cases[] = {
        // Once read with every name shifted by one (marker 2 shown as "density") and status 0.
        job("names with blanks, slashes and brackets", "marker_names.txt", "marker_names_map.txt")
            .succeeds(full_log(names), clean_result),
        job("the same names in quotes", "marker_names_quoted.txt", "marker_names_map.txt")
            .succeeds(full_log(names), clean_result),
        // Byte-order mark, CR LF, text columns with blanks, slashes, empty cells and NA, long
        // names, blank lines at the end.
        job("an image-analysis export", "analysis_export.txt", "analysis_export_map.txt")
            .succeeds(full_log(export_names), clean_result),
        job("blank lines at the end", "blank_lines_at_the_end.txt", "clean_map.txt")
            .succeeds(full_log(counts(6, 5, 5, letters)), clean_result),
    };
    // Each case, whether it succeeds or is refused, goes through the same check.
    for (const Case& c : cases) check(c);
}

// The same missing_values.txt is refused by default, accepted with --missing skip, and options and
// edge counts are checked around it.
TEST(DataFiles, MissingValues) {
    // 12 rows is the header line, the 5 kept data lines and the 6 left-out lines. The other counts
    // match the clean job.
    const std::string logged = full_log(counts(12, 6, 6, letters));
    // "nothing to skip" still logs "left out: 0". "one line left" fails because a single remaining
    // line is below the 2 the correlations need.
    const Case cases[] = {
        job("missing values refused", "missing_values.txt", "missing_values_map.txt")
            .reports(data_error("3, column 1 \"A\"", "'NA' marks a missing value" + fill)),
        job("missing values skipped", "missing_values.txt", "missing_values_map.txt",
            {"--missing", "skip"})
            .succeeds(with_left_out(logged, 6), clean_result)
            .reports("varandel: data.txt: 6 data lines left out for missing values (--missing "
                     "skip): lines 3, 5, 7, 9, 10 and 11\n"),
        job("nothing to skip", "clean.txt", "clean_map.txt", {"--missing=skip"})
            .succeeds(with_left_out(full_log(counts(6, 5, 5, letters)), 0), clean_result),
        job("one line left", "missing_values_one_left.txt", "clean_map.txt", {"--missing", "skip"})
            .reports("varandel: data.txt: 1 data line left out for missing values (--missing "
                     "skip): line 3\n"
                     "varandel: data.txt: 1 data line remains after 1 was left out for missing "
                     "values; the correlations need at least 2\n"),
        job("an empty cell refused", "two_tabs_in_a_row.txt", "clean_map.txt")
            .reports(data_error("4", "6 cells found, 5" + cells_hint)),
        job("an unknown way with missing values", "clean.txt", "clean_map.txt",
            {"--missing", "zero"})
            .exits(2)
            .no_log()
            .reports("varandel: option --missing: unknown value 'zero' (known: skip)\n"),
    };
    for (const Case& c : cases) check(c);
}

TEST(DataFiles, CellsThatCannotBeRead) {
    const Case cases[] = {
        job("a blank inside a number", "blank_in_a_value.txt", "clean_map.txt")
            .reports(data_error("4, column 2 \"B\"",
                                "'1 000' holds 2 values separated by a blank; write one number "
                                "per cell, without blanks inside")),
        job("a decimal comma", "decimal_comma.txt", "clean_map.txt")
            .reports(data_error("4, column 3 \"C\"",
                                "'2,5' holds 2 values separated by a comma; write decimal "
                                "numbers with a decimal point (1.5, not 1,5)")),
        job("a slash followed by text", "slash_in_a_value.txt", "clean_map.txt")
            .reports(data_error("4, column 4 \"D\"",
                                "'7/8': a slash ends the values of a line, so the text after it "
                                "would be dropped; write one number per cell")),
        job("a repeat that would fill the next cell", "repeat_in_a_cell.txt", "clean_map.txt")
            .reports(data_error("4", "4 cells found, 5 expected (one per TAB-separated column of "
                                     "the first line); '2*2.5' holds 2 values, but a cell holds "
                                     "one; separate the cells of a line by single TABs (two TABs "
                                     "in a row make an empty cell)")),
        job("a short line", "short_line.txt", "clean_map.txt")
            .reports(data_error("4", "4 cells found, 5" + cells_hint)),
        job("a blank line inside", "blank_line_inside.txt", "clean_map.txt")
            .reports(data_error("4", "a blank line among the data lines; remove it (blank lines "
                                     "are left alone only at the end of the file)")),
        job("text in a number", "text_in_a_value.txt", "clean_map.txt")
            .reports(data_error("4, column 4 \"D\"", "'7x' is not a number")),
    };
    for (const Case& c : cases) check(c);
}

TEST(DataFiles, LayoutsNoMappingFits) {
    // This advice text is shared with the comma case only; the semicolon case spells its own
    // version out in full.
    const std::string csv = "the file seems to be saved with commas between the columns (a CSV "
                            "export); save it as tab-delimited text (in a spreadsheet: Save As, "
                            "file type \"Text (tab-delimited)\")";
    const Case cases[] = {
        job("comma-separated", "comma_separated.csv", "marker_names_map.txt")
            .prints(no_fit)
            .reports(data_error("1", "the first line has no TAB, but commas: " + csv)),
        job("semicolon-separated", "semicolon_separated.csv", "marker_names_map.txt")
            .prints(no_fit)
            .reports(data_error("1", "the first line has no TAB, but semicolons: the file seems "
                                     "to be saved with semicolons between the columns (a CSV "
                                     "export); save it as tab-delimited text (in a spreadsheet: "
                                     "Save As, file type \"Text (tab-delimited)\")")),
        job("a TAB at the end of every line", "tab_at_every_line_end.txt", "clean_map.txt")
            .reports("varandel: data.txt: every line ends with a TAB, which makes an empty last "
                     "column; remove the TAB at the end of the lines (save the file again "
                     "without the empty column)\n"),
    };
    for (const Case& c : cases) check(c);
}

// The field number runs two ahead of the entry number (entry 5 is field 7, entry 3 is field 5),
// because the header flag and the line-names flag come first on the mapping line.
TEST(DataFiles, MappingErrorsSayWhichEntry) {
    // Each mapping fault prints the program's own stdout text and, on stderr, names the entry or
    // the line that is wrong.
    const Case cases[] = {
        job("an entry beyond the value columns", "marker_names.txt", "map_entry_above.txt")
            .prints(no_fit)
            .reports("varandel: map.txt: entry 5 (field 7) is 6, but the data file has 5 value "
                     "columns (6 columns, the first of them line names)\n"),
        job("commas for TABs", "clean.txt", "map_commas.txt")
            .prints(" Error in mapping file:\n Mapping is supposed to be tab-separated, but no "
                    "tabs were found\n Programm canceled\n")
            .reports("varandel: map.txt: the line 'Y,N,1,2,3,4,5' holds commas where TABs are "
                     "expected; separate the header flag, the line-names flag and the value "
                     "column of each marker by TABs\n"),
        job("an entry that is no number, nor a column's name", "clean.txt", "map_not_a_number.txt")
            .prints(" Error in mapping file\n Programm canceled\n")
            .reports(
                "varandel: map.txt: entry 3 (field 5): 'X' is not a whole number, nor the name "
                "of a value column in the header line\n"),
        job("a TAB at the end of the mapping line", "clean.txt", "map_tab_at_the_end.txt")
            .prints(" Error in mapping file\n Programm canceled\n")
            .reports("varandel: map.txt: 6 entries expected (one per TAB after the line-names "
                     "flag), 5 found; the line ends with a TAB\n"),
    };
    // All mapping cases share the same check.
    for (const Case& c : cases) check(c);
}
