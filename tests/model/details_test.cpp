// The details record: its fields as text and their checks, the notes
// written in a transaction, and text folded with case and accents ignored.
#include "dates/utf8.h"
#include "model/details.h"
#include "model/history.h"
#include "store/db.h"
#include "support/in_dir.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies two bytes of type and no terminator, so the literal must hold at least two characters: "
// " for a card without a type, " A" for one with. Every byte not set here stays zero.
CardRec card(uint16_t number, const char* type)
{
    CardRec c{};
    card_set_number(c, number);
    std::memcpy(c.type, type, 2);
    return c;
}

// The year counts from 1900, so 124 is 2024. Exactly five bytes of abbrev are copied, so a shorter
// name must be padded with blanks to five.
DirEntry set_of(uint8_t year, const char* abbrev)
{
    DirEntry e{};
    e.year = year;
    std::memcpy(e.abbrev, abbrev, 5);
    return e;
}

// Lengths are tried on both sides of the limit: 16 characters of printed_number and 30 of
// certificate are taken whole, while 17 and 31 are refused rather than cut short.
TEST(DetailText, EachFieldTakesTextOfItsKindAndRefusesTheRest)
{
    // clang-format off
    struct Case {
        DetailField field;
        std::string text;
        std::string stored;  // as detail_get gives it back; "!" when refused
    } cases[] = {
        {DetailField::printed_number, "BCP-1", "BCP-1"},
        {DetailField::printed_number, "27a   ", "27a"},                 // trailing blanks dropped
        {DetailField::printed_number, "US1\xc3\xa9", "!"},              // ASCII only
        {DetailField::printed_number, std::string(16, '9'), std::string(16, '9')},
        {DetailField::printed_number, std::string(17, '9'), "!"},
        {DetailField::full_name, "Shōta Imanaga", "Shōta Imanaga"},
        {DetailField::full_name, "大谷翔平", "大谷翔平"},
        {DetailField::full_name, "bad \xc3", "!"},                      // cut UTF-8
        {DetailField::full_name, "over\xc0\xaflong", "!"},              // an overlong form
        {DetailField::full_name, "line\nbreak", "!"},                   // a control character
        {DetailField::full_name, std::string(96, 'x'), std::string(96, 'x')},
        {DetailField::full_name, std::string(48, 'x') + std::string(24, '\xc3') , "!"},
        {DetailField::certificate, std::string(30, '1'), std::string(30, '1')},
        {DetailField::certificate, std::string(31, '1'), "!"},
        {DetailField::purchase_date, "2024-02-29", "2024-02-29"},
        {DetailField::purchase_date, "2023-02-29", "!"},
        {DetailField::purchase_date, "24-02-29", "!"},
        {DetailField::purchase_date, "1899-12-31", "!"},
        {DetailField::purchase_date, "", ""},
        {DetailField::purchase_price, "12.5", "12.50"},
        {DetailField::purchase_price, "0", "0.00"},                     // a card given: 0, not none
        {DetailField::purchase_price, ".75", "0.75"},
        {DetailField::purchase_price, "007.", "7.00"},
        {DetailField::purchase_price, "99999999.99", "99999999.99"},
        {DetailField::purchase_price, "100000000", "!"},
        {DetailField::purchase_price, "1.234", "!"},
        {DetailField::purchase_price, "-1", "!"},
        {DetailField::purchase_price, "1,50", "!"},
        {DetailField::purchase_price, ".", "!"},
        {DetailField::graded_price, "250000", "250000.00"},
    };
    // clang-format on
    for (const auto& c : cases) {
        DetailRec d = detail_for(set_of(124, "BTOPP"), card(1, "  "));
        // A record of no details is a fault in itself. With a team in it, a case that leaves its
        // own field unset still passes detail_fault below, so a fault there can only come from the
        // field under test.
        ASSERT_EQ(detail_set(d, DetailField::team, "Astros"), "");
        // Taken after the team is set, so the comparison below also catches a refusal that
        // disturbs another field.
        DetailRec was = d;
        std::string why = detail_set(d, c.field, c.text);
        if (c.stored == "!") {
            EXPECT_NE(why, "") << detail_field_name(c.field) << " " << c.text;
            // Compares the whole record byte by byte, which shows even a half-written field that
            // detail_get would not give back.
            EXPECT_EQ(std::memcmp(&d, &was, sizeof d), 0) << "a refusal changes nothing";
            continue;
        }
        EXPECT_EQ(why, "") << detail_field_name(c.field) << " " << c.text;
        // The text comes back in its stored form, not as typed: "12.5" reads as "12.50" and "007."
        // as "7.00".
        EXPECT_EQ(detail_get(d, c.field), c.stored);
        EXPECT_EQ(detail_fault(d), "");
    }
}

