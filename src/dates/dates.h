// Dates and number text: the packed date of date fields, the current date
// and time from an injectable clock, date and amount texts, blank filling.
// Nothing here touches the screen or a file.
#pragma once

#include <cstdint>
#include <functional>

// The years a set may have: the year byte is the year - 1900.
inline constexpr int YEAR_FIRST = 1900;
inline constexpr int YEAR_LAST = 2099;
// The most a quantity field or an import takes.
inline constexpr int QUANTITY_MAX = 32767;

// What the clock reads: the local calendar date and the 24-hour time.
struct ClockReading {
    int year;   // full year, e.g. 1992
    int month;  // 1..12
    int day;    // 1..31
    int hour;   // 0..23
    int minute;
    int second;
    int hundredths;
};

struct DateTime {
    int16_t hour;  // 1..12 (midnight and noon are 12)
    int16_t minute;
    int16_t second;
    int16_t hundredths;
    char ampm;  // 'a' before noon, 'p' from noon on
    int16_t year;
    int16_t month;
    int16_t day;
    int16_t weekday;  // 0 Sunday .. 6 Saturday
    int16_t days_in_month;
    const char* weekday_name;
    const char* month_name;
};

// Index 0 is one blank; 1..12 January..December.
extern const char* const month_names[13];
// 0..6 Sunday..Saturday; 7 "ERROR..".
extern const char* const weekday_names[8];

uint16_t date_today();
// (year - 1980) << 9 | month << 5 | day, kept to 16 bits; not checked.
uint16_t date_pack(int month, int day, int year);
void date_unpack(uint16_t packed, int& month, int& day, int& year);
// Style 0 "%2d-%2d-%2d", 1 "%02d-%02d-%02d", 2 "%2d-%2d-%4d",
// 3 "%02d-%02d-%04d" (month, day, year; two-digit years modulo 100).
// Returns a static buffer that the next call overwrites.
const char* date_text(uint16_t packed, int style);
void datetime_now(DateTime& out);
// The value with the given decimals and thousands commas, flush right in
// exactly width + decimals + 1 characters (at most 36). A value that does
// not fit is shown as that many '*', which no number looks like. Returns a
// static buffer that the next call overwrites.
const char* amount_text(double value, int width, int decimals);
// n blanks and a terminating NUL; returns buffer.
char* blank_fill(char* buffer, int n);

// Days in a month of the Gregorian calendar, and the weekday (0 Sunday).
int days_in_month(int year, int month);
int weekday_of(int year, int month, int day);

// Start-up: the system clock, and fresh result buffers.
void dates_reset();
// Tests and the scripted terminal set any date and time; empty: the system clock.
void date_set_clock(std::function<ClockReading()> clock);
ClockReading clock_read();
// Seconds since 1 January 1970 of a clock reading (its local time taken as is).
long long clock_seconds(const ClockReading& c);
