// Hostile and unusual input, run through the built program: for each input the exact console
// lines, standard-error message, exit status and log (time stamps masked), and which files the
// job leaves behind (never a result file after a failure, never a temporary file).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "expected_log.h"
#include "job_case.h"
#include "outputs/checkpoint.h"
#include "outputs/content_hash.h"
#include "outputs/safe_file_writer.h"
#include "test_support.h"

using varandel::testing::check_job_case;
using varandel::testing::clean_data;
using varandel::testing::clean_map;
using varandel::testing::clean_result;
using varandel::testing::full_log;
using varandel::testing::LogCounts;
using varandel::testing::masked_summary;
using varandel::testing::resumed_texts;
using varandel::testing::ResumedTexts;
using varandel::testing::TempDir;
using Case = varandel::testing::JobCase;

namespace {

// What the log echoes of the clean job.
LogCounts clean_counts() {
    // The clean job's arguments are maxc 10, nref 2, z 2 and threads 1, and its mapping has five
    // markers. So n is 5, nref and z are 2, and there are 10 combinations. The names are the five
    // header names of clean_data in column order.
    LogCounts c;
    c.rows = 6;
    c.columns = c.factors = c.n = 5;
    c.nref = c.z = 2;
    c.ncomb = 10;
    c.names = {"A", "B", "C", "D", "E"};
    return c;
}
// Built once, at static initialisation. Cases that expect the unchanged job compare against it,
// and a case that differs in one path copies it and edits that line.
const std::string clean_log = full_log(clean_counts());

// Every LF becomes CR LF. This is only used on LF-only texts, since a text that already had CR LF
// would get a second CR.
std::string with_cr_lf(const std::string& text) {
    return std::regex_replace(text, std::regex("\n"), "\r\n");
}

// `where` is the one-based line of the file, and may be followed by a column, as in "4, column 2
// \"B\"". The result is the exact standard-error line for a fault in data.txt.
std::string data_error(const std::string& where, const std::string& what) {
    return "varandel: data.txt, line " + where + ": " + what + "\n";
}

// Each case replaces or adds to the clean job's files.
bool check(const Case& c) {
    // A case's own files replace the entries with the same name or are added to them. The return
    // value is false when a case could not run as asked, which the user-switch tests turn into a
    // skip.
    return check_job_case(c, {{"data.txt", clean_data}, {"map.txt", clean_map}});
}

// This uses the throwing overload of create_directory, so a failure to make the directory aborts
// the case instead of letting it run against a missing directory.
void make_dir(const TempDir& dir, const std::string& name) {
    std::filesystem::create_directory(dir.file(name));
}

// "M1", "M2", ... (appended piecewise: GCC 12 misreports "literal" + std::string as -Wrestrict).
std::string column_name(int j) {
    // For example, j = 3 gives "M3".
    return std::string("M").append(std::to_string(j));
}

// This gives the tab-separated names M1 to M<columns> with one line feed at the end. For example,
// header_of(3) is "M1\tM2\tM3\n".
std::string header_of(int columns) {
    std::string line;
    for (int j = 1; j <= columns; ++j)
        line.append(column_name(j)).append(j < columns ? "\t" : "\n");
    return line;
}

// The line starts with the header flag Y and the line-names flag N, then has one entry per marker
// naming value columns 1 to `entries` in order. For example, mapping_of(2) is "Y\tN\t1\t2\n".
std::string mapping_of(int entries) {
    std::string line = "Y\tN";
    for (int j = 1; j <= entries; ++j) line.append("\t").append(std::to_string(j));
    return line + "\n";
}

// 101 columns of 3 data lines, no column uniform and no two correlations equal.
std::string wide_data() {
    // The header of M1 to M101 plus three data lines make the four rows the log reports for this
    // data.
    std::string data = header_of(101);
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 101; ++j) {
            // The three rows follow different formulas, so columns differ. For column 10 the
            // values are 11, then 100 % 101 + 2 = 102, then 1000 % 103 + 3 = 76. Every value is at
            // least 2.
            const int v = i == 1 ? j + 1 : i == 2 ? j * j % 101 + 2 : j * j * j % 103 + 3;
            data += std::to_string(v) + (j < 101 ? "\t" : "\n");
        }
    }
    return data;
}

// The clean data with marker j's values times 2^exponents[j], written with the digits that
// read back as exactly that single-precision value.
std::string scaled_data(const std::vector<int>& exponents) {
    // The header line is copied unchanged, and only the data lines are scaled.
    std::istringstream in(clean_data);
    std::string line, out;
    std::getline(in, line);
    out = line + "\n";
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        // `exponents` needs one entry per field, because j indexes it directly.
        for (std::size_t j = 0; std::getline(fields, field, '\t'); ++j) {
            // ldexp multiplies by a power of two. The float's digits stay the same and only its
            // exponent moves, so the values keep their ratios exactly while the result stays in
            // range. For example, 1.5 with exponent 100 becomes about 1.90e30, and a 0 stays 0.
            const float v = std::ldexp(std::stof(field), exponents[j]);
            char text[32];
            // Nine significant digits are enough for any single-precision value to read back as
            // the same float. The text therefore carries exactly the scaled value and no rounding
            // of its own.
            std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
            out.append(j > 0 ? "\t" : "").append(text);
        }
        out += "\n";
    }
    return out;
}

} // namespace

