// Whole actions of the program under power loss: split, make set, Add Set
// and Delete Set run through the screens on the simulated file system, with
// the power cut before every I/O event of the action and of the shutdown
// that follows it (writes applied, dropped or torn). The next start must
// find the whole collection as it was before the action or as it is after,
// and never an index entry without its card data file, also when the power
// is cut again during the recovery of the next start, and again after that.
#include "support/catalog_fixture.h"
#include "support/collection_image.h"
#include "support/sim_fs.h"
#include "support/vlm_run.h"
#include "tool/vlmtool.h"

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

class CrashActionsTest : public CatalogTest {
protected:
    // The real files of the test folder, as a settled simulated disk.
    SimFs snapshot() { return disk_of_folder(dir.path()); }
};

// The collection as the next start finds it, in words: every record of
// every record file, opened through the store (which replays its log);
// fault also names an index entry without its card data file.
std::string collection_of(SimFs& fs, std::string& fault)
{
    for (const char* name : {"FABRV.DAT", "DIRINDEX.DAT"})
        if (!fs.has(name)) fault = std::string(name) + " missing";
    std::string out = records_after_recovery(fs, fault);
    // Every index entry has its card data file with the set's header record.
    db_set_io(&fs);
    DirEntry e;
    DbDef idx = dir_def();
    std::snprintf(idx.name, sizeof idx.name, "DIRINDEX.DAT");
    idx.buffer = &e;
    int s = db_open(idx);
    for (int ok = s >= 0 ? db_first(s, &e) : -1; ok == 0; ok = db_next(s, &e)) {
        char name[DB_NAME_SIZE];
        std::snprintf(name, sizeof name, "%02d%.5s.DAT", e.year, e.abbrev);
        auto bytes = fs.contents(name);
        if (bytes.size() < 32 + 49 || std::memcmp(&bytes[32 + 4], &e, sizeof e) != 0)
            fault = std::string("index entry without its card data file: ") + name;
    }
    db_reset();
    db_set_io(nullptr);
    return out;
}

// The folder as a power loss before event j of the next start's recovery
// (the store taking and reading every record file) leaves it.
SimFs recovery_cut(const SimFs& img, long long j, std::mt19937& rng)
{
    SimFs fs = img.clone();
    std::string ignored;
    fs.arm(j);
    try {
        collection_of(fs, ignored);
    } catch (const SimCrash&) {
        db_reset();
        db_set_io(nullptr);
    }
    return fs.crash_image(rng);
}

// The campaign over one action (support/collection_image.h), with the next
// start's recovery cut in its turn: the collection as before or as after,
// and sound, however often the power goes.
void power_loss_with_cut_recovery(const SimFs& base, const std::function<void()>& action)
{
    crash_images(
        base, action, collection_of, 131,
        [](SimFs& img, const CrashPoint& at, const std::string& before, const std::string& after, std::mt19937& rng) {
            std::string fault;
            // The recovery cut before each of its events (for the first image
            // of each crash point), then once more at a random event of the
            // recovery after it.
            long long m = 0;
            if (at.seed == 0) {
                SimFs dry = img.clone();
                collection_of(dry, fault);
                m = dry.events();
            }
            int bad = 0;
            for (long long j = 0; j <= m && bad < 3; ++j) {
                SimFs left = img.clone();
                if (j > 0) {
                    left = recovery_cut(img, j, rng);
                    SimFs probe = left.clone();
                    collection_of(probe, fault);
                    if (probe.events() > 0)
                        left =
                            recovery_cut(left, std::uniform_int_distribution<long long>(1, probe.events())(rng), rng);
                }
                fault.clear();
                std::string got = collection_of(left, fault);
                for (const auto& name : left.list())
                    if (name.find(".stale") != std::string::npos) fault = name + " left: a log or journal set aside";
                bool ok = fault.empty() && (got == before || got == after);
                if (!ok) ++bad;
                EXPECT_TRUE(ok) << "power loss before event " << at.k << " of " << at.n << " (after " << at.last.kind
                                << " " << at.last.name << "), seed " << at.seed
                                << (j > 0 ? ", then before event " + std::to_string(j) + " of " + std::to_string(m) +
                                                " of the recovery and again"
                                          : std::string())
                                << ": " << (fault.empty() ? "neither before nor after" : fault) << "\nbefore:\n"
                                << before << "after:\n"
                                << after << "got:\n"
                                << got;
            }
            return bad;
        });
}

