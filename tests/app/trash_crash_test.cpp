// The trash under power loss: Delete Card and Delete Set through the
// screens, and vlmtool undelete and trash --empty, run on the simulated
// file system with the power cut before every I/O event of the action and
// of the shutdown after it (writes applied, dropped or torn). The next
// start must find cards, index, details, history and trash all as before
// the action or all as after it.
#include "model/details.h"
#include "model/history.h"
#include "model/trash.h"
#include "support/catalog_fixture.h"
#include "support/sim_fs.h"
#include "support/vlm_run.h"
#include "tool/vlmtool.h"

#include <cstdio>
#include <dirent.h>
#include <functional>
#include <sstream>

namespace {

// The record files of a collection: name (or ".DAT" for card data
// files), key length and record length.
struct FileKind {
    const char* name;
    int16_t key, length;
};
constexpr FileKind kKinds[] = {
    {"FABRV.DAT", 5, 31},
    {"DIRINDEX.DAT", 6, 32},
    {HISTORY_FILE, HISTORY_KEY_LENGTH, sizeof(HistoryRec)},
    {DETAILS_FILE, DETAILS_KEY_LENGTH, sizeof(DetailRec)},
    {TRASH_FILE, TRASH_KEY_LENGTH, sizeof(TrashRec)},
    {".DAT", 4, 49},
};

const FileKind* kind_of(const std::string& n)
{
    for (const FileKind& k : kKinds)
        if (n == k.name || (k.name[0] == '.' && n[0] >= '0' && n[0] <= '9' && n.ends_with(k.name))) return &k;
    return nullptr;  // the log, journals, files written beside
}

// Every record of every record file of the image as the next start finds
// them (the log replayed first), as one text; fault names what the store
// refused.
std::string collection_of(SimFs& fs, std::string& fault)
{
    db_reset();
    db_set_io(&fs);
    std::ostringstream out;
    if (db_recover("FABRV.DAT") != 0) fault = "the log cannot be replayed";
    for (const std::string& n : fs.list()) {
        const FileKind* kind = kind_of(n);
        if (!kind) continue;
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

// vlmtool in-process, its output dropped; a power loss goes on up.
void vlmtool(std::vector<std::string> args)
{
    args.insert(args.begin(), "vlmtool");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    FILE* null = std::fopen("/dev/null", "w");
    try {
        int code = vlmtool_main(static_cast<int>(args.size()), argv.data(), null, null);
        std::fclose(null);
        EXPECT_EQ(code, 0);
    } catch (...) {
        std::fclose(null);
        throw;
    }
}

// Runs action on a copy of base, then again with the power cut before each
// of its I/O events (three crash images each).
void power_loss_campaign(const SimFs& base, const std::function<void()>& action)
{
    std::string fault;
    SimFs b0 = base.clone();
    const std::string before = collection_of(b0, fault);
    ASSERT_EQ(fault, "");
    SimFs done = base.clone();
    db_set_default_io(&done);
    done.arm();
    action();
    db_set_default_io(nullptr);
    const long long events = done.events();
    const std::string after = collection_of(done, fault);
    ASSERT_EQ(fault, "");
    ASSERT_NE(before, after) << "the action changed nothing";
    int bad = 0;
    for (long long k = 1; k <= events && bad < 3; ++k) {
        for (int seed = 0; seed < 3 && bad < 3; ++seed) {
            SimFs fs = base.clone();
            db_set_default_io(&fs);
            fs.arm(k);
            try {
                action();
            } catch (const SimCrash&) {
            }
            db_set_default_io(nullptr);
            std::mt19937 rng(static_cast<unsigned>(k * 977 + seed));
            SimFs img = fs.crash_image(rng);
            fault.clear();
            std::string got = collection_of(img, fault);
            bool ok = fault.empty() && (got == before || got == after);
            if (!ok) ++bad;
            EXPECT_TRUE(ok) << "power loss before event " << k << " of " << events << ", seed " << seed << ": "
                            << (fault.empty() ? "neither before nor after" : fault);
        }
    }
    db_reset();
}

class TrashCrashTest : public CatalogTest {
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

// The scripts, on the one set 91 BTOPP.
const char* const kChange = "<Alt-C>c<Enter><Enter>4.5<F2>27a<Down>Sh<U+014D>ta<F10><F10><Esc><Esc><Alt-O>q";
const char* const kDeleteFirst = "<Alt-C>c<Enter>dy<Esc><Esc><Alt-O>q";
const char* const kDeleteSecond = "<Alt-C>c<Enter><Down>dy<Esc><Esc><Alt-O>q";
const char* const kDeleteSet = "<Alt-C>cdy<Esc><Alt-O>q";

TEST_F(TrashCrashTest, DeletesAndUndeletesAreWholeOrNotAtAll)
{
    const std::vector<CardSpec> cards = {{1, " A", "Ann Able", ' ', 1.5f, 0, 0, 1}, {2, " A", "Bob Baker"}};
    auto screens = [](const char* script) {
        return [script] { EXPECT_EQ(run_vlm(".", script).code, 0); };
    };
    // clang-format off
    struct Case {
        const char* what;
        std::vector<const char*> made;  // run first, outside the campaign
        std::function<void()> action;
    } cases[] = {
        {"the first delete, of a card with details: the trash made", {kChange}, screens(kDeleteFirst)},
        {"a delete of a card with details into a trash there", {kChange, kDeleteSecond}, screens(kDeleteFirst)},
        {"a delete of a set with details", {kChange, kDeleteSecond}, screens(kDeleteSet)},
        {"undelete of a set with details", {kChange, kDeleteSet},
         [] { vlmtool({"undelete", "91", "BTOPP", "."}); }},
        {"undelete of a card with details, the trash kept", {kChange, kDeleteSecond, kDeleteFirst},
         [] { vlmtool({"undelete", "91", "BTOPP", "1", " A", "."}); }},
        {"trash --empty", {kChange, kDeleteFirst, kDeleteSet}, [] { vlmtool({"trash", "--empty", "."}); }},
    };
    // clang-format on
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {DETAILS_FILE, HISTORY_FILE, TRASH_FILE, DB_LOG_NAME}) std::remove(dir.file(f).c_str());
        topps_91(cards);
        for (const char* script : c.made) ASSERT_EQ(run_vlm(dir.path(), script).code, 0) << script;
        power_loss_campaign(disk(), c.action);
    }
}

}  // namespace