// Each case here names a path that is missing, is a directory, or coincides with another path of
// the same job. The expected messages pin down which file the program names and why.
TEST(BadInput, FilesThatCannotBeUsed) {
    // This creates "sub" beforehand, so that a path given as "sub" reaches a directory instead of
    // a missing file.
    const auto with_dir = [](const TempDir& d) { make_dir(d, "sub"); };
    // The argument order is data, mapping, result and log, then maxc 10, nref 2, z 2 and threads
    // 1. Only the four paths change between cases.
    const auto job = [](const std::string& data, const std::string& map, const std::string& result,
                        const std::string& log) {
        return std::vector<std::string>{data, map, result, log, "10", "2", "2", "1"};
    };
    const Case cases[] = {
        Case("missing data file")
            .run(job("none.txt", "map.txt", "result.txt", "job.log"))
            .exits(2)
            .prints(" input file not found\n programm cancled\n")
            .reports("varandel: data file 'none.txt' not found\n")
            .no_log(),
        Case("missing mapping file")
            .run(job("data.txt", "none.txt", "result.txt", "job.log"))
            .exits(2)
            .prints(" mapping file not found\n programm cancled\n")
            .reports("varandel: mapping file 'none.txt' not found\n")
            .no_log(),
        Case("data file is a directory")
            .run(job("sub", "map.txt", "result.txt", "job.log"))
            .before(with_dir)
            .reports("varandel: cannot read data file 'sub': Is a directory\n"),
        Case("mapping file is a directory")
            .run(job("data.txt", "sub", "result.txt", "job.log"))
            .before(with_dir)
            .reports("varandel: cannot read mapping file 'sub': Is a directory\n"),
        Case("result path in a missing directory")
            .run(job("data.txt", "map.txt", "none/result.txt", "job.log"))
            .reports("varandel: cannot write result file 'none/result.txt': No such file or "
                     "directory\n"),
        Case("result path is a directory")
            .run(job("data.txt", "map.txt", "sub", "job.log"))
            .before(with_dir)
            .reports("varandel: cannot write result file 'sub': Is a directory\n"),
        // Refused with the command line, before anything is written.
        Case("result path is the data file")
            .run(job("data.txt", "map.txt", "data.txt", "job.log"))
            .exits(2)
            .prints(" The result file would overwrite the input file\n programm cancled\n")
            .no_log(),
        Case("log path is the mapping file")
            .run(job("data.txt", "map.txt", "result.txt", "./map.txt"))
            .exits(2)
            .prints(" The log file would overwrite the mapping file\n programm cancled\n")
            .no_log(),
        Case("result path is the log path")
            .run(job("data.txt", "map.txt", "job.log", "job.log"))
            .exits(2)
            .prints(" The result file and the log file are the same file\n programm cancled\n")
            .no_log(),
        Case("log path in a missing directory")
            .run(job("data.txt", "map.txt", "result.txt", "none/job.log"))
            .reports("varandel: cannot create log file 'none/job.log': No such file or directory\n")
            .no_log(),
        Case("log path is a directory")
            .run(job("data.txt", "map.txt", "result.txt", "sub"))
            .before(with_dir)
            .reports("varandel: cannot create log file 'sub': Is a directory\n")
            .no_log(),
    };
    // No case here switches users, so the return value of check is not needed.
    for (const Case& c : cases) check(c);
}

// As root permission bits do not stop reads, so the program then runs as the user nobody.
TEST(BadInput, UnreadableFiles) {
    // This returns a setup step for the given name. The name is captured by value because the step
    // runs later, inside check.
    const auto unreadable = [](const std::string& name) {
        return [name](const TempDir& d) {
            // The temporary directory is opened to everyone so that the user nobody can enter it
            // and create the log and result there. Without this, the run would fail on the
            // directory before it reached the unreadable file.
            std::filesystem::permissions(d.path(), std::filesystem::perms::all);
            // Mode 0 takes every permission bit off the file, so only its owner's or root's rights
            // could open it.
            chmod(d.file(name).c_str(), 0);
        };
    };
    const Case cases[] = {
        Case("unreadable data file")
            .before(unreadable("data.txt"))
            .as_nobody()
            .reports("varandel: cannot open data file 'data.txt': Permission denied\n"),
        Case("unreadable mapping file")
            .before(unreadable("map.txt"))
            .as_nobody()
            .reports("varandel: cannot open mapping file 'map.txt': Permission denied\n"),
    };
    // GTEST_SKIP returns from the test body, so the first case that cannot switch users ends the
    // test and any later case is not run.
    for (const Case& c : cases) {
        if (!check(c)) GTEST_SKIP() << "running as root and cannot switch to the user nobody";
    }
}

