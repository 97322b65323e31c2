// A card's details under power loss: Change Card editing details and
// prices, Delete Card and Delete Set of cards with details, run through the
// screens on the simulated file system with the power cut before every I/O
// event of the action and of the shutdown after it (writes applied, dropped
// or torn). The next start must find card records, details and price
// history all as before the action or all as after it.
#include "model/details.h"
#include "model/history.h"
#include "support/catalog_fixture.h"
#include "support/sim_fs.h"
#include "support/vlm_run.h"

#include <cstdio>
#include <dirent.h>
#include <functional>
#include <sstream>

namespace {

// The record files of a collection: name, key length and record length.
struct FileKind {
    const char* suffix;  // the whole name, or ".DAT" for card data files
    int16_t key, length;
};
constexpr FileKind kKinds[] = {
    {"FABRV.DAT", 5, 31},
    {"DIRINDEX.DAT", 6, 32},
    {"PRICEHIS.HIS", HISTORY_KEY_LENGTH, sizeof(HistoryRec)},
    {"CARDDETL.DTL", DETAILS_KEY_LENGTH, sizeof(DetailRec)},
    {".DAT", 4, 49},
};

// Every record of every record file of the image, opened through the store
// (which replays its log), as one text; fault names a file the store refused.
std::string records_of(SimFs& fs, std::string& fault)
{
    db_reset();
    db_set_io(&fs);
    std::ostringstream out;
    // The log first: it may make, rename or remove files.
    if (db_recover("FABRV.DAT") != 0) fault = "the log cannot be replayed";
    for (const std::string& n : fs.list()) {
        const FileKind* kind = nullptr;
        for (const FileKind& k : kKinds)
            if (n == k.suffix || (k.suffix[0] == '.' && n[0] >= '0' && n[0] <= '9' && n.ends_with(k.suffix))) kind = &k;
        if (!kind) continue;  // the log, journals, files beside
        std::vector<uint8_t> buf(static_cast<size_t>(kind->length));
        DbDef def{};
        std::snprintf(def.name, sizeof def.name, "%s", n.c_str());
        def.key_type = 1;
        def.key_length = kind->key;
        def.record_length = kind->length;
        def.buffer = buf.data();
        int s = db_open(def);
        if (s < 0) {
            fault = n + " refused";
            continue;
        }
        out << n << ":";
        for (int ok = db_first(s, buf.data()); ok == 0; ok = db_next(s, buf.data()))
            out << std::string(buf.begin(), buf.end()) << "|";
        out << "\n";
        db_close(s);
    }
    db_reset();
    db_set_io(nullptr);
    return out.str();
}

class DetailsCrashTest : public CatalogTest {
protected:
    // The test folder's files as a settled simulated disk.
    SimFs disk()
    {
        db_close_all();
        db_reset();
        SimFs fs;
        DIR* d = opendir(dir.path().c_str());
        while (dirent* e = d ? readdir(d) : nullptr) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            std::string b = read_file(dir.file(n));
            fs.put(n, std::vector<uint8_t>(b.begin(), b.end()));
        }
        if (d) closedir(d);
        fs.settle();
        return fs;
    }
};

// Runs the script on a copy of base, then again with the power cut before
// each of its I/O events (three crash images each).
void power_loss_campaign(const SimFs& base, const std::string& script)
{
    auto run = [&] { EXPECT_EQ(run_vlm(".", script).code, 0); };
    std::string fault;
    SimFs b0 = base.clone();
    const std::string before = records_of(b0, fault);
    ASSERT_EQ(fault, "");
    SimFs done = base.clone();
    db_set_default_io(&done);
    done.arm();
    run();
    db_set_default_io(nullptr);
    const long long events = done.events();
    const std::string after = records_of(done, fault);
    ASSERT_EQ(fault, "");
    ASSERT_NE(before, after) << "the action changed nothing";
    int bad = 0;
    for (long long k = 1; k <= events && bad < 3; ++k) {
        for (int seed = 0; seed < 3 && bad < 3; ++seed) {
            SimFs fs = base.clone();
            db_set_default_io(&fs);
            fs.arm(k);
            try {
                run_vlm(".", script);
            } catch (const SimCrash&) {
            }
            db_set_default_io(nullptr);
            std::mt19937 rng(static_cast<unsigned>(k * 977 + seed));
            SimFs img = fs.crash_image(rng);
            fault.clear();
            std::string got = records_of(img, fault);
            bool ok = fault.empty() && (got == before || got == after);
            if (!ok) ++bad;
            EXPECT_TRUE(ok) << "power loss before event " << k << " of " << events << ", seed " << seed << ": "
                            << (fault.empty() ? "neither before nor after" : fault);
        }
    }
    db_reset();
}

TEST_F(DetailsCrashTest, CardDetailsAndHistoryChangeTogetherOrNotAtAll)
{
    const std::vector<CardSpec> cards = {{1, " A", "Ann Able", ' ', 1.5f, 0, 0, 1}, {2, " A", "Bob Baker"}};
    // Change Card of the first card: its Mint price and, in the Details
    // form, its printed number and full name.
    const std::string change =
        "<Alt-C>c<Enter><Enter>4.5<F2>27a<Down>Sh<U+014D>ta<F10><F10><Esc><Esc><Alt-O>q";
    // clang-format off
    struct Case {
        const char* what;
        std::string script;
        bool with_details;  // the change above made first, outside the campaign
    } cases[] = {
        {"first details and first price change (both files made)", change, false},
        {"details and prices changed again",
         "<Alt-C>c<Enter><Enter>7<F2><Down><End> Jr.<F10><F10><Esc><Esc><Alt-O>q", true},
        {"delete card with details", "<Alt-C>c<Enter>dy<Esc><Esc><Alt-O>q", true},
        {"delete set with details", "<Alt-C>cdy<Esc><Alt-O>q", true},
    };
    // clang-format on
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {DETAILS_FILE, HISTORY_FILE, DB_LOG_NAME}) std::remove(dir.file(f).c_str());
        topps_91(cards);
        if (c.with_details) {
            // A collection with details and a history already.
            ASSERT_EQ(run_vlm(dir.path(), change).code, 0);
            ASSERT_TRUE(exists(dir.file(DETAILS_FILE)));
            ASSERT_TRUE(exists(dir.file(HISTORY_FILE)));
        }
        power_loss_campaign(disk(), c.script);
    }
}

}  // namespace
