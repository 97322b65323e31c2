// Dates and number text.
#include "dates/dates.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

// Turns clock readings into packed dates, weekdays and 12-hour times, and formats dates and
// amounts as text. The current time comes through clock_read, which prefers a clock set with
// date_set_clock over the system's. weekday_of and clock_seconds both build on the day count of
// days_from_civil. The text functions write into buffers held in the shared dates object, one for
// dates and one for amounts, so a date and an amount can be held together but two dates cannot.
// dates_reset clears these buffers and drops a set clock, so a clock must be set after it.
const char* const month_names[13] = {" ",    "January", "February",  "March",   "April",    "May",     "June",
                                     "July", "August",  "September", "October", "November", "December"};

const char* const weekday_names[8] = {"Sunday",   "Monday", "Tuesday",  "Wednesday",
                                      "Thursday", "Friday", "Saturday", "ERROR.."};

namespace {

constexpr int kDateBuf = 15;
constexpr int kAmountBuf = 38;
constexpr int kAmountMax = kAmountBuf - 2;  // visible text, then two NULs

struct DatesModule {
    std::function<ClockReading()> clock;
    char date_buf[kDateBuf];
    char amount_buf[kAmountBuf];
};

DatesModule dates;

ClockReading system_clock()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    // The system counts years from 1900 and months from 0. Ten million nanoseconds make a
    // hundredth, which gives 0 to 99.
    return {t.tm_year + 1900,
            t.tm_mon + 1,
            t.tm_mday,
            t.tm_hour,
            t.tm_min,
            t.tm_sec,
            static_cast<int>(ts.tv_nsec / 10000000)};
}

bool leap(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days since 1 January 1970 of a Gregorian date.
long days_from_civil(long y, int m, int d)
{
    // January and February count as the end of the year before, which puts the leap day last in
    // the year.
    y -= m <= 2;
    // Division rounds toward zero, so a negative year is lowered first to land in the right
    // 400-year block.
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    // Day of a year that starts in March: 1 March gives 0 and 1 January gives 306.
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days. For 1 January 1970 the block and day parts are 584388 and
    // 135080, and taking off 719468 leaves 0.
    return era * 146097 + doe - 719468;
}

}  // namespace

int days_in_month(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

int weekday_of(int year, int month, int day)
{
    long w = (days_from_civil(year, month, day) + 4) % 7;  // 1 Jan 1970 was a Thursday
    // Dates before 1970 can leave a negative remainder: 27 December 1969 gives -1, which becomes
    // 6, Saturday.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

void dates_reset()
{
    dates = DatesModule{};
}

void date_set_clock(std::function<ClockReading()> clock)
{
    dates.clock = std::move(clock);
}

ClockReading clock_read()
{
    // An empty function must not be called, as it would throw.
    return dates.clock ? dates.clock() : system_clock();
}

long long clock_seconds(const ClockReading& c)
{
    return days_from_civil(c.year, c.month, c.day) * 86400LL + c.hour * 3600LL + c.minute * 60LL + c.second;
}

uint16_t date_today()
{
    ClockReading c = clock_read();
    return date_pack(c.month, c.day, c.year);
}

uint16_t date_pack(int month, int day, int year)
{
    // The year has seven bits, so only 1980 to 2107 survive date_unpack. 15 June 1992 is 6144 +
    // 192 + 15 = 6351.
    return static_cast<uint16_t>(((year - 1980) << 9) + (month << 5) + day);
}

void date_unpack(uint16_t packed, int& month, int& day, int& year)
{
    month = (packed >> 5) & 0x0F;
    day = packed & 0x1F;
    year = (packed >> 9) + 1980;
}

const char* date_text(uint16_t packed, int style)
{
    static const char* const formats[4] = {"%2d-%2d-%2d", "%02d-%02d-%02d", "%2d-%2d-%4d", "%02d-%02d-%04d"};
    int month, day, year;
    date_unpack(packed, month, day, year);
    if (style < 0 || style > 3) style = 0;
    if (style < 2) year %= 100;
    std::snprintf(dates.date_buf, sizeof dates.date_buf, formats[style], month, day, year);
    return dates.date_buf;
}

void datetime_now(DateTime& out)
{
    // One reading serves date and time, so the two never straddle midnight.
    ClockReading c = clock_read();
    out.year = static_cast<int16_t>(c.year);
    out.month = static_cast<int16_t>(c.month);
    out.day = static_cast<int16_t>(c.day);
    out.days_in_month = static_cast<int16_t>(days_in_month(c.year, c.month));
    out.weekday = static_cast<int16_t>(weekday_of(c.year, c.month, c.day));
    out.weekday_name = weekday_names[out.weekday];
    // A set clock's month is not checked, so one outside 1 to 12 takes the blank name instead of
    // reading past the table.
    out.month_name = month_names[c.month >= 1 && c.month <= 12 ? c.month : 0];
    out.minute = static_cast<int16_t>(c.minute);
    out.second = static_cast<int16_t>(c.second);
    out.hundredths = static_cast<int16_t>(c.hundredths);
    int h = c.hour;
    // Hour 0 becomes 12 'a', 12 stays 12 with 'p', and 13 becomes 1 'p'.
    if (h >= 12) {
        out.ampm = 'p';
        if (h > 12) h -= 12;
    } else {
        out.ampm = 'a';
        if (h == 0) h = 12;
    }
    out.hour = static_cast<int16_t>(h);
}

const char* amount_text(double value, int width, int decimals)
{
    char* buf = dates.amount_buf;
    if (decimals < 0) decimals = 0;
    int visible = width + decimals + 1;
    if (visible < 0) visible = 0;
    if (visible > kAmountMax) visible = kAmountMax;
    std::memset(buf, ' ', static_cast<size_t>(visible));
    buf[visible] = 0;
    buf[visible + 1] = 0;

    char scratch[400];
    // NaN and infinity get -1 and so end as stars, as does a text too long for scratch.
    int len = std::isfinite(value) ? std::snprintf(scratch, sizeof scratch, "%.*f", decimals, value) : -1;
    bool fits = len >= 0 && len < static_cast<int>(sizeof scratch);
    const char* point = fits ? std::strchr(scratch, '.') : nullptr;
    if (fits) {
        // Commas group the digits left of the point; without a point, none.
        int int_digits = point ? static_cast<int>(point - scratch) - (scratch[0] == '-') : 0;
        int commas = int_digits > 0 ? (int_digits - 1) / 3 : 0;
        // This check also keeps the copy below from running past the left end of the buffer.
        fits = len + commas <= visible;
    }
    if (fits) {
        int i = len - 1, o = visible - 1;
        if (point) {
            while (scratch[i] != '.') buf[o--] = scratch[i--];
            buf[o--] = scratch[i--];
        }
        int digits = 0;
        while (i >= 0) {
            char ch = scratch[i--];
            buf[o--] = ch;
            // A comma goes in only when another digit follows, so -123.00 gets none behind its
            // minus sign.
            if (point && ch != '-' && ++digits == 3 && i >= 0 && scratch[i] != '-') {
                buf[o--] = ',';
                digits = 0;
            }
        }
    }
    if (!fits) std::memset(buf, '*', static_cast<size_t>(visible));
    return buf;
}

// buffer must have room for n + 1 bytes; a negative n gives an empty string.
char* blank_fill(char* buffer, int n)
{
    if (n < 0) n = 0;
    std::memset(buffer, ' ', static_cast<size_t>(n));
    buffer[n] = 0;
    return buffer;
}