// Output paths that are links, long names and what a killed job left behind.
TEST(BadInput, OutputPaths) {
    // create_symlink(to, name) puts the link at `name` pointing to `to`. A relative target is
    // resolved from the link's own directory, which is the job's temporary directory.
    const auto link = [](const std::string& name, const std::string& to) {
        return [name, to](const TempDir& d) { std::filesystem::create_symlink(to, d.file(name)); };
    };
    // At 250 bytes, this name is close to the 255-byte limit that common file systems put on a
    // single name component.
    const std::string long_name(250, 'r');
    // Temporary names are built as "<result>.tmp<pid>.<host>.<8 hex digits>". This host's name is
    // needed to make names the job recognises as its own.
    const std::string host = varandel::SafeFileWriter::this_host();
    const Case cases[] = {
        // Found before the evaluation, not after it.
        Case("result path a dangling link into a missing directory")
            .before(link("result.txt", "none/result.txt"))
            .reports("varandel: cannot write result file 'result.txt': No such file or "
                     "directory\n"),
        Case("result path a dangling link to the log path")
            .before(link("result.txt", "job.log"))
            .exits(2)
            .prints(" The result file and the log file are the same file\n programm cancled\n")
            .no_log(),
        Case("log path a dangling link to the result path")
            .before(link("job.log", "./result.txt"))
            .exits(2)
            .prints(" The result file and the log file are the same file\n programm cancled\n")
            .no_log(),
        Case("result path a dangling link to a missing file")
            .before(link("result.txt", "out.txt"))
            .succeeds(clean_log, clean_result)
            .leaves("out.txt"),
        Case("result file with a name of 250 characters")
            .before([&](const TempDir& d) {
                // The previous result lives under the long name, and result.txt is only a link to
                // it. The new result has to reach the file through that link.
                d.write(long_name, "the previous job's result\n");
                std::filesystem::create_symlink(long_name, d.file("result.txt"));
            })
            .succeeds(clean_log, clean_result),
        // Process 1 always exists: its temporary file is not stale. Another host's process
        // cannot be looked up, and a name without the marks may be the user's own file.
        Case("temporary files a killed job left")
            .file("result.txt.tmp999999999." + host + ".0123abcd", "0.5\t1\t2\n0.2")
            .file("result.txt.tmp999999998." + host + ".89abcdef", "0.5")
            .file("result.txt.tmp1." + host + ".0123abcd", "0.5")
            .file("result.txt.tmp999999999.another-host-x.0123abcd", "0.5")
            .file("result.txt.tmp999999999", "0.5")
            .succeeds(clean_log, clean_result)
            .removes("result.txt.tmp999999999." + host + ".0123abcd")
            .removes("result.txt.tmp999999998." + host + ".89abcdef"),
    };
    // No case here switches users, so a false return is not treated as a skip.
    for (const Case& c : cases) check(c);
}

// Directories where the final rename would fail. As root both would pass (root may), so the
// program runs as the user nobody; the sticky rule itself is tested without a user switch in
// test_safe_file_writer.cpp.
TEST(BadInput, OutputDirectoriesThatRefuseTheRename) {
    // This returns a setup step that gives out/ the requested mode after putting a writable
    // previous result inside it.
    const auto directory = [](mode_t mode) {
        return [mode](const TempDir& d) {
            // The parent directory is opened to everyone so that the user nobody can reach out/
            // and create the job's other files.
            std::filesystem::permissions(d.path(), std::filesystem::perms::all);
            make_dir(d, "out");
            d.write("out/result.txt", "the previous job's result\n");
            // With mode 0666, the user nobody may write to the file itself. The only refusal left
            // is the directory's refusal to let a new file be renamed over it.
            chmod(d.file("out/result.txt").c_str(), 0666);
            // The mode is set last. With 0555, a user other than root could no longer create
            // out/result.txt, so the file has to exist before the directory loses write
            // permission.
            chmod(d.file("out").c_str(), mode);
        };
    };
    // The result path lies inside out/, so the rename that finishes the result happens in the
    // directory whose mode each case sets.
    const auto job = std::vector<std::string>{
        "data.txt", "map.txt", "out/result.txt", "job.log", "10", "2", "2", "1"};
    const Case cases[] = {
        Case("writable result file in a read-only directory")
            .run(job)
            .before(directory(0555))
            .as_nobody()
            .reports("varandel: cannot write result file 'out/result.txt': the directory 'out' "
                     "does not take new files: Permission denied\n"),
        Case("another user's writable result file in a sticky directory")
            .run(job)
            .before(directory(01777))
            .as_nobody()
            .reports("varandel: cannot write result file 'out/result.txt': the directory 'out' is "
                     "sticky and the file is another user's: Operation not permitted\n"),
    };
    // A false return is read as the user switch failing under root, and the rest of the test is
    // skipped.
    for (const Case& c : cases) {
        if (!check(c)) GTEST_SKIP() << "running as root and cannot switch to the user nobody";
    }
}