TEST(DetailText, TheNamesOfTheFieldsAreThoseOfTheColumns)
{
    // Must stand in the order of the DetailField values, since the loop turns each index into a
    // field. The loop's bound is DETAIL_FIELD_COUNT and not the length of this array, so a new
    // field needs its name added here as well.
    const char* names[] = {"printed_number", "full_name", "team",     "grader", "grade",       "certificate",
                           "purchase_date",  "purchase_price", "location", "note", "graded_price"};
    for (int i = 0; i < DETAIL_FIELD_COUNT; ++i)
        EXPECT_STREQ(detail_field_name(static_cast<DetailField>(i)), names[i]);
}

TEST(DetailText, ABlankRecordHoldsNoDetails)
{
    DetailRec d = detail_for(set_of(91, "BTOPP"), card(5, " A"));
    EXPECT_TRUE(detail_blank(d));
    EXPECT_EQ(detail_purchase_price(d), DETAIL_NO_PRICE);
    EXPECT_EQ(detail_graded_price(d), DETAIL_NO_PRICE);
    // The key alone does not make a record worth storing: one that names its card but holds
    // nothing else is reported as a fault.
    EXPECT_EQ(detail_fault(d), "a record of no details");
    // A price of 0 is a detail, distinct from DETAIL_NO_PRICE, so it alone makes the record no
    // longer blank.
    ASSERT_EQ(detail_set(d, DetailField::purchase_price, "0"), "");
    EXPECT_FALSE(detail_blank(d));
    // Clearing the price must bring back the "no price" state and not leave a 0 behind, or the
    // record would never count as blank again.
    ASSERT_EQ(detail_set(d, DetailField::purchase_price, ""), "");
    EXPECT_TRUE(detail_blank(d));
    // The key is the card as the history names it.
    EXPECT_EQ(detail_card(d), history_card(91, "BTOPP", card(5, " A")));
}

TEST(DetailText, StoredFaultsAreFound)
{
    // Starts from a record without faults, so that each case below has exactly one thing wrong
    // with it.
    DetailRec base = detail_for(set_of(91, "BTOPP"), card(5, " A"));
    ASSERT_EQ(detail_set(base, DetailField::team, "Cubs"), "");
    // clang-format off
    struct Case {
        const char* what;
        // Writes the bytes directly, because detail_set refuses such values and could not produce
        // them. The lambdas capture nothing, which is what lets them convert to a plain function
        // pointer.
        void (*spoil)(DetailRec&);
    } cases[] = {
        {"a day past 2155", [](DetailRec& d) { d.purchase_day[0] = 0xFF; }},
        {"a negative price", [](DetailRec& d) { d.purchase_price[0] = 0xFE; }},
        {"a price past the bound", [](DetailRec& d) { std::memset(d.graded_price, 0x7F, 8); }},
        {"a text that is not UTF-8", [](DetailRec& d) { d.note[0] = '\xff'; }},
        {"a control character", [](DetailRec& d) { d.location[0] = '\t'; }},
        {"bytes behind a text's end", [](DetailRec& d) { d.team[40] = 'x'; }},
        {"a grade past ASCII", [](DetailRec& d) { d.grade[0] = '\xe9'; }},
    };
    // clang-format on
    for (const auto& c : cases) {
        DetailRec d = base;
        c.spoil(d);
        EXPECT_NE(detail_fault(d), "") << c.what;
    }
    // The base record must still pass; otherwise the faults found above could have come from it
    // and not from the spoiling.
    EXPECT_EQ(detail_fault(base), "");
}

