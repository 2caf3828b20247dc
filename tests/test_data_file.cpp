/*
 * Checks the reading of a TAB-separated data file in two steps. map_tma_data_file first derives a
 * DataMapping (marker count n, line count, column count) from the data text and a map text.
 * read_tma_data_file then fills a HEADER table of n names and a RAWDATA table of lines by n
 * values. As the cases use it, the map text gives a Y/N flag for a header line, then a Y/N flag
 * for a first column of line names, then the marker columns in storage order, counted after any
 * names column. Faults come back as an InputError, which input_error_message turns into the text
 * the tests compare.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/input_error_stop.h"
#include "console/run_stop.h"
#include "io/map_tma_data_file.h"
#include "io/read_tma_data_file.h"

using namespace varandel;

namespace {

// Everything one read produces; the tables are copied out only when reading succeeds.
struct Outcome {
    std::string path = "data.txt"; // the data file's name in messages
    int status = 0;
    std::string error;
    std::optional<InputError> fault;
    std::vector<std::string> header;
    std::vector<float> raw; // column-major, as RAWDATA stores it
    DataMapping mapping;
    std::vector<std::string> names;     // full names
    std::vector<std::int64_t> left_out; // line numbers
};

// Maps and reads the two texts as the job does, with tables of the mapping's sizes.
Outcome read_files(const std::string& data, const std::string& map,
                   MissingValues missing = MissingValues::refuse) {
    Outcome o;
    // A failed mapping is reported through the EXPECT and leaves o at its defaults.
    const InputResult<DataMapping> mapped = map_tma_data_file(data, o.path, map, "map.txt");
    EXPECT_TRUE(mapped.ok()) << map;
    if (!mapped.ok()) return o;
    o.mapping = mapped.value();
    Table<std::string> HEADER("HEADER", o.mapping.n);
    // Both tables are sized from the mapping before reading; -99 fills any cell the reader leaves
    // unwritten.
    Table<float> RAWDATA("RAWDATA", o.mapping.lines, o.mapping.n, -99.0f);
    const InputResult<DataFileRead> read =
        read_tma_data_file(data, o.path, o.mapping, missing, HEADER, RAWDATA);
    if (!read.ok()) {
        o.fault = read.error();
        o.status = exit_input_error;
        o.error = input_error_message(*o.fault);
        // Read errors carry no console lines, so the whole message comes from input_error_message.
        EXPECT_TRUE(o.fault->console_lines.empty());
        return o;
    }
    o.header.assign(HEADER.data(), HEADER.data() + HEADER.size());
    // Only the first read.value().lines rows of each column are copied. With skip, left-out lines
    // bring this below mapping.lines, and the kept values start at row 1.
    for (std::int32_t k = 1; k <= o.mapping.n; ++k)
        for (std::int32_t i = 1; i <= read.value().lines; ++i) o.raw.push_back(RAWDATA(i, k));
    o.names = read.value().names;
    o.left_out = read.value().left_out;
    return o;
}

std::vector<std::uint32_t> bits(const std::vector<float>& values) {
    std::vector<std::uint32_t> out(values.size());
    // memcpy gets a pointer only for a non-empty vector, since an empty vector's data() may be
    // null. Bit patterns tell -0.0 from 0.0, which == does not.
    if (!values.empty()) std::memcpy(out.data(), values.data(), values.size() * sizeof(float));
    return out;
}

std::string name(const char* text) {
    // Pads to 10 characters with blanks and cuts at 10, as HEADER stores names: name("CD3
    // density") gives 'CD3 densit'.
    return (text + std::string(10, ' ')).substr(0, 10);
}

// A header line whose first column, id, holds the line names, then markers A and B over two data
// lines.
const std::string id_a_b = "id\tA\tB\ns1\t1.5\t2.5\ns2\t3\t4\n";

} // namespace

TEST(DataFile, ReadsNamesAndMarkerValues) {
    const std::string blanks(10, ' ');
    // raw lists values column by column in map order: "Y\tY\t2\t1" on id_a_b gives B's 2.5, 4 and
    // then A's 1.5, 3. Without line names ("Y\tN\t3\t2"), the same columns are numbered 3 and 2.
    struct Case {
        const char* what;
        std::string data, map;
        std::vector<std::string> header;
        std::vector<float> raw;
    } cases[] = {
        {"id/A/B with line names",
         id_a_b,
         "Y\tY\t2\t1",
         {name("B"), name("A")},
         {2.5f, 4, 1.5f, 3}},
        {"id/A/B without line names",
         id_a_b,
         "Y\tN\t3\t2",
         {name("B"), name("A")},
         {2.5f, 4, 1.5f, 3}},
        {"CRLF line ends",
         "id\tA\tB\r\ns1\t1.5\t2.5\r\ns2\t3\t4\r\n",
         "Y\tY\t2\t1",
         {name("B"), name("A")},
         {2.5f, 4, 1.5f, 3}},
        {"no header line: blanks, first line is data",
         "1\t2\n3\t4\n",
         "N\tN\t2\t1",
         {blanks, blanks},
         {2, 4, 1, 3}},
        {"a column named twice", id_a_b, "Y\tY\t1\t1", {name("A"), name("A")}, {1.5f, 3, 1.5f, 3}},
        {"only a header line", "id\tA\tB\n", "Y\tY\t2", {name("B")}, {}},
        {"names cut to 10 characters", "averylongname\tB\n1\t2\n", "Y\tN\t1", {"averylongn"}, {1}},
        {"quoted names",
         "'cell count'\t\"it's\"\t'a''b'\n1\t2\t3\n",
         "Y\tN\t1\t2\t3",
         {name("cell count"), name("it's"), name("a'b")},
         {1, 2, 3}},
        {"header cells are whole names: blanks, commas and slashes kept",
         "CD3 density,x\t\tCK5/6\n1\t2\t3\n",
         "Y\tN\t1\t2\t3",
         {name("CD3 densit"), blanks, name("CK5/6")},
         {1, 2, 3}},
        {"blank lines at the end are no lines",
         "A\tB\n1\t2\n3\t4\n\n \t\r\n\n",
         "Y\tN\t2",
         {name("B")},
         {2, 4}},
        {"empty cells beyond the last column are nothing",
         "A\tB\n1\t2\t\n3\t4\n",
         "Y\tN\t2",
         {name("B")},
         {2, 4}},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "A\tB\n1\t2\n",
         "Y\tN\t1",
         {name("A")},
         {1}},
        {"full-text conversion",
         "0.123456789\t1.23456E-05\t-1.5D2\n",
         "N\tN\t1\t2\t3",
         {blanks, blanks, blanks},
         {0.123456789f, 1.23456E-05f, -150.0f}},
        {"denormal, underflow and signed zero",
         "1e-40\t1e-50\t-0\n",
         "N\tN\t1\t2\t3",
         {blanks, blanks, blanks},
         {1e-40f, 0.0f, -0.0f}},
        {"quoted number", "'2.5'\t\" 7 \"\n", "N\tN\t1\t2", {blanks, blanks}, {2.5f, 7}},
        {"a repeat of one", "1\t2\n1*7\t8\n", "N\tN\t1\t2", {blanks, blanks}, {1, 7, 2, 8}},
        {"line names and unmapped columns may hold anything",
         "x y/z\tabc\t5\ny\t,,\t6\nz\tcell count/2 'a\t7\n",
         "N\tY\t2",
         {blanks},
         {5, 6, 7}},
        {"a slash at the end of a line", "1\t2/\n", "N\tN\t2", {blanks}, {2}},
        {"a trailing comma", "1\t2,\n", "N\tN\t2", {blanks}, {2}},
    };
    // Among the cases: a doubled quote inside single quotes is one quote, a D exponent reads like
    // E (-1.5D2 is -150), 1e-40 stays a denormal while 1e-50 becomes 0, and a repeat count of 1
    // gives its value.
    for (const auto& c : cases) {
        const Outcome o = read_files(c.data, c.map);
        ASSERT_EQ(o.status, 0) << c.what << ": " << o.error;
        EXPECT_EQ(o.header, c.header) << c.what;
        EXPECT_EQ(bits(o.raw), bits(c.raw)) << c.what;
    }
}

TEST(DataFile, ValuesAreConvertedFromTheirFullText) {
    // The literal 10-character cut would give 0.12345678 and 1.23456.
    const Outcome o = read_files("0.123456789\t1.23456E-05\n", "N\tN\t1\t2");
    ASSERT_EQ(o.status, 0) << o.error;
    // Compared with the cut values, so the check fails only if the cut is applied.
    EXPECT_NE(o.raw[0], 0.12345678f);
    EXPECT_NE(o.raw[1], 1.23456f);
}

TEST(DataFile, BadLinesStopTheRun) {
    const std::string hint = " expected (one per TAB-separated column of the first line); "
                             "separate the cells of a line by single TABs (two TABs in a row make "
                             "an empty cell)";
    const std::string fill =
        "; fill it in, or give --missing skip to leave out the lines with missing values";
    const std::string not_accepted = " (not-a-number and infinity values are not accepted)";
    // Column numbers count every TAB-separated column of the file, the names column included. The
    // column's header name follows in quotes only when the file has a header line.
    struct Case {
        const char* what;
        std::string data, map;
        std::string error; // after "varandel: <data file>, "
    } cases[] = {
        {"empty marker cell between two TABs", "A\tB\tC\n1\t\t3\n", "Y\tN\t2",
         "line 2, column 2 \"B\": an empty cell where a number is expected" + fill},
        {"decimal comma", "A\tB\n1,5\t2\n", "Y\tN\t1",
         "line 2, column 1 \"A\": '1,5' holds 2 values separated by a comma; write decimal "
         "numbers with a decimal point (1.5, not 1,5)"},
        {"decimal comma without the leading zero", "1\t,5\n", "N\tN\t2",
         "line 1, column 2: ',5' holds 2 values separated by a comma; write decimal numbers with "
         "a decimal point (1.5, not 1,5)"},
        {"blank inside a number", "A\tB\n1 234\t2\n", "Y\tN\t1",
         "line 2, column 1 \"A\": '1 234' holds 2 values separated by a blank; write one number "
         "per cell, without blanks inside"},
        {"repeat of more than one", "1\t3*7\n", "N\tN\t2",
         "line 1, column 2: '3*7' stands for 3 values (a repeat count), but a cell holds one; "
         "write the value into each cell"},
        {"slash followed by text", "A\tB\n1/2\t2\n", "Y\tN\t1",
         "line 2, column 1 \"A\": '1/2': a slash ends the values of a line, so the text after it "
         "would be dropped; write one number per cell"},
        {"slash followed by text in a later cell", "1/\t2\n", "N\tN\t1",
         "line 1, column 1: '1/': a slash ends the values of a line, so the text after it would "
         "be dropped; write one number per cell"},
        {"short line: nothing taken from the next", "A\tB\tC\n1\t2\t3\n4\t5\n6\t7\t8\n", "Y\tN\t1",
         "line 3: 2 cells found, 3" + hint},
        {"values separated by blanks", "A\tB\tC\n1 2 3\n", "Y\tN\t1",
         "line 2: 1 cell found, 3 expected (one per TAB-separated column of the first line); "
         "'1 2 3' holds 3 values, but a cell holds one; separate the cells of a line by single "
         "TABs (two TABs in a row make an empty cell)"},
        {"long line", "A\tB\n1\t2\t3\n", "Y\tN\t1", "line 2: 3 cells found, 2" + hint},
        {"two TABs in a row", "A\tB\n1\t\t2\n", "Y\tN\t1", "line 2: 3 cells found, 2" + hint},
        {"blank line within, no header", "1\t2\n \r\n3\t4\n", "N\tN\t1",
         "line 2: a blank line among the data lines; remove it (blank lines are left alone only "
         "at the end of the file)"},
        {"a lone comma", "A\tB\n1\t,\n", "Y\tN\t2",
         "line 2, column 2 \"B\": ',' holds no value" + fill},
        {"empty marker value on the first line", ",\t2\n", "N\tN\t1",
         "line 1, column 1: ',' holds no value" + fill},
        {"empty marker value by repeat", "s1\t1*\n", "N\tY\t1",
         "line 1, column 2: '1*' holds no value" + fill},
        {"NA", "A\tB\n1\tNA\n", "Y\tN\t2",
         "line 2, column 2 \"B\": 'NA' marks a missing value" + fill},
        {"n.d. in quotes", "A\tB\n1\t'N.D.'\n", "Y\tN\t2",
         "line 2, column 2 \"B\": ''N.D.'' marks a missing value" + fill},
        {"NaN", "A\tB\n1\tNaN\n", "Y\tN\t2",
         "line 2, column 2 \"B\": 'NaN' marks a missing value" + fill},
        {"not a number", "A\tB\n1\tabc\n", "Y\tN\t2",
         "line 2, column 2 \"B\": 'abc' is not a number"},
        {"name in a marker column", "s1\t1\n", "N\tN\t1", "line 1, column 1: 's1' is not a number"},
        {"quoted decimal comma", "\"1,5\"\t2\n", "N\tN\t1",
         "line 1, column 1: \"1,5\" is not a number"},
        {"inf", "1\t-inf\n", "N\tN\t2", "line 1, column 2: '-inf' is not a number" + not_accepted},
        {"beyond single precision", "1\t1e40\n", "N\tY\t1",
         "line 1, column 2: '1e40' is outside the single-precision range"},
        {"quote not closed", "1\t'2\n", "N\tN\t2",
         "line 1, column 2: a quote that is not closed on its line: '2"},
        {"text after a closing quote", "'1'5\t2\n", "N\tN\t1",
         "line 1, column 1: characters after the closing quote: '1'5"},
        {"repeat count 0", "1\t0*2\n", "N\tN\t2", "line 1, column 2: a repeat count of 0: 0*2"},
    };
    // Every case must stop with exit_input_error and the exact message text.
    for (const auto& c : cases) {
        const Outcome o = read_files(c.data, c.map);
        EXPECT_EQ(o.status, exit_input_error) << c.what;
        EXPECT_EQ(o.error, "varandel: " + o.path + ", " + c.error) << c.what;
    }
}

TEST(DataFile, LongValuesAreShortenedInMessages) {
    const std::string word(100, 'x');
    // The cell shows only its first 60 characters, and "..." follows the closing quote.
    const Outcome o = read_files(word + "\n", "N\tN\t1");
    EXPECT_EQ(o.error, "varandel: " + o.path + ", line 1, column 1: '" + std::string(60, 'x') +
                           "'... is not a number");
}

TEST(DataFile, LinesOfAnyLength) {
    // 3000 columns: far beyond any fixed line buffer.
    std::string header, line;
    // Header names m1 to m3000 and data cells 1.25 to 3000.25, all TAB-separated; 3000.25 is exact
    // in float.
    for (int j = 1; j <= 3000; ++j) {
        if (j > 1) header.append(1, '\t'), line.append(1, '\t');
        header.append(1, 'm').append(std::to_string(j));
        line.append(std::to_string(j)).append(".25");
    }
    // The two data lines are identical, and the map keeps columns 3000 and 1 in that order, so raw
    // holds 3000.25 twice and then 1.25 twice.
    const Outcome o = read_files(header + "\n" + line + "\n" + line + "\n", "Y\tN\t3000\t1");
    ASSERT_EQ(o.status, 0) << o.error;
    EXPECT_EQ(o.mapping.columns, 3000);
    EXPECT_EQ(o.header, (std::vector<std::string>{name("m3000"), name("m1")}));
    EXPECT_EQ(o.raw, (std::vector<float>{3000.25f, 3000.25f, 1.25f, 1.25f}));
}

TEST(DataFile, ErrorsHoldWhereAndWhat) {
    struct Case {
        const char* what;
        std::string data, map;
        std::int64_t line;
        bool header_line;
        std::int32_t column;
        std::string cell;
    } cases[] = {
        {"the column's name", "id\tCD3 density\ns1\tn.d.x\n", "Y\tY\t1", 2, false, 2, "n.d.x"},
        {"count on a data line", "A\tB\n1\t2\t3\n", "Y\tN\t1", 2, false, 0, ""},
        {"text in a marker column, line names counted", "s1\tA\ns2\tn.d.\n", "Y\tY\t1", 2, false, 2,
         "n.d."},
        {"quoted number out of range", "'1e40'\n", "N\tN\t1", 1, false, 1, "1e40"},
        {"NUL byte", std::string("A\tB\n1\t\0\n", 8), "Y\tN\t1", 2, false, 0, ""},
    };
    // A fault may come from the mapping or from the read. The read reports data.txt, so its file
    // is set to d.txt before the common checks. The NUL case builds its string with an explicit
    // length of 8 so the zero byte stays in the text.
    for (const auto& c : cases) {
        InputError e;
        if (const InputResult<DataMapping> m = map_tma_data_file(c.data, "d.txt", c.map, "m.txt");
            !m.ok()) {
            e = m.error();
        } else {
            const Outcome o = read_files(c.data, c.map);
            ASSERT_TRUE(o.fault.has_value()) << c.what;
            e = *o.fault;
            e.file = "d.txt";
        }
        // Whole-line faults carry column 0 and an empty cell. Cell faults carry the cell text
        // without its quotes, as the quoted 1e40 case shows.
        EXPECT_EQ(e.kind, InputError::Kind::content) << c.what;
        EXPECT_EQ(e.file, "d.txt") << c.what;
        EXPECT_EQ(e.line, c.line) << c.what;
        EXPECT_EQ(e.header_line, c.header_line) << c.what;
        EXPECT_EQ(e.column, c.column) << c.what;
        EXPECT_EQ(e.cell, c.cell) << c.what;
        EXPECT_FALSE(e.reason.empty()) << c.what;
    }
}

TEST(DataFile, HeaderCellsAreWholeNamesKeptInFull) {
    // A blank, a slash and a long name: each cell one name, never a shift of the names.
    const std::string data = "sample\tCD3 density\tCD8\tCK5/6\tCD3+ cells/mm2\n"
                             "s1\t1\t2\t3\t4\ns2\t5\t6\t7\t8\n";
    // Line names are in column 1 and the four following columns are markers. names keep the full
    // cell text while HEADER keeps its first 10 characters, so 'CD3+ cells/mm2' becomes 'CD3+
    // cells'.
    const Outcome plain = read_files(data, "Y\tY\t1\t2\t3\t4");
    ASSERT_EQ(plain.status, 0) << plain.error;
    EXPECT_EQ(plain.names,
              (std::vector<std::string>{"CD3 density", "CD8", "CK5/6", "CD3+ cells/mm2"}));
    EXPECT_EQ(plain.header, (std::vector<std::string>{name("CD3 densit"), name("CD8"),
                                                      name("CK5/6"), name("CD3+ cells")}));
    EXPECT_EQ(plain.raw, (std::vector<float>{1, 5, 2, 6, 3, 7, 4, 8}));

    // The same names in quotes, with blanks around the cells: the same reading.
    const Outcome quoted = read_files("sample\t\"CD3 density\"\t 'CD8' \t\"CK5/6\"\t'CD3+ "
                                      "cells/mm2'\ns1\t1\t2\t3\t4\ns2\t5\t6\t7\t8\n",
                                      "Y\tY\t1\t2\t3\t4");
    ASSERT_EQ(quoted.status, 0) << quoted.error;
    EXPECT_EQ(quoted.names, plain.names);
    EXPECT_EQ(quoted.header, plain.header);
    EXPECT_EQ(bits(quoted.raw), bits(plain.raw));

    // Without a header line the full names are empty strings, whereas HEADER holds blanks.
    const Outcome no_header = read_files("1\t2\n3\t4\n", "N\tN\t2\t1");
    EXPECT_EQ(no_header.names, (std::vector<std::string>{"", ""}));
}

TEST(DataFile, MissingValuesLeaveTheirLinesOut) {
    // Column C is no marker: its empty cell and its NA leave no line out.
    const std::string data = "id\tA\tB\tC\n"
                             "s1\t1\t2\t\n"    // kept
                             "s2\tNA\t3\t4\n"  // left out: NA
                             "s3\t5\t\t6\n"    // left out: empty cell
                             "s4\t7\t8\tNA\n"  // kept
                             "s5\tn/a\t-\t.\n" // left out
                             "s6\t.\t9\t1\n"   // left out
                             "s7\t9\t10\t1\n"; // kept
    const Outcome skip = read_files(data, "Y\tY\t1\t2", MissingValues::skip);
    ASSERT_EQ(skip.status, 0) << skip.error;
    EXPECT_EQ(skip.left_out, (std::vector<std::int64_t>{3, 4, 6, 7}));
    // The kept lines s1, s4 and s7 give A = 1, 7, 9 and B = 2, 8, 10, stored column by column.
    EXPECT_EQ(skip.raw, (std::vector<float>{1, 7, 9, 2, 8, 10}));

    // A value that is neither a number nor missing is refused on a line left out as well.
    const Outcome typo = read_files("A\tB\nNA\t1x\n1\t2\n", "Y\tN\t1\t2", MissingValues::skip);
    EXPECT_EQ(typo.error, "varandel: data.txt, line 2, column 2 \"B\": '1x' is not a number");
}