TEST(BadInput, FileContents) {
    // This is the message for a NUL byte. The binary file, the UTF-16 text, the NUL in a data line
    // and /dev/zero all expect it.
    const std::string not_text = "a NUL byte: this is not a plain text file (a binary file, or "
                                 "text saved as UTF-16 \"Unicode text\"); save the data as "
                                 "TAB-separated plain text";
    const std::string lone_cr =
        "a carriage return inside the line: the file's lines seem to end with a carriage return "
        "alone (old Macintosh text), which makes the file one long line; save it with line feed "
        "(or carriage return + line feed) line ends";
    // The start of an executable, and a text saved as UTF-16.
    const std::string binary("\x7f"
                             "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3e\0\t\n\xff\xfe",
                             24);
    // These are ten bytes: a two-byte prefix and eight bytes for "A", TAB, "B" and LF, each
    // followed by a NUL.
    const std::string utf16("\xff\xfe"
                            "A\0\t\0B\0\n\0",
                            10);
    std::string nul_line = clean_data;
    nul_line.insert(nul_line.find("\t5\t1\n"), 1, '\0');
    std::string long_name = "id\tA\tB\tC\tD\tE\n";
    // 10 << 20 is 10,485,760 'x' characters, used as the first line's name. The name is longer
    // than any single read buffer is likely to be.
    long_name.append(10 << 20, 'x');
    // These are the clean job's values after the names s2 to s5. With line names switched on, the
    // markers and the result match the clean job.
    long_name.append("\t1.5\t2\t0\t4\t3.25\n"
                     "s2\t2\t3.5\t1\t5\t1\ns3\t3\t1\t2.5\t7\t2\n"
                     "s4\t4\t5\t6\t1\t0.5\ns5\t2.5\t4\t3\t2\t6\n");
    LogCounts long_name_counts = clean_counts();
    // The name column counts as a column of the file, which gives six columns instead of five, but
    // it is not a marker. That is why only `columns` changes.
    long_name_counts.columns = 6;
    const Case cases[] = {
        Case("empty data file")
            .file("data.txt", "")
            .prints(" Mapping does not fit the data file\n Programm canceled\n")
            .reports("varandel: data.txt: the file is empty\n"),
        Case("empty mapping file")
            .file("map.txt", "")
            .prints(" Error in mapping file\n Programm canceled\n")
            .reports("varandel: map.txt: the mapping file is empty; it needs one line with the "
                     "header flag, the line-names flag and the value column of each marker, "
                     "separated by TABs\n"),
        Case("binary data file").file("data.txt", binary).reports(data_error("1", not_text)),
        Case("NUL byte in a data line")
            .file("data.txt", nul_line)
            .reports(data_error("3", not_text)),
        Case("data file saved as UTF-16")
            .file("data.txt", utf16)
            .reports(data_error("1", not_text)),
        Case("data file with carriage returns alone as line ends")
            .file("data.txt", std::regex_replace(clean_data, std::regex("\n"), "\r"))
            .reports(data_error("1", lone_cr)),
        Case("UTF-8 byte-order mark in the data file")
            .file("data.txt", "\xef\xbb\xbf" + clean_data)
            .succeeds(clean_log, clean_result),
        Case("UTF-8 byte-order mark in the mapping file")
            .file("map.txt", "\xef\xbb\xbf" + clean_map)
            .succeeds(clean_log, clean_result),
        Case("CR LF line ends")
            .file("data.txt", with_cr_lf(clean_data))
            .file("map.txt", with_cr_lf(clean_map))
            .succeeds(clean_log, clean_result),
        Case("mapping line ended by a carriage return alone")
            .file("map.txt", "Y\tN\t1\t2\t3\t4\t5\r")
            .succeeds(clean_log, clean_result),
        // Refused at its first block, not read without end.
        Case("/dev/zero as the data file")
            .run({"/dev/zero", "map.txt", "result.txt", "job.log", "10", "2", "2", "1"})
            .reports("varandel: /dev/zero, line 1: " + not_text + "\n"),
        Case("a 10-MB line (a line name)")
            .file("data.txt", long_name)
            .file("map.txt", "Y\tY\t1\t2\t3\t4\t5\n")
            .succeeds(full_log(long_name_counts), clean_result),
    };
    // No case here switches users, so a false return is not treated as a skip.
    for (const Case& c : cases) check(c);
}