// A folded text can be longer than its source: the single byte \xff becomes the three bytes of
// U+FFFD. One letter can also become two, as ß gives "ss" and Æ gives "ae".
TEST(TextFold, CaseAndAccentsAreIgnored)
{
    // clang-format off
    struct Case {
        const char* text;
        const char* folded;
    } cases[] = {
        {"Yordan Álvarez", "yordan alvarez"},
        {"YORDAN ALVAREZ", "yordan alvarez"},
        {"Shōta Imanaga", "shota imanaga"},
        {"Nguyễn Đức", "nguyen duc"},
        {"Łukasz Øster", "lukasz oster"},
        {"Straße", "strasse"},
        {"ÆBLE Œuvre", "aeble oeuvre"},
        {"Ωμέγα Дмитрий", "ωμέγα дмитрий"},  // other scripts: lower case, marks kept
        {"大谷翔平", "大谷翔平"},
        {"bad\xff" "byte", "bad\xef\xbf\xbd" "byte"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(text_fold(c.text), c.folded) << c.text;
}

TEST(Utf8, CodePointsAndBack)
{
    std::string s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x83\x8f";  // a é € and a card of four bytes
    std::u32string cps = utf8_decode(s);
    // Ten bytes give four code points, from sequences of one, two, three and four bytes.
    EXPECT_EQ(cps, (std::u32string{U'a', 0xE9, 0x20AC, 0x1F0CF}));
    EXPECT_EQ(utf8_encode(cps), s);
    EXPECT_TRUE(utf8_valid(s));
    // In order: a sequence cut short, the surrogate U+D800, a value above U+10FFFF, an overlong
    // form of "/", and a continuation byte with no lead byte.
    for (const char* bad : {"\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe0\x80\xaf", "\x80"})
        EXPECT_FALSE(utf8_valid(bad)) << bad;
    EXPECT_EQ(latin_base(0x14D), "o");
    // One letter may have a base of two, and its case is kept here; text_fold gives the same
    // letter in lower case.
    EXPECT_EQ(latin_base(0xC6), "AE");
    EXPECT_EQ(latin_base(0x3A9), "");
}

// The notes of changes, written in transactions on a real folder.
class DetailsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests name their files relative to the working folder ("./", DETAILS_FILE), so this
        // has to come before the index is created.
        in_ = std::make_unique<InDir>(dir.path());
        db_reset();
        model_reset();
        // The set index held open, as the programs hold their folder while
        // they change it.
        ASSERT_EQ(db_create(dir_def()), 0);
        index_ = db_open(dir_def());
        ASSERT_GE(index_, 0);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the details are let go before the store is reset, and the
        // folder is left while dir still exists.
        details_end();
        db_close(index_);
        db_reset();
        in_.reset();
    }
    // Notes, written and committed (or rolled back).
    int commit(const std::function<void()>& notes, bool keep = true)
    {
        // The first commit of a test takes the folder and later ones go on with the same taking,
        // so they also test what the details keep between transactions. On a failure here the
        // notes are never run.
        if (!details_taken("./") && details_begin("./") != 0) return -1;
        if (db_begin() != 0) return -1;
        notes();
        int r = details_write();
        // A rollback asked for with keep = false returns 0 when the writing itself went well, so
        // callers can tell it from a failed write.
        if (r != 0 || !keep) {
            db_rollback();
            // The store's rollback and the dropping of the notes go together; otherwise look-ups
            // could still answer from changes the file does not hold.
            details_dropped();
            return r;
        }
        r = db_commit();
        // The notes count as kept only once the commit has succeeded; a failed commit drops them
        // just as a rollback does.
        if (r == 0) details_kept();
        else details_dropped();
        return r;
    }
    DetailRec with_team(const DirEntry& s, uint16_t n, const char* team)
    {
        DetailRec d = detail_for(s, card(n, "  "));
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a record cannot do.
        EXPECT_EQ(detail_set(d, DetailField::team, team), "");
        return d;
    }
    std::string team_of(const DirEntry& s, uint16_t n)
    {
        DetailRec d;
        // Gives "-" for a card without details, so no test may use that as a team name.
        return details_find(s, card(n, "  "), d) ? detail_get(d, DetailField::team) : "-";
    }
    bool file() { return access(DETAILS_FILE, F_OK) == 0; }

    TempDir dir;
    // The two sets differ in their year alone, so a look-up or removal that ignored the year would
    // mix them up.
    DirEntry a = set_of(91, "BTOPP"), b = set_of(92, "BTOPP");

private:
    std::unique_ptr<InDir> in_;
    int index_ = -1;
};

TEST_F(DetailsFileTest, TheFirstDetailsMakeTheFileAndARollbackNone)
{
    ASSERT_EQ(commit([&] { details_note(with_team(a, 1, "Cubs")); }, false), 0);
    EXPECT_FALSE(file());
    EXPECT_EQ(team_of(a, 1), "-");
    // Notes of no details make no file.
    ASSERT_EQ(commit([&] { details_note_remove(a, card(1, "  ")); }), 0);
    EXPECT_FALSE(file());
    ASSERT_EQ(commit([&] {
                  // Noted with card 2 before card 1, so the order of the notes is not the order of
                  // the cards.
                  details_note(with_team(a, 2, "Mets"));
                  details_note(with_team(a, 1, "Cubs"));
              }),
              0);
    EXPECT_TRUE(file());
    EXPECT_EQ(team_of(a, 1), "Cubs");
    EXPECT_EQ(team_of(a, 2), "Mets");
    // Read again from the file.
    details_end();
    // Ending and beginning again means the answer has to come from the file and not from what was
    // held in memory.
    ASSERT_EQ(details_begin("./"), 0);
    EXPECT_EQ(team_of(a, 2), "Mets");
}

