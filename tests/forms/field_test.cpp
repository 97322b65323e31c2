// The field editor, key for key, through the scripted terminal.
#include "dates/dates.h"
#include "forms/field.h"
#include "dates/cp437.h"
#include "support/screen_checks.h"
#include "screen/keydecode.h"
#include "screen/keys.h"
#include "../screen/session.h"

#include <cmath>
#include <cstring>

namespace {

const int kKeys[] = {27, 13, 328, 336, 9, 271, 331, 333, 8, 324, 0};

class FieldTest : public SessionTest {
protected:
    void SetUp() override { fields_reset(); }
    HelpTopicRecorder asked;
    int edit(const std::string& script, uint8_t type, uint8_t length, void* value, uint8_t decimals = 0,
             const char* help = nullptr)
    {
        start(script);
        FormField f{2, 3, type, length, decimals, value, help, nullptr};
        return field_edit(f, kKeys);
    }
};

std::string text(const char* s, size_t n)
{
    std::string t(s);
    t.resize(n, ' ');
    return t;
}

TEST_F(FieldTest, IntegerEntry)
{
    // clang-format off
    struct Case {
        const char* script;
        uint16_t start, want;
        int key;
    } cases[] = {
        {"12<Enter>", 0, 12, 13},
        {"123", 0, 123, 13},          // a full field moves on by itself
        {"<Left>", 45, 45, 331},      // Left in the first position leaves
        {"<Backspace>", 45, 45, 8},
        {"9<Left><Left>", 45, 945, 331},  // the first key clears only a zero value...
        {"7<Enter>", 456, 756, 13},   // ...otherwise it overtypes
        {"<Right><Right><Right>", 5, 5, 333},
        {"1<F1>2<Enter>", 0, 12, 13},
        {"1x2<Enter>", 0, 12, 13},    // keys that are neither edits nor exits are ignored
        {"<F10>", 8, 8, 324},
        {"<Esc>", 0, 0, 27},
    };
    // clang-format on
    for (const auto& c : cases) {
        uint16_t v = c.start;
        EXPECT_EQ(edit(c.script, FIELD_WORD, 3, &v), c.key) << c.script;
        EXPECT_EQ(v, c.want) << c.script;
    }
    uint16_t v = 0;
    edit("12 5", FIELD_WORD, 4, &v);
    EXPECT_EQ(v, 12);  // the number ends at the first blank after its digits
    uint8_t year = 0;
    EXPECT_EQ(edit("91", FIELD_BYTE, 2, &year), 13);
    EXPECT_EQ(year, 91);
}

TEST_F(FieldTest, AZeroShowsAsItsDigitAndTheEditFillWhileEditing)
{
    uint16_t v = 0;
    start("<Snap>1<Snap><Enter>");
    FormField f{2, 3, FIELD_WORD, 3, 0, &v, nullptr, nullptr};
    field_show(f);
    EXPECT_EQ(row_text(3, 2, 3), "  0");
    EXPECT_EQ(attr_at(2, 3), scheme_colour(0, 4));
    field_edit(f, kKeys);
    EXPECT_EQ(term().snaps()[0].row(3).substr(2, 3), "\xfa\3720");
    EXPECT_EQ(term().snaps()[1].row(3).substr(2, 3), "1\xfa\xfa");
    EXPECT_TRUE(term().snaps()[0].cursor_on);
    EXPECT_EQ(term().snaps()[1].cursor_col, 3);
    EXPECT_EQ(row_text(3, 2, 3), "  1");  // shown again with the normal fill
    EXPECT_FALSE(vid_cursor_shown());
}

TEST_F(FieldTest, TextEntry)
{
    // clang-format off
    struct Case {
        const char* script;
        uint8_t type;
        const char* start;
        const char* want;
        int key;
    } cases[] = {
        {"o'brien smith<Enter>", FIELD_NAME, "", "O'Brien Smith", 13},
        {"ABC def<Enter>", FIELD_NAME, "", "aBC Def", 13},   // the first letter of a word has its case inverted
        {"abc<Enter>", FIELD_UPPER, "", "ABC", 13},
        {"a~b<Enter>", FIELD_TEXT, "", "a.b", 13},           // a tilde is stored as a full stop
        {"1 2x3<Enter>", FIELD_DIGITS, "", "123", 13},       // a blank is ignored in a digit field
        {"<Left>", FIELD_TEXT, "keep", "keep", 331},
        {"<Backspace>", FIELD_TEXT, "keep", "keep", 8},      // nothing deleted at the first position
        {"<Right><Backspace><Enter>", FIELD_TEXT, "abcd", "bcd", 13},
        {"<Right><Del><Enter>", FIELD_TEXT, "abcd", "acd", 13},
        {"<Right><Ins><Enter>", FIELD_TEXT, "abcdefghij", "a bcdefghi", 13},
        {"x<Left>y<Enter>", FIELD_TEXT, "", "y", 13},
        {"<F1>a<Up>", FIELD_TEXT, "", "a", 328},
    };
    // clang-format on
    for (const auto& c : cases) {
        char v[10];
        std::memset(v, ' ', sizeof v);
        std::memcpy(v, c.start, std::strlen(c.start));
        EXPECT_EQ(edit(c.script, c.type, 10, v), c.key) << c.script;
        EXPECT_EQ(std::string(v, 10), text(c.want, 10)) << c.script;
    }
    EXPECT_TRUE(asked.topics().empty());  // F1 without a help key does nothing
}

TEST_F(FieldTest, AFullNameFieldMovesOnAndRightStopsAtTheEnd)
{
    char v[25];
    std::memset(v, ' ', sizeof v);
    std::string script = "abc";
    for (int i = 0; i < 30; ++i) script += "<Right>";
    EXPECT_EQ(edit(script + "z", FIELD_NAME, 25, v), 13);
    EXPECT_EQ(std::string(v, 25), "Abc" + std::string(21, ' ') + "Z");  // a word after blanks
    std::memset(v, ' ', sizeof v);
    EXPECT_EQ(edit(std::string(25, 'q'), FIELD_NAME, 25, v), 13);
    EXPECT_EQ(std::string(v, 25), "Q" + std::string(24, 'q'));
}

TEST_F(FieldTest, HelpKeyAndSecretField)
{
    char v[4] = {'a', 'b', ' ', ' '};
    EXPECT_EQ(edit("<F1><Snap><Enter>", FIELD_SECRET, 4, v, 0, "addcrd"), 13);
    EXPECT_EQ(asked.topics(), std::vector<std::string>{"addcrd"});
    EXPECT_EQ(term().snaps()[0].row(3).substr(2, 4), "****");
    EXPECT_EQ(row_text(3, 2, 4), "****");
}

TEST_F(FieldTest, DecimalEntry)
{
    // clang-format off
    struct Case {
        const char* script;
        float start, want;
        int key;
    } cases[] = {
        {"12.50", 0, 12.5f, 13},
        {"4<Enter>", 3.25f, 4, 13},
        {"4.<Enter>", 3.25f, 4.25f, 13},
        {"12345<Enter>", 0, 12345, 13},  // the point is stepped over...
        {"1234567", 0, 12345.67f, 13},   // ...and the last digit ends the edit
        {"<Left>", 3.25f, 3.25f, 331},
        {".5<Enter>", 0, 0.5f, 13},
        {"<Esc>", 2, 2, 27},
    };
    // clang-format on
    for (const auto& c : cases) {
        float v = c.start;
        EXPECT_EQ(edit(c.script, FIELD_FLOAT, 8, &v, 2), c.key) << c.script;
        EXPECT_FLOAT_EQ(v, c.want) << c.script;
    }
    float v = 0;
    edit("12.50", FIELD_FLOAT, 8, &v, 2);
    EXPECT_EQ(row_text(3, 2, 8), "   12.50");
}

// A price field left without a digit typed keeps the stored value to the
// bit, whatever it is; one too wide for the field (another program wrote
// it) is shown recognisably in the field's cells, and typing starts it
// afresh.
TEST_F(FieldTest, ADecimalFieldNeverChangesAValueNotTyped)
{
    // clang-format off
    struct Case {
        float value;
        const char* shown;
    } cases[] = {
        {150000.0f, "150000.0"},
        {1234567.88f, " 1234568"},
        {1e9f, "1.00e+09"},
        {99999.99f, "99999.99"},
        {1.005f, "    1.00"},  // three decimals: shown as two, kept as three
        {-5.0f, "   -5.00"},
        {0.1f, "    0.10"},
        // Written by another program: kept to the bit, shown as they are.
        {NAN, "     nan"},
        {INFINITY, "     inf"},
        {-INFINITY, "    -inf"},
        {1e-45f, "    0.00"},
        {-0.0f, "   -0.00"},
        {3.4e38f, "3.40e+38"},
        {-99999.99f, " -100000"},
    };
    // clang-format on
    for (const auto& c : cases)
        for (const char* script : {"<Snap><Enter>", "<Snap><F10>", "<Snap><Left>", "<Snap><Right><Right><Right><Enter>",
                                   "<Snap><Tab>", "<Snap><Esc>"}) {
            float v = c.value;
            edit(script, FIELD_FLOAT, 8, &v, 2);
            EXPECT_EQ(std::memcmp(&v, &c.value, sizeof v), 0) << c.shown << " " << script << ": " << v;
            EXPECT_EQ(row_text(3, 2, 8), c.shown) << script;
            // While it is edited, the same text with the edit fill for blanks.
            std::string editing = c.shown;
            for (char& ch : editing)
                if (ch == ' ') ch = static_cast<char>(FIELD_EDIT_FILL);
            ASSERT_FALSE(term().snaps().empty());
            EXPECT_EQ(term().snaps()[0].row(3).substr(2, 8), editing) << c.shown << " " << script;
        }
    // Typed over, a value too wide starts afresh, as 0 does.
    struct Typed {
        const char* script;
        float want;
        const char* shown;
    };
    for (float was : {150000.0f, NAN, -INFINITY})
        for (const Typed& t : {Typed{"12.5<Enter>", 12.5f, "   12.50"}, Typed{"1<Enter>", 1.0f, "    1.00"},
                               Typed{".25<Enter>", 0.25f, "    0.25"}, Typed{"9999999", 99999.99f, "99999.99"}}) {
            float v = was;
            edit(t.script, FIELD_FLOAT, 8, &v, 2);
            EXPECT_FLOAT_EQ(v, t.want) << was << " " << t.script;
            EXPECT_EQ(row_text(3, 2, 8), t.shown) << was << " " << t.script;
        }
}

// Every price a field can hold, 0.00 to 99,999.99, is kept to the cent by
// the card record's single-precision float.
TEST(PriceField, EveryCentUpToTheFieldsLimitComesBack)
{
    long bad = 0;
    for (long cents = 0; cents <= 9'999'999; ++cents) {
        float kept = static_cast<float>(static_cast<double>(cents) / 100.0);
        if (std::llround(static_cast<double>(kept) * 100.0) != cents) ++bad;
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(field_number_text(99999.99f, 8, 2), "99999.99");
    EXPECT_EQ(field_number_text(100000.0, 8, 2), "100000.0");
    EXPECT_EQ(field_number_text(1e300, 8, 2), "1.0e+300");
    EXPECT_EQ(field_number_text(-1e300, 8, 2), " -1e+300");
    EXPECT_EQ(field_number_text(1e300, 4, 2), "****");
    EXPECT_EQ(field_number_text(NAN, 8, 2), "     nan");
}

// Letters that code page 437 lacks, typed on a UTF-8 terminal, come into
// a field as their nearest letters: nothing typed is dropped.
TEST_F(FieldTest, LettersTheCodePageLacksAreTypedAsTheirNearest)
{
    struct Case {
        const char* typed;
        uint8_t type;
        const char* stored;
    };
    for (const Case& c : {Case{"ram\xc3\x8drez", FIELD_UPPER, "RAMIREZ"},
                          Case{"Sh\xc5\x8dta \xc5\x92uvre", FIELD_TEXT, "Shota OEuvre"},
                          Case{"Jos\xc3\xa9 \xc3\x81lvarez", FIELD_TEXT, "Jos\x82 Alvarez"}}) {
        KeyDecoder d;
        d.add_defaults();
        for (const char* p = c.typed; *p; ++p) d.feed(static_cast<uint8_t>(*p));
        std::string script;
        // A letter the code page lacks reaches the field as KEY_UNICODE + its
        // code point, written <U+XXXX> in a key script.
        for (int k = d.next(); k; k = d.next()) {
            char u[16];
            std::snprintf(u, sizeof u, "<U+%04X>", static_cast<unsigned>(k - KEY_UNICODE));
            script += k > KEY_UNICODE ? std::string(u) : std::string(1, static_cast<char>(k));
        }
        char v[26];
        std::memset(v, ' ', 25);
        v[25] = 0;
        edit(script + "<Enter>", c.type, 25, v);
        EXPECT_EQ(text(v, 25), text(c.stored, 25)) << c.typed;
    }
}

TEST_F(FieldTest, DateEntry)
{
    // clang-format off
    struct Case {
        const char* script;
        int month, day, year;
        int key;
    } cases[] = {
        {"122599", 12, 25, 1999, 333},
        {"1-5-03", 1, 5, 2003, 333},            // "-" right-aligns a single digit; 03 is 2003
        {"<Right><Right>15<Enter>", 3, 15, 1992, 13},
        {"<Left>", 3, 7, 1992, 331},
        {"1<Backspace>4<Enter>", 4, 7, 1992, 13},  // the digit moves first, then is typed over
        {"<Right><Ins><Enter>", 0, 7, 1992, 13},
        {"<Ins>1<Enter>", 10, 7, 1992, 13},
    };
    // clang-format on
    for (const auto& c : cases) {
        uint16_t v = date_pack(3, 7, 1992);
        EXPECT_EQ(edit(c.script, FIELD_DATE, 8, &v), c.key) << c.script;
        int m, d, y;
        date_unpack(v, m, d, y);
        EXPECT_EQ(m * 10000 + d * 100 + y % 100, c.month * 10000 + c.day * 100 + c.year % 100) << c.script;
        EXPECT_EQ(y, c.year) << c.script;
    }
    uint16_t v = date_pack(3, 7, 1992);
    start("");
    FormField f{2, 3, FIELD_DATE, 8, 0, &v, nullptr, nullptr};
    field_show(f);
    EXPECT_EQ(row_text(3, 2, 8), "03-07-92");
}

TEST_F(FieldTest, FlagEntryAndInvalidType)
{
    char v = 'N';
    EXPECT_EQ(edit("xy", FIELD_FLAG, 1, &v), 13);
    EXPECT_EQ(v, 'Y');
    EXPECT_EQ(edit(" ", FIELD_FLAG, 1, &v), 13);
    EXPECT_EQ(v, ' ');
    EXPECT_EQ(edit("<Tab>", FIELD_FLAG, 1, &v), 9);
    EXPECT_EQ(edit("x", 12, 3, &v), -1);
}

// Code page 437 bytes: e acute, E acute, a acute (no capital in the code
// page), n tilde, N tilde, c cedilla, u umlaut, a box-drawing line.
#define E_ACUTE "\x82"
#define CAP_E_ACUTE "\x90"
#define A_ACUTE "\xa0"
#define N_TILDE "\xa4"
#define CAP_N_TILDE "\xa5"

TEST_F(FieldTest, AccentedLettersInTextFields)
{
    // clang-format off
    struct Case {
        const char* script;
        uint8_t type;
        const char* want;
    } cases[] = {
        {"jos" E_ACUTE "<Enter>", FIELD_TEXT, "jos" E_ACUTE},
        {"jos" E_ACUTE "<Enter>", FIELD_NAME, "Jos" E_ACUTE},
        {"jos" E_ACUTE "<Enter>", FIELD_UPPER, "JOS" CAP_E_ACUTE},
        {E_ACUTE "mile " N_TILDE "u<Enter>", FIELD_NAME, CAP_E_ACUTE "mile " CAP_N_TILDE "u"},
        {CAP_N_TILDE "o<Enter>", FIELD_NAME, N_TILDE "o"},        // Shift at a word start: lower case
        {A_ACUTE "lvaro<Enter>", FIELD_NAME, A_ACUTE "lvaro"},    // no capital in the code page
        {"\207a\x81<Enter>", FIELD_UPPER, "\200A\x9a"},
        {"a\263b\xdb<Enter>", FIELD_TEXT, "ab"},             // lines and blocks are no letters
        {"1" E_ACUTE "2<Enter>", FIELD_DIGITS, "12"},
    };
    // clang-format on
    for (const auto& c : cases) {
        char v[10];
        std::memset(v, ' ', sizeof v);
        EXPECT_EQ(edit(c.script, c.type, 10, v), 13) << c.script;
        EXPECT_EQ(std::string(v, 10), text(c.want, 10)) << c.script;
    }
    // Stored as code page bytes and shown as the same cells.
    EXPECT_EQ(row_text(3, 2, 3),
              "1"
              "2 ");
    char name[10];
    std::memset(name, ' ', sizeof name);
    edit("jos" E_ACUTE "<Enter>", FIELD_NAME, 10, name);
    EXPECT_EQ(ch_at(5, 3), 0x82);
}

// Every letter's other case is the code page's letter whose Unicode glyph
// is that case (Latin-1 puts the capitals 0x20 below the small letters).
TEST(Cp437Letters, CasesFollowTheGlyphs)
{
    int pairs = 0;
    for (int b = 0x80; b < 0x100; ++b) {
        uint8_t ch = static_cast<uint8_t>(b);
        if (!cp437_is_letter(ch)) continue;
        char32_t u = cp437_to_unicode(ch);
        int up = u >= 0xE0 && u <= 0xFE && u != 0xF7 ? cp437_from_unicode(u - 0x20) : -1;
        int down = u >= 0xC0 && u <= 0xDE && u != 0xD7 ? cp437_from_unicode(u + 0x20) : -1;
        EXPECT_EQ(cp437_upper(ch), up >= 0 ? up : ch) << b;
        EXPECT_EQ(cp437_lower(ch), down >= 0 ? down : ch) << b;
        if (up >= 0) ++pairs;
    }
    EXPECT_EQ(pairs, 8);  // c cedilla, u umlaut, e acute, a umlaut, a ring, ae, o umlaut, n tilde
    EXPECT_FALSE(cp437_is_letter(0xB3));
    EXPECT_TRUE(cp437_is_letter(0xA0));
    EXPECT_EQ(cp437_upper('q'), 'Q');
}

// One case of a number field: the keys, the value before and after, the key
// that ended the edit, and what the field shows afterwards.
template <typename T>
struct NumberCase {
    const char* script;
    T start, want;
    int key;
    const char* shown;
};

TEST_F(FieldTest, YearEntry)
{
    // clang-format off
    const NumberCase<uint8_t> cases[] = {
        {"91", YEAR_NONE, 91, 13, "1991"},             // two digits: the 1900s, and the field is done
        {"1991", YEAR_NONE, 91, 13, "1991"},           // 19 and 20 wait for two more
        {"2024", YEAR_NONE, 124, 13, "2024"},
        {"2099", 5, 199, 13, "2099"},
        {"1900", 50, 0, 13, "1900"},
        {"00", 50, 0, 13, "1900"},
        {"19<Enter>", YEAR_NONE, 19, 13, "1919"},
        {"20<Tab>", YEAR_NONE, 20, 9, "1920"},
        {"5<Enter>", YEAR_NONE, 5, 13, "1905"},
        {"21", YEAR_NONE, 21, 13, "1921"},
        {"190<Enter>", 91, 91, 13, "1991"},            // no year: the value stays
        {"2<Backspace>2025", YEAR_NONE, 125, 13, "2025"},
        {"<Enter>", YEAR_NONE, YEAR_NONE, 13, " 0  "}, // nothing typed yet
        {"<Left>", 124, 124, 331, "2024"},
        {"1<F1>9<Right>", YEAR_NONE, 19, 333, "1919"},
        {"<Esc>", 91, 91, 27, "1991"},
    };
    // clang-format on
    for (const auto& c : cases) {
        uint8_t v = c.start;
        EXPECT_EQ(edit(c.script, FIELD_YEAR, 4, &v, 0, "yearhelp"), c.key) << c.script;
        EXPECT_EQ(v, c.want) << c.script;
        EXPECT_EQ(row_text(3, 2, 4), c.shown) << c.script;
    }
    EXPECT_EQ(asked.topics(), std::vector<std::string>{"yearhelp"});
}

TEST_F(FieldTest, QuantityEntryStopsAt32767)
{
    // clang-format off
    const NumberCase<int16_t> cases[] = {
        {"40000<Enter>", 0, 4000, 13, "    4000"},      // the fifth digit would pass 32767: refused
        {"32767<Enter>", 0, 32767, 13, "   32767"},
        {"32768<Enter>", 0, 3276, 13, "    3276"},
        {"99999999<Enter>", 0, 9999, 13, "    9999"},
        {"12345678<Enter>", 0, 12345, 13, "   12345"}, // refused digits never fill the field
        {"4<Enter>", 32767, 4, 13, "       4"},        // the number ends at the blank after the 4
        {"<Right><Right><Right>4<Enter>", 32767, 32767, 13, "   32767"},  // 42767: refused
        {"<Right><Right><Right>1<Enter>", 32767, 12767, 13, "   12767"},
        {"<Enter>", -1, -1, 13, "      -1"},          // a negative count is shown as stored
        {"7<Enter>", -25536, 7, 13, "       7"},
        {"<Tab>", 250, 250, 9, "     250"},
    };
    // clang-format on
    for (const auto& c : cases) {
        int16_t v = c.start;
        EXPECT_EQ(edit(c.script, FIELD_QUANTITY, 8, &v), c.key) << c.script;
        EXPECT_EQ(v, c.want) << c.script;
        EXPECT_EQ(row_text(3, 2, 8), c.shown) << c.script;
    }
}

int handler_calls = 0;
int pick_handler(const FormField& f, const int*)
{
    ++handler_calls;
    std::memcpy(f.value, "HND", 3);
    return 324;
}

TEST_F(FieldTest, AHandlerReplacesTheEditor)
{
    char v[3] = {' ', ' ', ' '};
    start("");
    FormField f{0, 0, FIELD_UPPER, 3, 0, v, nullptr, pick_handler};
    EXPECT_EQ(field_edit(f, kKeys), 324);
    EXPECT_EQ(handler_calls, 1);
    EXPECT_EQ(std::string(v, 3), "HND");
    EXPECT_EQ(row_text(0, 0, 3), "HND");
    EXPECT_EQ(fields.fill, ' ');
}

}  // namespace