TEST(BadInput, MarkerValues) {
    // The clean data with `text` as marker 2 of data line 3 (line 4 of the file).
    const auto value = [](const std::string& text) {
        // This matches the line feed before the one data line whose first two values are 3 and 1,
        // and replaces the 1. regex_replace changes every match, so this relies on the data having
        // a single such line.
        return std::regex_replace(clean_data, std::regex("\n3\t1\t"), "\n3\t" + text + "\t");
    };
    // The same wording follows the quoted text in every refused infinity case. Only NaN gets its
    // own message about missing values.
    const std::string refused = " is not a number (not-a-number and infinity values are not "
                                "accepted)";
    const Case cases[] = {
        // NaN is one of the texts that mark a missing value.
        Case("NaN")
            .file("data.txt", value("NaN"))
            .reports(data_error("4, column 2 \"B\"",
                                "'NaN' marks a missing value; fill it in, or give --missing skip "
                                "to leave out the lines with missing values")),
        Case("inf")
            .file("data.txt", value("inf"))
            .reports(data_error("4, column 2 \"B\"", "'inf'" + refused)),
        Case("-Infinity")
            .file("data.txt", value("-Infinity"))
            .reports(data_error("4, column 2 \"B\"", "'-Infinity'" + refused)),
        Case("1e40")
            .file("data.txt", value("1e40"))
            .reports(
                data_error("4, column 2 \"B\"", "'1e40' is outside the single-precision range")),
        // Each marker times a power of two: the coefficients, and so the result, do not change,
        // though the squares of such values leave single precision.
        Case("values about 1e30")
            .file("data.txt", scaled_data({100, 100, 100, 100, 100}))
            .succeeds(clean_log, clean_result),
        Case("values about 1e-30")
            .file("data.txt", scaled_data({-100, -100, -100, -100, -100}))
            .succeeds(clean_log, clean_result),
        Case("values about 1e19 and 1e-19, mixed with ordinary ones")
            .file("data.txt", scaled_data({64, -64, 0, 70, -70}))
            .succeeds(clean_log, clean_result),
        // A denormal standing for the clean job's 0 changes no sum: the same result.
        Case("denormal")
            .file("data.txt", std::regex_replace(clean_data, std::regex("\t0\t"), "\t1e-40\t"))
            .succeeds(clean_log, clean_result),
    };
    // No case here switches users, so a false return is not treated as a skip.
    for (const Case& c : cases) check(c);
}

TEST(BadInput, MappingEntries) {
    // This is the console text shared by the negative and zero entry cases. The standard-error
    // line is what tells them apart.
    const std::string no_fit = " Mapping does not fit the data file\n Programm canceled\n";
    LogCounts hundred = clean_counts();
    // The four rows are the header of wide_data plus its three data lines.
    hundred.rows = 4;
    // The mapping of 100 entries uses columns M1 to M100 as the markers, while the file has 101
    // columns. `columns` and `factors` both follow the file.
    hundred.columns = hundred.factors = 101;
    hundred.n = 100;
    // The job arguments are maxc 1, nref 98 and z 1. This leaves exactly 2 of the 100 markers for
    // the test set, the fewest that SizesTooSmallToAnalyse accepts.
    hundred.nref = 98;
    hundred.z = hundred.ncomb = 1;
    hundred.names.clear();
    // The expected line is a total of 0.000000, the markers 1 to 100 in order, and then 1 and 2.
    // This is the same shape as the smallest job's line "0.000000\t1\t2\t3\t4\t5\t1\t2".
    std::string hundred_result = "0.000000";
    for (int j = 1; j <= 100; ++j) {
        hundred.names.push_back(column_name(j));
        hundred_result.append("\t").append(std::to_string(j));
    }
    hundred_result += "\t1\t2\n";
    LogCounts repeated = clean_counts();
    // The repeated mapping entry makes marker 3 read column 1, so its name is that column's "A".
    // The repeated header name produces the same list.
    repeated.names = {"A", "B", "A", "D", "E"};
    const Case cases[] = {
        Case("100 entries")
            .file("data.txt", wide_data())
            .file("map.txt", mapping_of(100))
            .run({"data.txt", "map.txt", "result.txt", "job.log", "1", "98", "1", "1"})
            .succeeds(full_log(hundred), hundred_result),
        Case("101 entries")
            .file("data.txt", wide_data())
            .file("map.txt", mapping_of(101))
            .prints(" Error in mapping file: more than 100 markers\n Programm canceled\n")
            .reports("varandel: map.txt: 101 entries (one per TAB after the line-names flag), at "
                     "most 100\n"),
        Case("negative entry")
            .file("map.txt", "Y\tN\t1\t-2\t3\t4\t5\n")
            .prints(no_fit)
            .reports("varandel: map.txt: entry 2 (field 4) is -2; value columns are numbered from "
                     "1\n"),
        Case("zero entry")
            .file("map.txt", "Y\tN\t1\t2\t0\t4\t5\n")
            .prints(no_fit)
            .reports("varandel: map.txt: entry 3 (field 5) is 0; value columns are numbered from "
                     "1\n"),
        // Markers 1 and 3 are one column: exchanging one for the other changes nothing.
        Case("an entry repeated")
            .file("map.txt", "Y\tN\t1\t2\t1\t4\t5\n")
            .succeeds(full_log(repeated), "0.551440\t1\t2\t3\t4\t5\t1\t3\t2\n"
                                          "0.551440\t3\t2\t1\t4\t5\t1\t3\t2\n"
                                          "1.000000\t4\t2\t1\t3\t5\t1\t2\t3\n"
                                          "1.000000\t5\t2\t1\t3\t4\t1\t2\t3\n"
                                          "0.937002\t1\t3\t2\t4\t5\t1\t2\t3\n"
                                          "1.436939\t1\t4\t2\t3\t5\t1\t2\t3\n"
                                          "1.237670\t1\t5\t2\t3\t4\t3\t1\t2\n"
                                          "1.436939\t3\t4\t1\t2\t5\t3\t1\t2\n"
                                          "1.237670\t3\t5\t1\t2\t4\t1\t2\t3\n"
                                          "1.000000\t4\t5\t1\t2\t3\t1\t3\t2\n"),
        // Names are labels only.
        Case("a column name repeated in the header line")
            .file("data.txt", std::regex_replace(clean_data, std::regex("C\t"), "A\t"))
            .succeeds(full_log(repeated), clean_result),
    };
    for (const Case& c : cases) check(c);
}

