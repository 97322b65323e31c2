// The UTF-8 text field, key for key, through the scripted terminal.
#include "forms/field.h"
#include "screen/keys.h"
#include "support/screen_checks.h"
#include "../screen/session.h"

#include <cstring>

namespace {

const int kKeys[] = {27, 13, 328, 336, 9, 271, 331, 333, 8, 324, 0};

class Utf8FieldTest : public SessionTest {
protected:
    void SetUp() override { fields_reset(); }
    // Edits a field of width columns over size bytes that hold start.
    int edit(const std::string& script, const std::string& start_text, uint16_t size, uint8_t width)
    {
        buf.assign(size, '\0');
        std::memcpy(buf.data(), start_text.data(), std::min(start_text.size(), buf.size()));
        value = {buf.data(), size};
        start(script);
        FormField f{2, 3, FIELD_UTF8, width, 0, &value, nullptr, nullptr};
        return field_edit(f, kKeys);
    }
    std::string text() const { return std::string(buf.data(), strnlen(buf.data(), buf.size())); }
    std::vector<char> buf;
    FieldUtf8 value{};
};

TEST_F(Utf8FieldTest, KeysEditCharactersNotBytes)
{
    // clang-format off
    struct Case {
        const char* script;
        const char* start;
        const char* want;
        int key;
    } cases[] = {
        {"Sh<U+014D>ta<Enter>", "", "Sh\xc5\x8dta", 13},                 // a letter code page 437 lacks
        {"Jos<U+00E9><Enter>", "", "Jos\xc3\xa9", 13},                   // one it has: é arrives as its byte
        {"<U+5927><U+8C37><Enter>", "", "\xe5\xa4\xa7\xe8\xb0\xb7", 13},
        {"<Right><Right>x<Enter>", "\xc5\x8d\xc5\x8d\xc5\x8d", "\xc5\x8d\xc5\x8dx", 13},  // overtype
        {"<Right><Backspace><Enter>", "\xc3\xa9tude", "tude", 13},
        {"<Right><Del><Enter>", "a\xc5\x8d" "b", "ab", 13},
        {"<Right><Ins>-<Enter>", "ab", "a-b", 13},
        {"<End>!<Home>?<Enter>", "mid", "?id!", 13},
        {"ab  <Enter>", "", "ab", 13},                                      // trailing blanks dropped
        {"<Left>", "keep", "keep", 331},                                    // Left leaves from the first position
        {"<Backspace>", "keep", "keep", 8},
        {"<Right><Right><Right><Right><Right><Right><Up>", "ab", "ab", 328},  // Right never leaves
        {"x<Esc>", "", "x", 27},
        {"<F10>", "\xc5\x8d", "\xc5\x8d", 324},
        {"<Alt-O>a<Enter>", "", "a", 13},                                   // keys that are no characters pass by
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(edit(c.script, c.start, 40, 20), c.key) << c.script;
        EXPECT_EQ(text(), c.want) << c.script;
    }
}

TEST_F(Utf8FieldTest, TheBytesBoundWhatFits)
{
    // Five bytes: "ab" and one two-byte letter leave room for one byte.
    EXPECT_EQ(edit("ab<U+014D><U+014D>c<Snap>", "", 5, 10), 13) << "the last byte filled ends the edit";
    EXPECT_EQ(text(), "ab\xc5\x8d" "c");
    // A four-byte character never lands half in the field.
    EXPECT_EQ(edit("abc<U+1F0CF>d<Enter>", "", 5, 10), 13);
    EXPECT_EQ(text(), "abcd");
    // Full, not ended: Insert makes no room past the bytes.
    EXPECT_EQ(edit("<Ins><Enter>", "abcde", 5, 10), 13);
    EXPECT_EQ(text(), "abcde");
}

TEST_F(Utf8FieldTest, StandInsAreMarkedAndLongTextScrolls)
{
    edit("<Snap><End><Snap><Enter>", "Sh\xc5\x8dta \xe5\xa4\xa7 Imanaga", 40, 8);
    const ScreenShot& shown = term().snaps().at(0);
    // The field stands at column 2, row 3 of the screen; a blank shows as
    // the edit's fill.
    EXPECT_EQ(shown.row(3).substr(2, 8), "Shota\xfa?\xfa");
    uint8_t plain = shown.attr(2, 3);
    EXPECT_EQ(shown.attr(4, 3), plain ^ 0x08) << "o for the o with a bar, brighter";
    EXPECT_EQ(shown.attr(8, 3), plain ^ 0x08) << "? for a character with no Latin letter";
    EXPECT_EQ(shown.attr(3, 3), plain);
    // At the end, the view shows the text's last characters before the cursor.
    const ScreenShot& end = term().snaps().at(1);
    EXPECT_EQ(end.row(3).substr(2, 7), "Imanaga");
    EXPECT_EQ(end.cursor_col, 2 + 7);
    EXPECT_EQ(text(), "Sh\xc5\x8dta \xe5\xa4\xa7 Imanaga") << "nothing edited, nothing changed";
}

TEST_F(Utf8FieldTest, BytesThatAreNotUtf8StayUntilEdited)
{
    edit("<Snap><Enter>", "a\xff" "b", 10, 5);
    EXPECT_EQ(term().snaps().at(0).row(3).substr(2, 3), "a?b");
    EXPECT_EQ(text(), "a\xff" "b");
    edit("<Right><Del><Enter>", "a\xff" "b", 10, 5);
    EXPECT_EQ(text(), "ab");
}

}  // namespace
