/*
 * Checks the text formatting helpers against exact strings. They cover free-form lines wrapped at
 * a fixed width, fixed-width fields that turn to asterisks when a number does not fit, and numbers
 * written as text. They also cover the appenders that add integers and reals to TAB-separated
 * records.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/csv_record_append_i4.h"
#include "text/csv_record_append_re.h"
#include "text/text_output.h"

using namespace varandel;

// One written line: the leading blank, the text and the line feed.
static std::string line(const std::string& text) {
    std::string out(1, ' ');
    out.append(text).append(1, '\n');
    return out;
}

TEST(FreeForm, LayoutRules) {
    const std::string seventy(70, 'a');
    const std::string eighty(80, 'b');
    const std::string long_item(170, 'c');
    // Each output line holds a blank and at most 79 characters: 80 'b's become 79 plus 1, and a
    // 170-character item splits 79, 79, 12 with "zz" joined to the last part. Items join without
    // separators, but an item that would overflow starts a new line ("Starting job:" is 13
    // characters, plus 70 gives 83). No items or only empty items still give one blank line.
    struct Case {
        std::string got, want;
    } cases[] = {
        {free_form_text({}), " \n"},
        {free_form_text({"", ""}), " \n"},
        {free_form_text({"programm cancled"}), " programm cancled\n"},
        {free_form_text({"Starting job: ", "09.12.2024 13:05:42.118"}),
         " Starting job: 09.12.2024 13:05:42.118\n"},
        {free_form_text({"Starting job:", seventy}), line("Starting job:") + line(seventy)},
        {free_form_text({eighty}), line(eighty.substr(0, 79)) + line("b")},
        {free_form_text({std::string(79, 'x')}), line(std::string(79, 'x'))},
        {free_form_text({long_item, "zz"}), line(std::string(79, 'c')) +
                                                line(std::string(79, 'c')) +
                                                line(std::string(12, 'c') + "zz")},
        {free_form_text({std::string(78, 'x'), "y", "z"}),
         line(std::string(78, 'x') + "y") + line("z")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FixedLayout, Fields) {
    // label_column pads "rows:" to 13 columns; 1000000 needs 7 columns and so does -123456, so a
    // width of 6 turns both into asterisks.
    EXPECT_EQ(label_column("rows:") + fixed_int(1000000, 6), "        rows:  ******");
    EXPECT_EQ(label_column("rows:") + fixed_int(41, 6), "        rows:      41");
    EXPECT_EQ(fixed_int(-12345, 6), "-12345");
    EXPECT_EQ(fixed_int(-123456, 6), "******");
    EXPECT_EQ(fixed_int(0, 3), "  0");
    EXPECT_EQ(fixed_text("abc", 5), "  abc");
    // Text too long for its field keeps its leading characters instead of turning into asterisks.
    EXPECT_EQ(fixed_text("abcdef", 3), "abc");
    EXPECT_EQ(left_text(std::string(80, 'p'), 75), std::string(75, 'p'));
    EXPECT_EQ(left_text("data.txt", 10), "data.txt  ");
    // UTF-8 names are cut at a character's start, the width kept by blanks: "CD8α" is 5 bytes.
    EXPECT_EQ(left_text("CD8\xCE\xB1", 4), "CD8 ");
    EXPECT_EQ(left_text("CD8\xCE\xB1", 5), "CD8\xCE\xB1");
    EXPECT_EQ(left_text("Ki67\xE2\x80\x93high", 6), "Ki67  "); // an en dash of 3 bytes
    // With a width of 7 the 3-byte character fits whole after the four bytes of "Ki67".
    EXPECT_EQ(left_text("Ki67\xE2\x80\x93high", 7), "Ki67\xE2\x80\x93");
    EXPECT_EQ(fixed_skip(2), "  ");
    EXPECT_EQ(fixed_point(0.25, 6, 3), " 0.250");
    // -0.5 with 2 decimals is "-0.50", padded on the left to 7; 123.456 with 3 decimals needs 7
    // columns, more than 5.
    EXPECT_EQ(fixed_point(-0.5, 7, 2), "  -0.50");
    EXPECT_EQ(fixed_point(123.456, 5, 3), "*****");
}

TEST(NumbersAsText, IntegersAndSeconds) {
    EXPECT_EQ(int_text(0), "0");
    EXPECT_EQ(int_text(-2147483648LL), "-2147483648");
    EXPECT_EQ(seconds_text(7.5), "7.500");
    EXPECT_EQ(seconds_text(0.25), "0.250");
    EXPECT_EQ(seconds_text(28.345), "28.345");
    // Rounding to three decimals makes 59.9996 "60.000"; 123456.0 is too wide and gives six
    // asterisks.
    EXPECT_EQ(seconds_text(59.9996), "60.000");
    EXPECT_EQ(seconds_text(123456.0), "******");
}

TEST(CsvRecord, AppendInteger) {
    struct Case {
        std::string before;
        int value;
        std::string after;
    } cases[] = {
        {std::string(200, ' '), 0, "0"}, {"123456789012", -45, "123456789012\t-45"},
        {"", 2147483647, "2147483647"},  {"", -2147483647 - 1, "-2147483648"},
        {"1.5\t2     ", 3, "1.5\t2\t3"},
    };
    // Each case is copied so c.before can be appended to. The appender drops trailing blanks and
    // adds a TAB only when text remains, so 200 blanks give just "0".
    for (auto c : cases) {
        csv_record_append_i4(c.value, c.before);
        EXPECT_EQ(c.before, c.after);
    }
}

TEST(CsvRecord, AppendReal) {
    struct Case {
        float value;
        std::string field;
    } cases[] = {
        {0.5f, "0.500000"},
        {-0.25f, "-0.250000"},
        {9999999.0f, "9999999.000000"},
        {0.0000004f, "0.000000"},
        {2147483648.0f, "**************"},
        {0.0f, "0.000000"},
        {-999999.0f, "-999999.000000"},
        {-1000000.0f, "**************"},
    };
    // Reals are written with six decimals in a field of 14 columns: "9999999.000000" and
    // "-999999.000000" fit exactly, while -1000000 and 2147483648 need more and become asterisks.
    // 0.0000004 rounds to zero.
    for (const auto& c : cases) {
        std::string record;
        csv_record_append_re(c.value, record);
        EXPECT_EQ(record, c.field) << c.value;
        // A record that already holds text gets a TAB before the new field.
        std::string tail = "7";
        csv_record_append_re(c.value, tail);
        EXPECT_EQ(tail, "7\t" + c.field);
    }
}