TEST(BadInput, SizesTooSmallToAnalyse) {
    // The argument vector varies maxc, nref and z and keeps the clean paths and one thread.
    const auto nref = [](const std::string& maxc, const std::string& value, const std::string& z) {
        return std::vector<std::string>{"data.txt", "map.txt", "result.txt", "job.log", maxc,
                                        value,      z,         "1"};
    };
    LogCounts smallest = clean_counts();
    // With n = 5 and nref = 3, two markers remain for the test set. The job runs with maxc 1 and z
    // 1, so one combination is done.
    smallest.nref = 3;
    smallest.z = smallest.ncomb = 1;
    // This is a single first field of 10 MiB of '1' followed by four values. Under the mapping's
    // "N" header flag, the whole file counts as one data line.
    std::string one_long_line(10 << 20, '1');
    one_long_line.append("\t2\t3\t4\t5\n");
    const Case cases[] = {
        Case("nref = n: no test marker")
            .run(nref("10", "5", "2"))
            .prints(" The reference set size (nref = 5) leaves 0 of the 5 markers\n"
                    " for the test set; at least 2 are needed\n Programm canceled\n"),
        Case("nref = n - 1: one test marker")
            .run(nref("10", "4", "2"))
            .prints(" The reference set size (nref = 4) leaves 1 of the 5 markers\n"
                    " for the test set; at least 2 are needed\n Programm canceled\n"),
        Case("nref = n - 2: two test markers, the smallest job")
            .run(nref("1", "3", "1"))
            .succeeds(full_log(smallest), "0.000000\t1\t2\t3\t4\t5\t1\t2\n"),
        Case("one data line")
            .file("data.txt", "A\tB\tC\tD\tE\n1.5\t2\t0\t4\t3.25\n")
            .reports("varandel: data.txt has 1 data line; the correlations need at least 2\n"),
        Case("zero data lines")
            .file("data.txt", "A\tB\tC\tD\tE\n")
            .reports("varandel: data.txt has no data lines (a header line does not count); the "
                     "correlations need at least 2\n"),
        Case("four data lines for the bootstrap")
            .file("data.txt", clean_data.substr(0, clean_data.rfind("2.5\t4")))
            .run({"data.txt", "map.txt", "result.txt", "job.log", "10", "2", "2", "1", "--resample",
                  "10"})
            .reports("varandel: data.txt has 4 data lines; the bootstrap of --resample needs at "
                     "least 5\n"),
        Case("a whole file of one 10-MB line")
            .file("data.txt", one_long_line)
            .file("map.txt", "N\tN\t1\t2\t3\t4\t5\n")
            .reports("varandel: data.txt has 1 data line; the correlations need at least 2\n"),
    };
    // No case here switches users, so a false return is not treated as a skip.
    for (const Case& c : cases) check(c);
}

