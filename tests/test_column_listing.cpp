// varandel --columns DATA, run through the built program: the listing of a spreadsheet export
// and the mapping line it ends with, which a job then reads by names.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

using varandel::testing::read_file;
using varandel::testing::run_varandel;
using varandel::testing::TempDir;

namespace {

// An export with line names, a quoted name with a blank, a duplicate name, a missing value and
// Windows line ends.
const std::string export_text = "sample\t\"CD3 density\"\tKi-67 (%)\tCD8\tnote\tCD8\r\n"
                                "core 1\t12.5\t3\t7\tok\t1\r\n"
                                "core 2\t9\tNA\t8\t\t2\r\n"
                                "core 3\t4\t5\t2\tre-cut\t3\r\n"
                                "core 4\t7\t1\t9\tok\t4\r\n";

} // namespace

TEST(ColumnListing, ListsColumnsAndAMappingLineThatAJobReads) {
    TempDir dir;
    dir.write("export.txt", export_text);
    const auto listing = run_varandel({"--columns", "export.txt"}, dir.path());
    EXPECT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(listing.err, "");
    EXPECT_EQ(listing.out,
              "export.txt: 4 data lines below a header line, line names in the first column "
              "(\"sample\"), 5 value columns\n"
              "\n"
              "column  name         first values\n"
              "     1  CD3 density  12.5, 9, 4, 7\n"
              "     2  Ki-67 (%)    3, NA, 5, 1\n"
              "     3  CD8          7, 8, 2, 9\n"
              "     4  note         ok, (empty), re-cut, ok\n"
              "     5  CD8          1, 2, 3, 4\n"
              "\n"
              "A mapping line for every value column (header flag, line-names flag, then the "
              "markers by name or number).\n"
              "Keep the markers of the analysis, reference markers first, and save the line as "
              "the mapping file:\n"
              "Y\tY\tCD3 density\tKi-67 (%)\t3\tnote\t5\n");

    // The user keeps three markers of that line (the duplicate by its number) and runs the job;
    // it reads the columns the numbers name.
    dir.write("names.txt", "Y\tY\tCD3 density\t5\tCD8\n");
    dir.write("numbers.txt", "Y\tY\t1\t5\t3\n");
    const auto by_names = run_varandel(
        {"export.txt", "names.txt", "a.txt", "a.log", "10", "1", "1", "1"}, dir.path());
    const auto by_numbers = run_varandel(
        {"export.txt", "numbers.txt", "b.txt", "b.log", "10", "1", "1", "1"}, dir.path());
    EXPECT_EQ(by_names.status, 1) << by_names.err; // CD8 names two columns
    EXPECT_NE(by_names.err.find("'CD8' names 2 value columns (3 and 5)"), std::string::npos)
        << by_names.err;
    dir.write("names.txt", "Y\tY\tCD3 density\t5\t\"Ki-67 (%)\"\n");
    dir.write("numbers.txt", "Y\tY\t1\t5\t2\n");
    const auto again = run_varandel(
        {"export.txt", "names.txt", "a.txt", "a.log", "10", "1", "1", "1", "--missing", "skip"},
        dir.path());
    const auto numbered = run_varandel(
        {"export.txt", "numbers.txt", "b.txt", "b.log", "10", "1", "1", "1", "--missing", "skip"},
        dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(numbered.status, 0) << numbered.err;
    EXPECT_EQ(read_file(dir.file("a.txt")), read_file(dir.file("b.txt")));
}

TEST(ColumnListing, AFileWithoutHeaderOrLineNamesAndAMissingFile) {
    TempDir dir;
    dir.write("plain.txt", "1\t2.5\n3\t4\n");
    const auto plain = run_varandel({"--columns=plain.txt"}, dir.path());
    EXPECT_EQ(plain.out, "plain.txt: 2 data lines, no header line, 2 value columns\n"
                         "\n"
                         "column  name  first values\n"
                         "     1  -     1, 3\n"
                         "     2  -     2.5, 4\n"
                         "\n"
                         "A mapping line for every value column (header flag, line-names flag, "
                         "then the markers by name or number).\n"
                         "Keep the markers of the analysis, reference markers first, and save "
                         "the line as the mapping file:\n"
                         "N\tN\t1\t2\n");
    const auto missing = run_varandel({"--columns", "nowhere.txt"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "varandel: cannot open data file 'nowhere.txt': No such file or directory\n");
}