TEST_F(CrashActionsTest, EveryActionIsWholeAfterAPowerLossAtAnyEvent)
{
    const std::vector<CardSpec> set = {{0, "3A", "set", ' ', 0, 0, 0, 2},
                                       {1, " A", "a", ' ', 0, 0, 0, 1},
                                       {2, " A", "b", ' ', 0, 0, 0, 1},
                                       {3, " A", "c", ' ', 0, 0, 0, 3},
                                       {4, " B", "d", ' ', 0, 0, 0, 1}};
    // clang-format off
    struct Case {
        const char* what;
        const char* script;  // from the main screen, back to it, then Quit
        const char* before = nullptr;  // run first, outside the campaign
    } cases[] = {
        {"split of a set", "<Alt-C>c<Enter>s<Esc><Esc><Alt-O>q"},
        {"make set", "<Alt-C>c<Enter>b<Esc><Esc><Alt-O>q"},
        {"add set", "<Alt-C>ca92BTOPP<Enter><Esc><Esc><Alt-O>q"},
        {"delete set", "<Alt-C>cdy<Esc><Alt-O>q"},
        // A price and its history entry: the first one makes the history.
        {"first price change", "<Alt-C>c<Enter><Down><Enter>4.5<F10><Esc><Esc><Alt-O>q"},
        {"price change with a history", "<Alt-C>c<Enter><Down><Enter>6<F10><Esc><Esc><Alt-O>q",
         "<Alt-C>c<Enter><Down><Enter>4.5<F10><Esc><Esc><Alt-O>q"},
        {"new card with a price", "<Alt-C>c<Enter>a9<Enter><Enter>ed<Tab><Tab>3<F10><Esc><Esc><Esc><Alt-O>q",
         "<Alt-C>c<Enter><Down><Enter>4.5<F10><Esc><Esc><Alt-O>q"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        topps_91(set);
        if (c.before) {
            EXPECT_EQ(run_vlm(dir.path(), c.before).code, 0);
            ASSERT_TRUE(exists(dir.file("PRICEHIS.HIS")));
        }
        SimFs base = snapshot();
        base.settle();
        power_loss_with_cut_recovery(base, [&] {
            EXPECT_EQ(run_vlm(".", c.script).code, 0);  // reached only by a run that is not cut off
        });
    }
}

}  // namespace