// The checkpoint beside the result file and the temporary files beside every output are the
// job's own: a file the command line names under such a name, or reaches through a link of such
// a name, would be overwritten or removed by the job. Each of the data, mapping, log, report and
// table file is tried under the checkpoint's name, a temporary file's name, as the target of a
// link of the checkpoint's name, and as a link to a temporary file's name. All are refused
// before anything is touched.
TEST(BadInput, NamesTheJobKeepsForItself) {
    // The checkpoint name is the result path with ".ckpt" appended.
    const std::string checkpoint = "result.txt.ckpt";
    // The temporary name carries all three marks: a pid, this host and eight hex digits. The job
    // therefore treats it as one of its own temporary names.
    const std::string temporary =
        "result.txt.tmp777777." + varandel::SafeFileWriter::this_host() + ".0123abcd";
    // Besides the clean paths, the job names a report at index 9 and a table at index 11, so that
    // every output role has a path that can be swapped.
    const std::vector<std::string> args = {"data.txt", "map.txt",   "result.txt", "job.log",
                                           "10",       "2",         "2",          "1",
                                           "--report", "page.html", "--table",    "table.tsv"};
    // `arg` is the index in args of the role's path. `content` marks the inputs, whose replacement
    // file needs the real text for the job to get as far as its checks.
    const struct {
        const char* role;
        std::size_t arg;
        const std::string* content; // an input's text; none for an output
    } roles[] = {{"data file", 0, &clean_data},
                 {"mapping file", 1, &clean_map},
                 {"log file", 3, nullptr},
                 {"report file", 9, nullptr},
                 {"table file", 11, nullptr}};
    const auto kept_checkpoint = [](const std::string& role, const std::string& name) {
        return "varandel: the " + role + " '" + name +
               "' is where the job keeps the checkpoint of its result file 'result.txt'; rename "
               "the file or give the job another result file\n";
    };
    const auto temporary_name = [](const std::string& role, const std::string& name) {
        return "varandel: the " + role + " '" + name +
               "' has the name of a temporary file of the result file 'result.txt', which the "
               "job removes once its process is gone; rename the file or give the job another "
               "output file\n";
    };
    std::vector<Case> cases;
    for (const auto& r : roles) {
        // This is the role's normal path, which the link cases keep on the command line.
        const std::string usual = args[r.arg];
        // The lambda copies args with the role's path replaced. Every refusal must exit with 2,
        // give the exact error and leave no log, which shows that nothing was written.
        const auto refused = [&](const std::string& what, const std::string& name,
                                 const std::string& error) {
            std::vector<std::string> with_name = args;
            with_name[r.arg] = name;
            return Case(std::string(r.role) + " " + what)
                .run(with_name)
                .exits(2)
                .reports(error)
                .no_log();
        };
        Case named_checkpoint =
            refused("named like the checkpoint", checkpoint, kept_checkpoint(r.role, checkpoint));
        Case named_temporary =
            refused("named like a temporary file", temporary, temporary_name(r.role, temporary));
        // The command line still names the usual file. A link called result.txt.ckpt that points
        // at it means the checkpoint would land on that file.
        Case checkpoint_link = refused("reached by a link of the checkpoint's name", usual,
                                       kept_checkpoint(r.role, usual))
                                   .before([=](const TempDir& d) {
                                       std::filesystem::create_symlink(usual, d.file(checkpoint));
                                   });
        Case temporary_link =
            refused("a link to a temporary file's name", usual, temporary_name(r.role, usual))
                .before([=](const TempDir& d) {
                    // For an input, the real text moves to the temporary name and the usual path
                    // becomes a link to it. For an output, the link is left dangling, since
                    // nothing should exist there before the job.
                    if (r.content != nullptr) {
                        std::filesystem::remove(d.file(usual));
                        d.write(temporary, *r.content);
                    }
                    std::filesystem::create_symlink(temporary, d.file(usual));
                });
        // An input placed under the kept name needs the real text, so that the refusal and not a
        // read error is what stops the job. An output under that name needs no file at all.
        if (r.content != nullptr) {
            named_checkpoint.file(checkpoint, *r.content);
            named_temporary.file(temporary, *r.content);
        }
        // This adds four cases per role. With five roles, that makes twenty cases before the three
        // added below.
        cases.insert(cases.end(),
                     {named_checkpoint, named_temporary, checkpoint_link, temporary_link});
    }
    // A hard link is the same file under another name.
    cases.push_back(Case("data file hard-linked under the checkpoint's name")
                        .run(args)
                        .before([&](const TempDir& d) {
                            // Both names now refer to one file. The expected message names
                            // data.txt, the path given on the command line.
                            std::filesystem::create_hard_link(d.file("data.txt"),
                                                              d.file(checkpoint));
                        })
                        .exits(2)
                        .reports(kept_checkpoint("data file", "data.txt"))
                        .no_log());
    // --restart, which replaces a checkpoint, does not make a data file one.
    std::vector<std::string> restart = args;
    // The data file is given under the checkpoint's name, and --restart is added.
    restart[0] = checkpoint;
    restart.push_back("--restart");
    cases.push_back(Case("data file named like the checkpoint, with --restart")
                        .file(checkpoint, clean_data)
                        .run(restart)
                        .exits(2)
                        .reports(kept_checkpoint("data file", checkpoint))
                        .no_log());
    // A name like a temporary file's but without its marks is no name the job makes or removes.
    std::vector<std::string> unmarked = args;
    // This has the temporary prefix of the result file but no pid-host-hex marks after it, so the
    // job runs normally with it as the data file.
    unmarked[0] = "result.txt.tmp777777";
    std::string unmarked_log = clean_log;
    // The expected log differs from the clean log only in the line naming the data file. find must
    // locate that line for replace to be given a valid position.
    const std::string data_line = varandel::testing::log_path("file", "data.txt");
    unmarked_log.replace(unmarked_log.find(data_line), data_line.size(),
                         varandel::testing::log_path("file", unmarked[0]));
    // The run succeeds and leaves the report and the table beside the result.
    cases.push_back(Case("data file named like an unmarked temporary file")
                        .file("result.txt.tmp777777", clean_data)
                        .run(unmarked)
                        .succeeds(unmarked_log, clean_result)
                        .leaves("page.html")
                        .leaves("table.tsv"));
    // No case here switches users, so a false return is not treated as a skip.
    for (const Case& c : cases) check(c);
}

