// Monkey runs: the whole program driven by random keys, 200 runs of 2 000
// keys, each from its own seed, on a small collection; after every run the
// files must be sound. A failing seed is printed so it can be replayed.
#include "model/records.h"
#include "catalog/catalog.h"
#include "store/db.h"
#include "support/catalog_fixture.h"
#include "support/vlm_run.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

namespace {

constexpr int kRuns = 200;
constexpr int kKeys = 2000;

// Keys the screens use, weighted towards the lists' and menus' own; the
// keys that end the program (Alt-M, and Q of OPTIONS) are left out. Enter
// on Quit still ends it now and then: the program is then started again on
// the keys that are left, as a user would.
std::vector<std::string> random_keys(unsigned seed)
{
    static const char* const kNamed[] = {"<Up>",    "<Down>",  "<Left>",      "<Right>",    "<PgUp>",
                                         "<PgDn>",  "<Enter>", "<Enter>",     "<Esc>",      "<Esc>",
                                         "<F1>",    "<F10>",   "<Alt-I>",     "<Alt-C>",    "<Alt-R>",
                                         "<Alt-O>", "<Tab>",   "<Ctrl-Home>", "<Ctrl-End>", "<Backspace>"};
    static const char kPlain[] = "abcdeginmprstuvy+-*=0123456789 ABDEGMNSV";
    std::mt19937 rng(seed);
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i) {
        if (rng() % 2) keys.push_back(kNamed[rng() % (sizeof kNamed / sizeof kNamed[0])]);
        else keys.push_back(std::string(1, kPlain[rng() % (sizeof kPlain - 1)]));
    }
    return keys;
}

// Runs the program on the keys, starting it again after each Quit, until
// the keys are used up; the exit code that ended the runs otherwise.
int run_keys(const std::string& dir, const std::vector<std::string>& keys, int& starts)
{
    size_t from = 0;
    starts = 0;
    for (;;) {
        std::string script;
        for (size_t i = from; i < keys.size(); ++i) script += keys[i];
        VlmRun r = run_vlm(dir, script);
        ++starts;
        if (r.code != 0 || r.keys_left == 0) return r.code == 0 ? -1 : r.code;
        from = keys.size() - r.keys_left;
    }
}

class MonkeyTest : public CatalogTest {
protected:
    // Sets 91 BTOPP and 92 FFLEE with a few single and set cards.
    void collection()
    {
        abbrevs({abbrev_rec("BTOPP", "Topps"), abbrev_rec("FFLEE", "Fleer")});
        DirEntry a = set_rec(91, "BTOPP", "Topps"), b = set_rec(92, "FFLEE", "Fleer");
        sets({a, b});
        card_file(a, {{0, "0A", "case", ' ', 50, 40, 30, 1, 0, 0},
                      {0, "1A", "box", ' ', 5, 4, 3, 1, 1, 0},
                      {0, "2A", "pack", ' ', 1, 1, 1, 2, 0, 0},
                      {0, "3A", "set", ' ', 20, 15, 10, 0, 1, 0},
                      {1, " A", "Ann Able", 'R', 1.5f, 1, 0.5f, 2, 1, 0},
                      {2, " A", "Bob Baker", ' ', 0.25f, 0.2f, 0.1f, 1, 0, 3},
                      {3, " B", "Cal Cole", ' ', 3, 2, 1, 0, 0, 0}});
        card_file(b, {{5, "  ", "Dee Dunn", ' ', 2, 1.5f, 1, 1, 1, 1}});
        db_close_all();
        db_reset();
    }

    // Every fault of the collection after a run, in words; "" when sound.
    std::string faults()
    {
        std::ostringstream f;
        db_reset();
        catalog_reset();
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            std::string n = e.path().filename().string();
            if (n.size() > 8 && n.compare(n.size() - 8, 8, "-journal") == 0) f << "journal left: " << n << "; ";
        }
        auto ordered = [&](const std::string& name, int16_t key, int16_t len, auto rec) {
            using Rec = decltype(rec);
            DbDef def = card_def();
            std::snprintf(def.name, sizeof def.name, "%s", name.c_str());
            def.key_length = key;
            def.record_length = len;
            Rec buf;
            def.buffer = &buf;
            int s = db_open(def);
            if (s < 0) {
                f << name << " does not open; ";
                return std::vector<Rec>{};
            }
            std::vector<Rec> all;
            Rec r;
            for (int ok = db_first(s, &r); ok == 0; ok = db_next(s, &r)) {
                if (!all.empty() && std::memcmp(&all.back(), &r, static_cast<size_t>(key)) >= 0)
                    f << name << " keys out of order at " << all.size() << "; ";
                all.push_back(r);
            }
            db_close(s);
            return all;
        };
        ordered("FABRV.DAT", 5, 31, AbbrevRec{});
        auto index = ordered("DIRINDEX.DAT", 6, 32, DirEntry{});
        for (const auto& e : index) {
            char name[DB_NAME_SIZE];
            if (card_file_name(name, sizeof name, e) != 0) {
                f << "an unsafe abbreviation in the index; ";
                continue;
            }
            auto cards = ordered(name, 4, 49, CardRec{});
            if (cards.empty() || !card_is_header(cards[0]) ||
                std::memcmp(reinterpret_cast<const uint8_t*>(&cards[0]) + 4, &e, sizeof e) != 0)
                f << name << " header record does not match its index entry; ";
        }
        db_reset();
        return f.str();
    }
};

TEST_F(MonkeyTest, RandomKeysNeverHurtTheFiles)
{
    setenv("VLM_PRINTER", "/dev/null", 1);
    int bad_runs = 0, changed_runs = 0;
    std::string fixture;
    for (int seed = 0; seed < kRuns; ++seed) {
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
        collection();
        if (fixture.empty()) fixture = read_file(dir.file("91BTOPP.DAT")) + read_file(dir.file("DIRINDEX.DAT"));
        int starts = 0;
        int code = run_keys(dir.path(), random_keys(static_cast<unsigned>(seed)), starts);
        std::string f = faults();
        if (code != -1 || !f.empty()) {
            ADD_FAILURE() << "seed " << seed << ": exit code " << code << " after " << starts << " starts; " << f
                          << "(replay: random_keys(" << seed << ") on the fixture)";
            if (++bad_runs == 3) break;
        }
        if (read_file(dir.file("91BTOPP.DAT")) + read_file(dir.file("DIRINDEX.DAT")) != fixture) ++changed_runs;
    }
    // The keys reach the screens that change the files.
    EXPECT_GT(changed_runs, kRuns / 10);
    std::printf("monkey: %d runs of %d keys, %d changed the collection\n", kRuns, kKeys, changed_runs);
    unsetenv("VLM_PRINTER");
}

}  // namespace