TEST_F(DetailsFileTest, ChangesRemovalsAndMoves)
{
    ASSERT_EQ(commit([&] {
                  for (uint16_t n = 1; n <= 4; ++n) details_note(with_team(a, n, "A"));
                  details_note(with_team(b, 1, "B"));
              }),
              0);
    // One transaction mixes a change, a removal, a new record and a move to another set, and all
    // must hold together after the commit.
    ASSERT_EQ(commit([&] {
                  details_note(with_team(a, 1, "changed"));
                  details_note_remove(a, card(2, "  "));
                  details_note(with_team(a, 9, "new"));
                  EXPECT_TRUE(details_note_move(a, card(3, "  "), b, card(3, "  ")));
                  // Not onto a card with details of its own.
                  EXPECT_FALSE(details_note_move(a, card(4, "  "), b, card(1, "  ")));
                  // Noted changes are read before they are written.
                  EXPECT_EQ(team_of(b, 3), "A");
                  EXPECT_EQ(team_of(a, 3), "-");
              }),
              0);
    EXPECT_EQ(team_of(a, 1), "changed");
    EXPECT_EQ(team_of(a, 2), "-");
    EXPECT_EQ(team_of(a, 3), "-");
    // The refused move left both sides alone: card 4 keeps its details here, and card 1 of the
    // other set keeps "B" below.
    EXPECT_EQ(team_of(a, 4), "A");
    EXPECT_EQ(team_of(a, 9), "new");
    EXPECT_EQ(team_of(b, 1), "B");
    EXPECT_EQ(team_of(b, 3), "A");
    // A set's details go together; another set's stay.
    ASSERT_EQ(commit([&] { details_note_remove_set(a); }), 0);
    for (uint16_t n : {1, 2, 3, 4, 9}) EXPECT_EQ(team_of(a, n), "-") << n;
    EXPECT_EQ(team_of(b, 1), "B");
    EXPECT_EQ(team_of(b, 3), "A");
}

TEST_F(DetailsFileTest, CheckNamesEveryFault)
{
    ASSERT_EQ(commit([&] {
                  details_note(with_team(a, 1, "Cubs"));
                  details_note(with_team(a, 2, "Mets"));
                  details_note(with_team(b, 1, "Reds"));
              }),
              0);
    // The details let go of their file before the test opens it on its own and changes it behind
    // their back.
    details_end();
    // A stored record spoiled through the store itself.
    int s = details_open("./");
    ASSERT_GE(s, 0);
    DetailRec d = with_team(a, 2, "Mets");
    // The same record serves as key and as result: its set and card select the stored record,
    // which then overwrites it whole.
    ASSERT_EQ(db_find(s, &d, &d), 0);
    // Only the price is spoiled. The key stays as it was, so the update goes back to the same
    // record.
    std::memcpy(d.purchase_price, "\x01\x02\x03\x04\x05\x06\x07\xF0", 8);
    ASSERT_EQ(db_update(s, &d), 0);
    std::vector<std::pair<int32_t, std::string>> faults;
    // Set 92 holds no card 1.
    int n = details_check(
        s, [](const DetailRec& r) { return r.year == 91; },
        [&](int32_t rec, const std::string& what) { faults.emplace_back(rec, what); });
    // Closed before the checks, so a fatal assertion below cannot leave the file open.
    db_close(s);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(faults.size(), 2u);
    // Records are numbered from 0 in key order: set 91 card 1 is 0, set 91 card 2 is 1 and set 92
    // card 1 is 2. The spoiled price is therefore record 1, and the card its set does not hold is
    // record 2.
    EXPECT_EQ(faults[0].first, 1);
    EXPECT_NE(faults[0].second.find("purchase price"), std::string::npos) << faults[0].second;
    EXPECT_EQ(faults[1].first, 2);
    EXPECT_NE(faults[1].second.find("card that its set does not hold"), std::string::npos);
}

TEST_F(DetailsFileTest, ALinkIsNotTheCollectionsOwnFile)
{
    ASSERT_EQ(commit([&] { details_note(with_team(a, 1, "Cubs")); }), 0);
    details_end();
    // The link leads to a sound details file, so the refusals below can only be due to the link
    // itself.
    ASSERT_EQ(rename(DETAILS_FILE, "elsewhere"), 0);
    ASSERT_EQ(symlink("elsewhere", DETAILS_FILE), 0);
    EXPECT_EQ(details_open("./"), DETAILS_NOT_OWN);
    EXPECT_EQ(details_begin("./"), DETAILS_NOT_OWN);
    EXPECT_FALSE(details_taken("./"));
}

}  // namespace