namespace {

// vlmtool as a function, its output kept; a simulated power loss inside it
// goes on up once its streams are closed.
int run_tool(std::vector<std::string> args)
{
    args.insert(args.begin(), "vlmtool");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    try {
        int code = vlmtool_main(static_cast<int>(args.size()), argv.data(), out, err);
        std::fclose(out);
        std::fclose(err);
        return code;
    } catch (...) {
        std::fclose(out);
        std::fclose(err);
        throw;
    }
}

// An import of 100 prices into two sets (one transaction) and the
// checkpoint of its end, under a power loss before every I/O event.
TEST_F(CrashActionsTest, AnImportOfPricesIsWholeAfterAPowerLossAtAnyEvent)
{
    std::vector<CardSpec> cards;
    for (uint16_t n = 1; n <= 50; ++n) cards.push_back({n, " A", "p", ' ', 1, 0, 0, 1});
    topps_91(cards);
    DirEntry other = set_rec(92, "BTOPP", "Topps");
    {
        int s = db_open(dir_def());
        ASSERT_GE(s, 0);
        ASSERT_EQ(db_insert(s, &other), 0);
        db_close(s);
    }
    card_file(other, cards);
    std::string csv = "year,abbreviation,number,type,price_mint\n";
    for (int year : {91, 92})
        for (int n = 1; n <= 50; ++n) csv += std::to_string(year) + ",BTOPP," + std::to_string(n) + ",\" A\",7.25\n";
    write_file(dir.file("prices.csv"), csv);
    SimFs base = snapshot();
    base.settle();
    power_loss_with_cut_recovery(base, [&] { EXPECT_EQ(run_tool({"import-prices", dir.file("prices.csv"), "."}), 0); });
}

// Whether the folder's log holds an entry of its current generation.
bool log_holds_entries(const SimFs& fs)
{
    auto b = fs.contents("VLMREDO.LOG");
    return b.size() >= 4096 + 16 && std::memcmp(&b[4096], "VLMLOGE1", 8) == 0 &&
           std::memcmp(&b[4096 + 8], &b[8], 8) == 0;
}

// import-prices --date (prices and their history entries) on a disk with
// less and less room: an exit code of 0 only when the collection is as
// after and its files up to date (a closing checkpoint that failed is a
// failure, said), and never a collection neither before nor after, then or
// once there is room.
TEST_F(CrashActionsTest, AnImportOnAFullDiskIsSaidAndLosesNothing)
{
    std::vector<CardSpec> cards;
    for (uint16_t n = 1; n <= 60; ++n) cards.push_back({n, " A", "p", ' ', 1, 0, 0, 1});
    topps_91(cards);
    std::string csv = "year,abbreviation,number,type,price_mint\n";
    for (int n = 1; n <= 60; ++n) csv += "91,BTOPP," + std::to_string(n) + ",\" A\",7.25\n";
    write_file(dir.file("prices.csv"), csv);
    SimFs base = snapshot();
    base.settle();
    std::string fault;
    SimFs b0 = base.clone();
    std::string before = collection_of(b0, fault);
    auto import = [&](SimFs& fs) {
        db_set_default_io(&fs);
        int code = run_tool({"import-prices", "--date", "2024-05-01", dir.file("prices.csv"), "."});
        db_set_default_io(nullptr);
        return code;
    };
    SimFs done = base.clone();
    ASSERT_EQ(import(done), 0);
    long long needed = done.used() - base.used() + (1LL << 20);  // and the log's first step of room
    std::string after = collection_of(done, fault);
    ASSERT_EQ(fault, "");
    ASSERT_NE(before, after);
    int refused = 0;
    for (long long free = 0; free <= needed; free += 4 * SimFs::kSector) {
        SCOPED_TRACE("free space " + std::to_string(free));
        SimFs fs = base.clone();
        fs.capacity = base.used() + free;
        int code = import(fs);
        if (code != 0) ++refused;
        EXPECT_TRUE(code != 0 || !log_holds_entries(fs)) << "exit 0 with the files not up to date";
        fs.capacity = -1;
        fault.clear();
        std::string got = collection_of(fs, fault);
        EXPECT_EQ(fault, "");
        EXPECT_TRUE(got == after || (code != 0 && got == before)) << "exit " << code;
        for (const auto& name : fs.list()) EXPECT_EQ(name.find(".stale"), std::string::npos) << name;
    }
    EXPECT_GT(refused, 0);
}

}  // namespace

namespace {

// Index Disk (the folder lists what the simulated disk holds) finds a set
// that the index lacks and a maker that FABRV.DAT lacks: the new index and
// the new abbreviation are one transaction.
TEST_F(CrashActionsTest, IndexDiskIsWholeAfterAPowerLossAtAnyEvent)
{
    topps_91({{1, "  ", "Ann Able", ' ', 1, 0, 0, 1}});
    card_file(set_rec(92, "FFLEE", "Fleer"), {{5, "  ", "Bob Baker", ' ', 2, 0, 0, 1}});
    SimFs base = snapshot();
    base.settle();
    power_loss_with_cut_recovery(base, [&] { EXPECT_EQ(run_vlm(".", "<Alt-C>i<Esc><Alt-O>q").code, 0); });
}

}  // namespace
