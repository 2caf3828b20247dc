/*
 * Feeds data and mapping texts through map_tma_data_file and checks the accepted mappings field by
 * field. For refused mappings it checks both the console lines and the standard-error message. It
 * also tests load_file on files that cannot be opened or read, and its refusals during reading, a
 * NUL byte or a file beyond the memory bound. Outcome merges a result into the mapping, or into a
 * status with its console and error texts, so each table-driven case compares plain values. A
 * mapping line holds the header flag, the line-names flag, and one entry per TAB after the
 * line-names flag.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/input_error_stop.h"
#include "console/run_stop.h"
#include "input_file_fixtures.h"
#include "io/load_file.h"
#include "io/map_tma_data_file.h"

using namespace varandel;
using varandel_test::console_lines;
using varandel_test::TempDir;

namespace {

// Rows count every line, including the header line, so three lines give rows 3.
const std::string four_columns = "a\tb\tc\td\n1\t2\t3\t4\n5\t6\t7\t8\n"; // rows 3, columns 4

// Holds either the accepted mapping or, on refusal, exit_input_error with the texts the job would
// print.
struct Outcome {
    DataMapping mapping;
    std::string console; // the mapping error's lines as the console shows them
    int status = 0;      // 0: the mapping was accepted
    std::string error;   // the message for standard error
};

// Maps the mapping text against the data text, as the job does.
Outcome map_files(const std::string& data, const std::string& map) {
    Outcome o;
    // Both file names are passed so that messages can point at the file at fault, data.txt or
    // map.txt.
    const InputResult<DataMapping> r = map_tma_data_file(data, "data.txt", map, "map.txt");
    if (r.ok()) {
        o.mapping = r.value();
        return o;
    }
    o.status = exit_input_error;
    // Each console line is formatted on its own and the results are joined, matching the expected
    // strings built with console_lines.
    for (const std::string& line : r.error().console_lines) o.console += console_lines({line});
    o.error = input_error_message(r.error());
    return o;
}

// Joins count copies of each after first, separated by TABs. For example, tabbed("N\tN", 2, "1")
// is "N\tN\t1\t1".
std::string tabbed(const std::string& first, int count, const std::string& each) {
    std::string line = first;
    for (int k = 0; k < count; ++k) line += "\t" + each;
    return line;
}

} // namespace

// factors is columns minus one when the line-names flag is Y. lines is rows minus one when the
// header flag is Y. n is the number of TABs after the line-names flag. Within that span, blanks
// and commas separate values and r*v repeats v r times. Values beyond n are not read: in "1 2\t3"
// the blank yields 1 and 2, which fills n = 2.
TEST(MappingFile, AcceptedMappings) {
    // 4 characters for "name" plus 99 times a TAB and six letters gives 697, well past 200
    // characters.
    const std::string long_first_line = tabbed("name", 99, "abcdef"); // 697 characters
    // 79 entries of 60 and a final 1 make the 80 entries of the long mapping line.
    std::vector<std::int32_t> eighty_entries(79, 60);
    eighty_entries.push_back(1);
    struct Case {
        const char* what;
        std::string data, map;
        std::int32_t rows, columns, factors, lines;
        std::vector<std::int32_t> entries;
    } cases[] = {
        {"3-1-2", four_columns, "Y\tN\t3\t1\t2", 3, 4, 4, 2, {3, 1, 2}},
        {"line names", four_columns, "Y\tY\t3\t1\t2\n", 3, 4, 3, 2, {3, 1, 2}},
        {"n = 0", four_columns, "Y\tN", 3, 4, 4, 2, {}},
        {"blank inside a field: the 3 is not read",
         four_columns,
         "Y\tN\t1 2\t3",
         3,
         4,
         4,
         2,
         {1, 2}},
        {"flags as words", four_columns, "yes\tNo\t2", 3, 4, 4, 2, {2}},
        {"lower-case flags", four_columns, "n\ty\t1", 3, 4, 3, 3, {1}},
        {"duplicates", four_columns, "N\tN\t1\t1\t2", 3, 4, 4, 3, {1, 1, 2}},
        {"entry equal to factors", four_columns, "N\tN\t4", 3, 4, 4, 3, {4}},
        {"commas and repeats", four_columns, "Y\tN\t2,3*4\t\t\t", 3, 4, 4, 2, {2, 4, 4, 4}},
        {"first line ending with a TAB", "a\tb\t\n1\t2\t3\n", "Y\tN\t3", 2, 3, 3, 1, {3}},
        {"first line over 200 characters",
         long_first_line + "\n",
         "N\tN\t100",
         1,
         100,
         100,
         1,
         {100}},
        {"mapping line over 200 characters", long_first_line, tabbed("N\tN", 79, "60") + "\t1", 1,
         100, 100, 1, eighty_entries},
        {"CRLF in both files", "a\tb\r\n1\t2\r\n", "Y\tN\t2\t1\r\n", 2, 2, 2, 1, {2, 1}},
        {"byte-order marks",
         "\xEF\xBB\xBF"
         "a\tb\n1\t2\n",
         "\xEF\xBB\xBFN\tN\t2",
         2,
         2,
         2,
         2,
         {2}},
        {"last line without line feed and blank lines count",
         "a\tb\n\n1\t2",
         "Y\tN\t1",
         3,
         2,
         2,
         2,
         {1}},
        {"only a header line", "a\tb\n", "Y\tN\t1\t2", 1, 2, 2, 0, {1, 2}},
        {"blank lines at the end are no rows", "a\tb\n1\t2\n\n \t\r\n", "Y\tN\t1", 2, 2, 2, 1, {1}},
        {"100 entries", tabbed("x", 99, "x"), tabbed("N\tN", 100, "10"), 1, 100, 100, 1,
         std::vector<std::int32_t>(100, 10)},
        // Names of the header line, trimmed and unquoted alike, mixed with numbers.
        {"names", four_columns, "Y\tN\tc\t1\td", 3, 4, 4, 2, {3, 1, 4}},
        {"names beside line names",
         "id\t\"CD3 density\"\tKi-67 (%)\tx\r\ns1\t1\t2\t3\r\n",
         "Y\tY\t'Ki-67 (%)'\t CD3 density \t\"Ki-67 (%)\"\r\n",
         2,
         4,
         3,
         1,
         {2, 1, 2}},
    };
    // An accepted mapping must leave the console empty. On failure the assertion prints the
    // console and error text to show why.
    for (const auto& c : cases) {
        const Outcome o = map_files(c.data, c.map);
        ASSERT_EQ(o.status, 0) << c.what << ": " << o.console << o.error;
        EXPECT_EQ(o.console, "") << c.what;
        const DataMapping& m = o.mapping;
        EXPECT_EQ(m.rows, c.rows) << c.what;
        EXPECT_EQ(m.columns, c.columns) << c.what;
        EXPECT_EQ(m.factors, c.factors) << c.what;
        EXPECT_EQ(m.lines, c.lines) << c.what;
        EXPECT_EQ(m.n, static_cast<std::int32_t>(c.entries.size())) << c.what;
        std::vector<std::int32_t> all(c.entries);
        // MAPPING always holds mapping_capacity slots, and those past the n entries read stay
        // zero.
        all.resize(mapping_capacity, 0);
        EXPECT_EQ(std::vector<std::int32_t>(m.MAPPING.begin(), m.MAPPING.end()), all) << c.what;
    }
}

// With line names the first field is the names column, so entry 3 of marker 1 becomes field 4.
// Without line names the entry is the field itself.
TEST(MappingFile, LineNamesMoveMarkersOneFieldRight) {
    const Outcome o = map_files(four_columns, "Y\tY\t3\t1\t2");
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(marker_field(o.mapping, 1), 4); // marker 1 is the fourth field
    EXPECT_EQ(marker_field(o.mapping, 2), 2);
    const Outcome plain = map_files(four_columns, "Y\tN\t3\t1\t2");
    EXPECT_EQ(marker_field(plain.mapping, 1), 3);
}

// Each refusal yields one of a few console texts and a detailed standard-error message, which is
// compared after the "varandel: " prefix.
TEST(MappingFile, RefusedMappings) {
    // The general text for a mapping line that has TABs but cannot be read.
    const std::string read_error = console_lines({"Error in mapping file", "Programm canceled"});
    // Used whenever the first line has no TAB, whether it holds blanks, commas, a single word or
    // nothing.
    const std::string no_tabs = console_lines(
        {"Error in mapping file:",
         "Mapping is supposed to be tab-separated, but no tabs were found", "Programm canceled"});
    const std::string header =
        console_lines({"Error in mapping file: Illegal header specification", "Programm canceled"});
    const std::string names = console_lines(
        {"Error in mapping file: Illegal line names specification", "Programm canceled"});
    // Used when the entries are readable but do not fit the data file's columns. It is also used
    // for data files that no mapping fits.
    const std::string no_fit =
        console_lines({"Mapping does not fit the data file", "Programm canceled"});
    const std::string too_many =
        console_lines({"Error in mapping file: more than 100 markers", "Programm canceled"});
    // Shared parts of the messages, built once so the expected texts below stay short.
    const std::string needs = "the header flag, the line-names flag and the value column of each "
                              "marker";
    const std::string column_number = " is not a whole number (the number of a value column)";
    const std::string header_flag = " it must start with Y (the data file's first line holds the "
                                    "names) or N";
    // The header flag is checked before the line-names flag, so "X\tQ" reports only the header.
    // Duplicates are allowed, but more entries than value columns are refused. Entries must lie in
    // 1..factors. A data-layout refusal (CSV export, trailing TAB) gets console lines only when
    // the mapping also fails to fit.
    struct Case {
        const char* what;
        std::string data, map, console;
        std::string error; // after "varandel: "
    } cases[] = {
        {"empty mapping file", four_columns, "", read_error,
         "map.txt: the mapping file is empty; it needs one line with " + needs +
             ", separated by TABs"},
        {"no TAB at all", four_columns, "Y N 1 2", no_tabs,
         "map.txt: the line 'Y N 1 2' holds blanks where TABs are expected; separate " + needs +
             " by TABs"},
        {"commas for TABs", four_columns, "Y,N,1,2\r\n", no_tabs,
         "map.txt: the line 'Y,N,1,2' holds commas where TABs are expected; separate " + needs +
             " by TABs"},
        {"a single word", four_columns, "Y", no_tabs,
         "map.txt: the line 'Y' has no TAB; separate " + needs + " by TABs"},
        {"all-blank line", four_columns, "   \nY\tN\t1", no_tabs,
         "map.txt: the first line is blank; it needs " + needs + ", separated by TABs"},
        {"blank first line", four_columns, "\nY\tN\t1", no_tabs,
         "map.txt: the first line is blank; it needs " + needs + ", separated by TABs"},
        {"TAB at the end: a number missing", four_columns, "Y\tN\t1\t2\t", read_error,
         "map.txt: 3 entries expected (one per TAB after the line-names flag), 2 found; the line "
         "ends with a TAB"},
        {"entry not a number", four_columns, "Y\tN\tx", read_error,
         "map.txt: entry 1 (field 3): 'x' is not a whole number, nor the name of a value column "
         "in the header line"},
        // Names select columns by the header line's cells; numbers still mean column numbers.
        {"a name that no column has", four_columns, "Y\tN\tb\tB", read_error,
         "map.txt: entry 2 (field 4): 'B' is not a whole number, nor the name of a value column "
         "in the header line"},
        {"a name of two columns", "a\tCD8\tc\tCD8\n1\t2\t3\t4\n", "Y\tN\t1\tCD8", read_error,
         "map.txt: entry 2 (field 4): 'CD8' names 2 value columns (2 and 4); write the number of "
         "the one meant"},
        {"a name without a header line", four_columns, "N\tN\ta\t2", read_error,
         "map.txt: entry 1 (field 3): 'a' is not a whole number, and names select columns only "
         "when the data file has a header line (header flag Y)"},
        {"a name and an empty entry", four_columns, "Y\tN\ta\t \t2", read_error,
         "map.txt: entry 2 (field 4) is empty; write a value column's number or name"},
        {"a name, the line-names column's heading", four_columns, "Y\tY\ta", read_error,
         "map.txt: entry 1 (field 3): 'a' is not a whole number, nor the name of a value column "
         "in the header line"},
        {"names, a column beyond the file", four_columns, "Y\tN\td\t5", no_fit,
         "map.txt: entry 2 (field 4) is 5, but the data file has 4 value columns"},
        {"entry a real", four_columns, "Y\tN\t2\t1.5", read_error,
         "map.txt: entry 2 (field 4): '1.5'" + column_number},
        {"entry beyond 32 bits", four_columns, "Y\tN\t12345678901", read_error,
         "map.txt: entry 1 (field 3): '12345678901'" + column_number},
        {"unclosed quote", four_columns, "'Y\tN\t1", read_error,
         "map.txt: field 1: a quote that is not closed on its line: 'Y\tN\t1"},
        {"header flag X", four_columns, "X\tN\t1", header,
         "map.txt: the header flag is 'X';" + header_flag},
        {"both flags illegal", four_columns, "X\tQ\t1", header,
         "map.txt: the header flag is 'X';" + header_flag},
        {"empty header flag", four_columns, ",N\t1", header,
         "map.txt: the header flag is '';" + header_flag},
        {"line-names flag Q", four_columns, "Y\tQ\t1", names,
         "map.txt: the line-names flag is 'Q'; it must start with Y (the data file's first column "
         "holds line names) or N"},
        {"entry equal to factors + 1", four_columns, "Y\tN\t5", no_fit,
         "map.txt: entry 1 (field 3) is 5, but the data file has 4 value columns"},
        {"entry equal to factors + 1 with line names", four_columns, "Y\tY\t2\t4", no_fit,
         "map.txt: entry 2 (field 4) is 4, but the data file has 3 value columns (4 columns, the "
         "first of them line names)"},
        {"n = factors + 1", four_columns, "Y\tN\t1\t1\t1\t1\t1", no_fit,
         "map.txt: 5 entries, but the data file has 4 value columns"},
        {"entry 0", four_columns, "Y\tN\t0\t1", no_fit,
         "map.txt: entry 1 (field 3) is 0; value columns are numbered from 1"},
        {"negative entry", four_columns, "Y\tN\t2\t-3", no_fit,
         "map.txt: entry 2 (field 4) is -3; value columns are numbered from 1"},
        {"entry left empty", four_columns, "Y\tN\t1,,2\t\t", no_fit,
         "map.txt: entry 2 is left empty"},
        {"entry cut off by a slash", four_columns, "Y\tN\t1/\t2", no_fit,
         "map.txt: entry 2 is missing: a slash ends the line before it"},
        {"more than 100 entries", tabbed("x", 9, "x"), tabbed("N\tN", 101, "1"), too_many,
         "map.txt: 101 entries (one per TAB after the line-names flag), at most 100"},
        {"more than 100 entries by repeats", tabbed("x", 9, "x"),
         "N\tN\t101*1" + std::string(101, '\t'), too_many,
         "map.txt: 102 entries (one per TAB after the line-names flag), at most 100"},
        {"empty data file", "", "N\tN\t1", no_fit, "data.txt: the file is empty"},
        {"empty data file, no markers", "", "N\tN", no_fit, "data.txt: the file is empty"},
        {"header announced, empty data file", "", "Y\tY", no_fit, "data.txt: the file is empty"},
        {"data file of blank lines only", "\n \t\n", "N\tN", no_fit, "data.txt: the file is empty"},
        // No mapping fits a file laid out like these: that is the detail.
        {"comma-separated data file", "a,b,c\n1,2,3\n", "Y\tN\t1\t2", no_fit,
         "data.txt, line 1: the first line has no TAB, but commas: the file seems to be saved "
         "with commas between the columns (a CSV export); save it as tab-delimited text (in a "
         "spreadsheet: Save As, file type \"Text (tab-delimited)\")"},
        {"semicolon-separated data file", "a;b;c\n1,5;2;3\n", "Y\tN\t1\t2", no_fit,
         "data.txt, line 1: the first line has no TAB, but semicolons: the file seems to be "
         "saved with semicolons between the columns (a CSV export); save it as tab-delimited "
         "text (in a spreadsheet: Save As, file type \"Text (tab-delimited)\")"},
        {"comma-separated data file, a mapping that fits", "a,b,c\n1,2,3\n", "Y\tN\t1", "",
         "data.txt, line 1: the first line has no TAB, but commas: the file seems to be saved "
         "with commas between the columns (a CSV export); save it as tab-delimited text (in a "
         "spreadsheet: Save As, file type \"Text (tab-delimited)\")"},
        {"every line ends with a TAB", "a\tb\t\r\n1\t2\t\r\n\n", "Y\tN\t1\t2", "",
         "data.txt: every line ends with a TAB, which makes an empty last column; remove the TAB "
         "at the end of the lines (save the file again without the empty column)"},
    };
    // Every refusal exits with exit_input_error, whatever its console text.
    for (const auto& c : cases) {
        const Outcome o = map_files(c.data, c.map);
        EXPECT_EQ(o.status, exit_input_error) << c.what;
        EXPECT_EQ(o.console, c.console) << c.what;
        EXPECT_EQ(o.error, "varandel: " + c.error) << c.what;
    }
}

// A file that loads returns its exact bytes. A missing file is cannot_open and a directory is
// cannot_read. Each message names the file's role and path and ends with the system error text.
TEST(LoadFile, FilesThatCannotBeReadAreErrors) {
    TempDir dir;
    const std::string map = dir.write("map.txt", "Y\tN\t1");
    const InputResult<std::string> loaded = load_file(map, "mapping file");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.value(), "Y\tN\t1");
    struct Case {
        std::string path, role;
        InputError::Kind kind;
        std::string error;
    } cases[] = {
        {dir.path("none.txt"), "data file", InputError::Kind::cannot_open,
         "varandel: cannot open data file '" + dir.path("none.txt") +
             "': No such file or directory"},
        {dir.path("none.txt"), "mapping file", InputError::Kind::cannot_open,
         "varandel: cannot open mapping file '" + dir.path("none.txt") +
             "': No such file or directory"},
        {dir.path(""), "data file", InputError::Kind::cannot_read,
         "varandel: cannot read data file '" + dir.path("") + "': Is a directory"},
    };
    for (const auto& c : cases) {
        const InputResult<std::string> r = load_file(c.path, c.role);
        ASSERT_FALSE(r.ok()) << c.error;
        EXPECT_EQ(r.error().kind, c.kind) << c.error;
        EXPECT_EQ(r.error().file, c.path);
        EXPECT_EQ(input_error_message(r.error()), c.error);
        // Load errors carry no console lines, only the standard-error message.
        EXPECT_TRUE(r.error().console_lines.empty());
    }
}

// The loader's own refusals, made while it reads: a NUL byte at its line, as soon as its block is
// read; and a file beyond the memory bound, by what the line being read then is.
TEST(LoadFile, RefusesWhileReading) {
    // The cases below use the two read bounds that LoadRules sets. text_only refuses a NUL byte at
    // the line it is on. max_bytes refuses a file once it reaches the line that crosses the bound.
    TempDir dir;
    // The length 12 is passed so that the NUL inside the literal is kept and not taken as the
    // string's end.
    const std::string nul_text("a\tb\n1\t2\n3\0\t4\n", 12);
    const std::string nul = dir.write("nul.txt", nul_text);
    const std::string long_line = dir.write("long.txt", "a\tb\n" + std::string(3000000, '1'));
    const std::string many_lines = dir.write("many.txt", std::string(3000000, '\n'));
    struct Case {
        std::string path;
        LoadRules rules;
        std::string error;
    } cases[] = {
        {nul,
         {.text_only = true},
         "varandel: " + nul +
             ", line 3: a NUL byte: this is not a plain text file (a binary "
             "file, or text saved as UTF-16 \"Unicode text\"); save the data as "
             "TAB-separated plain text"},
        {"/dev/zero",
         {.text_only = true, .max_bytes = 1 << 20},
         "varandel: /dev/zero, line 1: a NUL byte: this is not a plain text file (a binary file, "
         "or text saved as UTF-16 \"Unicode text\"); save the data as TAB-separated plain text"},
        {long_line,
         {.max_bytes = 2 << 20},
         "varandel: " + long_line +
             ", line 2: a line of more than 2 MiB: longer than this machine's memory can hold"},
        {many_lines,
         {.max_bytes = 2 << 20},
         "varandel: " + many_lines +
             ", line 2097153: the file holds more than 2 MiB: more than this machine's memory can "
             "hold"},
    };
    // These refusals come from load_file itself, before any data reader runs.
    for (const Case& c : cases) {
        const InputResult<std::string> r = load_file(c.path, "data file", c.rules);
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(input_error_message(r.error()), c.error);
    }
    // Without the text rule a NUL is left to the readers; within the bound a file is read whole.
    const InputResult<std::string> whole = load_file(nul, "data file", {.max_bytes = 1 << 18});
    // The 12-byte file is far below 1 << 18 bytes. Without text_only it is returned whole, NUL
    // included.
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole.value(), nul_text);
}
