// Dates and number text.
#include "dates/dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Checks the packed date, its text styles, the split of the clock's time and the text of amounts
// against fixed expected values. Tests that need a current time first call at(), which installs a
// clock with a fixed reading, and then read it back through date_today() or datetime_now(). That
// clock is shared by the whole program, so the fixture resets the date code before and after each
// test.
class DatesTest : public ::testing::Test {
protected:
    void SetUp() override { dates_reset(); }
    void TearDown() override { dates_reset(); }

    static void at(int y, int mo, int d, int h = 9, int mi = 0)
    {
        // Captures by value, since the clock is called after at() has returned. Seconds and
        // hundredths are always 30 and 42, which TwelveHourClock relies on.
        date_set_clock([=] { return ClockReading{y, mo, d, h, mi, 30, 42}; });
    }
};

TEST_F(DatesTest, PackAndUnpack)
{
    // The day fills the low five bits and the month comes above it: 1 * 32 + 1 = 33, with 1980 as
    // year 0.
    EXPECT_EQ(date_pack(1, 1, 1980), 33);
    int m, d, y;
    date_unpack(date_pack(12, 31, 2107), m, d, y);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(d, 31);
    EXPECT_EQ(y, 2107);
    date_unpack(date_pack(3, 7, 1992), m, d, y);
    EXPECT_EQ(y * 10000 + m * 100 + d, 19920307);
}

TEST_F(DatesTest, DateTextStyles)
{
    // Bit 0 of the style pads with zeros instead of blanks, and bit 1 writes the year in four
    // digits.
    uint16_t d = date_pack(3, 7, 1992);
    EXPECT_STREQ(date_text(d, 0), " 3- 7-92");
    EXPECT_STREQ(date_text(d, 1), "03-07-92");
    EXPECT_STREQ(date_text(d, 2), " 3- 7-1992");
    EXPECT_STREQ(date_text(d, 3), "03-07-1992");
    EXPECT_STREQ(date_text(date_pack(1, 2, 2003), 1), "01-02-03");
}

TEST_F(DatesTest, TodayComesFromTheClock)
{
    at(2026, 12, 22);
    EXPECT_EQ(date_today(), date_pack(12, 22, 2026));
}

TEST_F(DatesTest, TwelveHourClock)
{
    // Midnight and noon are the edges: hour 0 reads 12 a, hour 12 reads 12 p, and 13 is the first
    // to have 12 taken off.
    struct Case {
        int hour, minute;
        int want_hour;
        char ampm;
    } cases[] = {{0, 5, 12, 'a'},   {1, 0, 1, 'a'},  {11, 59, 11, 'a'},
                 {12, 30, 12, 'p'}, {13, 0, 1, 'p'}, {23, 59, 11, 'p'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hour);
        at(1992, 1, 1, c.hour, c.minute);
        DateTime t;
        datetime_now(t);
        EXPECT_EQ(t.hour, c.want_hour);
        EXPECT_EQ(t.ampm, c.ampm);
        EXPECT_EQ(t.minute, c.minute);
        EXPECT_EQ(t.second, 30);
        EXPECT_EQ(t.hundredths, 42);
    }
}

// Weekdays and month lengths of the Gregorian calendar, also past 2099.
TEST_F(DatesTest, WeekdaysAndMonthLengths)
{
    // clang-format off
    struct Case {
        int y, m, d;
        // Weekdays count from 0 for Sunday, so 3 is Wednesday. February has 29 days in 2000 but 28
        // in 1900 and 2100, as a century year is a leap year only when 400 divides it.
        int weekday, days;
    } cases[] = {
        {1992, 1, 1, 3, 31},  {1992, 2, 29, 6, 29}, {1993, 2, 1, 1, 28},  {1900, 2, 1, 4, 28},
        {1900, 3, 1, 4, 31},  {2000, 2, 29, 2, 29}, {2026, 12, 22, 2, 31}, {2099, 12, 31, 4, 31},
        {2100, 2, 1, 1, 28},  {2100, 3, 1, 1, 31},  {2107, 12, 31, 6, 31}, {1980, 1, 1, 2, 31},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        at(c.y, c.m, c.d);
        DateTime t;
        datetime_now(t);
        EXPECT_EQ(t.weekday, c.weekday);
        EXPECT_EQ(t.days_in_month, c.days);
        EXPECT_STREQ(t.weekday_name, weekday_names[c.weekday]);
        EXPECT_STREQ(t.month_name, month_names[c.m]);
        EXPECT_EQ(t.year, c.y);
    }
}

TEST_F(DatesTest, NameTables)
{
    // Months index the table from 1, so entry 0 is a blank filler; weekdays use 0 to 6, and 7
    // holds an error text.
    EXPECT_STREQ(month_names[0], " ");
    EXPECT_STREQ(month_names[12], "December");
    EXPECT_STREQ(weekday_names[0], "Sunday");
    EXPECT_STREQ(weekday_names[7], "ERROR..");
}

TEST_F(DatesTest, AmountText)
{
    // clang-format off
    struct Case {
        double value;
        int width, decimals;
        const char* text;
    } cases[] = {
        {1234.5, 10, 2, "     1,234.50"},
        {1234567.891, 10, 2, " 1,234,567.89"},
        {5, 12, 0, "            5"},
        {1234567, 12, 0, "      1234567"},
        {999.99, 10, 2, "       999.99"},
        {1000, 10, 2, "     1,000.00"},
        {0, 10, 2, "         0.00"},
        {-123.45, 10, 2, "      -123.45"},
        {-1234.5, 10, 2, "    -1,234.50"},
        {-123456.5, 10, 2, "  -123,456.50"},
        {1234567.5, 11, 2, "  1,234,567.50"},
        // Too wide for the field: stars, never a cut-off number.
        {123456789012.0, 10, 2, "*************"},
        {1e300, 10, 2, "*************"},
        {-1234567.5, 9, 2, "************"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string got = amount_text(c.value, c.width, c.decimals);
        // The text has width + decimals + 1 cells, even with no decimals: 12 and 0 give 13. At
        // width 9, "-1,234,567.50" needs 13 cells but has 12, hence the stars.
        EXPECT_EQ(got.size(), static_cast<size_t>(c.width + c.decimals + 1));
        EXPECT_EQ(got, c.text);
    }
}

TEST_F(DatesTest, AmountTextStaysInsideItsBuffer)
{
    // Asks for 203 cells and gets 36; the last digit survives, so the number stays right-aligned.
    std::string got = amount_text(1.0, 200, 2);
    EXPECT_EQ(got.size(), 36u);
    EXPECT_EQ(got.back(), '0');
    EXPECT_EQ(std::string(amount_text(std::nan(""), 10, 2)), std::string(13, '*'));
}

TEST_F(DatesTest, BlankFill)
{
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_STREQ(blank_fill(buf, 0), "");
    EXPECT_STREQ(blank_fill(buf, 5), "     ");
    // Five blanks and the terminator take bytes 0 to 5, so byte 6 must be untouched.
    EXPECT_EQ(buf[6], 'x');
}

}  // namespace