// What stands at the checkpoint's path and is no checkpoint of the job is refused, --restart or
// not; records with valid checksums that do not agree with the data are computed again.
TEST(BadInput, CheckpointPathTakenOrForged) {
    // Every forged record is dropped: the job resumes with none taken over.
    const ResumedTexts forged_resumed =
        resumed_texts("0 of 10 combinations already done", clean_log, masked_summary);
    // This is the message prefix. The case adds what stands at the path: a named pipe, a symbolic
    // link, or nothing for a regular file.
    const std::string taken = "varandel: 'result.txt.ckpt' is ";
    const std::string not_ours = "not a checkpoint of varandel, and stands where the job keeps "
                                 "its checkpoint; move it away or give the job another result "
                                 "file\n";
    // The clean job's header (no --seed given: the saved seed is taken over) and four records
    // whose checksums hold: an ordering that is no permutation, a negative total, a total that
    // is not a number, and a total that this ordering does not score.
    varandel::CheckpointHeader header;
    // The hashes and sizes match the clean job, so the header itself is accepted and only the
    // records are judged.
    header.data_hash = varandel::content_hash(clean_data);
    header.mapping_hash = varandel::content_hash(clean_map);
    header.n = 5;
    header.nref = header.z = 2;
    header.maxc = header.ncomb = 10;
    header.engine = "auto";
    header.seed = 7;
    std::string forged = varandel::checkpoint_header_text(header);
    const struct {
        std::int32_t comb;
        float total;
        std::vector<std::int32_t> order;
    } records[] = {{1, 0.5f, {0, 200, 1}},
                   {2, -5.0f, {1, 3, 2}},
                   {3, std::nanf(""), {3, 1, 2}},
                   {4, 0.25f, {1, 2, 3}}};
    // Each record stores two fixed floats followed by the case's total, along with its comb number
    // and ordering.
    for (const auto& r : records)
        varandel::append_checkpoint_record({r.comb, {0.1f, 0.2f, r.total}, r.order}, forged);
    // The job also asks for a table, so the resumed run has to produce it from the recomputed
    // combinations.
    const std::vector<std::string> with_table = {"data.txt", "map.txt",  "result.txt", "job.log",
                                                 "10",       "2",        "2",          "1",
                                                 "--table",  "table.tsv"};
    const Case cases[] = {
        Case("a named pipe at the checkpoint's path")
            .before([](const TempDir& d) { mkfifo(d.file("result.txt.ckpt").c_str(), 0600); })
            .reports(taken + "a named pipe, " + not_ours),
        Case("a link at the checkpoint's path")
            .file("other.txt", "the user's own file\n")
            .before([](const TempDir& d) {
                // The link points at a regular file of the user's. The refusal comes from the link
                // itself and not from what the link reaches.
                std::filesystem::create_symlink("other.txt", d.file("result.txt.ckpt"));
            })
            .reports(taken + "a symbolic link, " + not_ours),
        Case("a foreign file at the checkpoint's path, with --restart")
            .file("result.txt.ckpt", "the user's own file\n")
            .run({"data.txt", "map.txt", "result.txt", "job.log", "10", "2", "2", "1", "--restart"})
            .reports(taken + not_ours),
        Case("forged records with valid checksums")
            .file("result.txt.ckpt", forged)
            .run(with_table)
            .succeeds(forged_resumed.log, clean_result)
            .prints(forged_resumed.out)
            .reports("varandel: resuming from checkpoint 'result.txt.ckpt': 0 of 10 combinations "
                     "already done\n"
                     "varandel: 4 saved combinations do not agree with the data and are computed "
                     "again\n")
            .leaves("table.tsv")
            .removes("result.txt.ckpt"),
    };
    // No case here switches users, so a false return is not treated as a skip.
    for (const Case& c : cases) check(c);
}

// The ranked table's buffer follows the length of the marker names: a name of a million
// characters once asked for sixteen thousand rows of that width at a time.
TEST(BadInput, TableWithVeryLongMarkerNames) {
    // A name of one million 'A's is far wider than any ordinary table row.
    const std::string long_name(1000000, 'A');
    LogCounts counts = clean_counts();
    // Only the first ten characters appear in the log, so the expected names change only there.
    counts.names[0] = long_name.substr(0, 10); // the log shows ten characters of a name
    // clean_data.substr(1) drops the header's first character, "A", so the long run of 'A's
    // becomes marker 1's whole name.
    check(Case("a marker name of a million characters, with --table")
              .file("data.txt", long_name + clean_data.substr(1))
              .run({"data.txt", "map.txt", "result.txt", "job.log", "10", "2", "2", "1", "--table",
                    "table.tsv"})
              .succeeds(full_log(counts), clean_result)
              .leaves("table.tsv"));
}

// The log and the summary give the thread count that the threading layer really starts.
TEST(BadInput, ThreadLimitOfTheEnvironment) {
    // The job asks for two threads, while OMP_THREAD_LIMIT lets the OpenMP runtime start only one.
    // The expected log is the unchanged clean log, which is the log of a job given one thread, and
    // the mismatch is reported on standard error.
    check(Case("OMP_THREAD_LIMIT=1 with threads 2")
              .run({"data.txt", "map.txt", "result.txt", "job.log", "10", "2", "2", "2"})
              .environment("OMP_THREAD_LIMIT=1")
              .succeeds(clean_log, clean_result)
              .reports("varandel: 2 threads asked for, 1 used: OMP_THREAD_LIMIT allows 1\n"));
}
