// The program under faults: killed (SIGKILL) at random points while it
// enters cards, and a write that fails (disk full) in the middle of an
// insert, a delete and an update made from the screens.
#include "support/catalog_fixture.h"
#include "support/real_io.h"
#include "support/vlm_run.h"

#include <cerrno>
#include <csignal>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class FaultsTest : public CatalogTest {
protected:
    void collection(const std::vector<CardSpec>& cards)
    {
        topps_91(cards);
        db_close_all();
        db_reset();
    }
    // The cards as the next start finds them: the store replays its log
    // first, then the file's bytes are read as they lie.
    std::vector<CardRec> cards()
    {
        db_reset();
        EXPECT_EQ(db_recover(dir.file("91BTOPP.DAT").c_str()), 0);
        for (const char* n = db_notice(); n; n = db_notice()) ADD_FAILURE() << n;
        db_reset();
        auto all = read_all<CardRec>(dir.file("91BTOPP.DAT"), 4);
        if (!all.empty()) all.erase(all.begin());
        return all;
    }
};

// Add New Card from an empty set: card n gets the player "Player n" and
// the Mint price n.50. After the first card the form waits in the player
// field with the next number.
std::string entry_script(int count)
{
    std::string s = "<Alt-C>c<Enter>1<Enter><Enter>";
    for (int n = 1; n <= count; ++n)
        s += "player " + std::to_string(n) + "<Enter><Enter>" + std::to_string(n) + ".50<F10>";
    return s;
}

TEST_F(FaultsTest, KilledWhileEnteringCardsLosesNoWholeCardAndLeavesNoHalfOne)
{
    std::mt19937 rng(11);
    const std::string script = entry_script(400);
    int kills = 0;
    std::set<size_t> counts;  // how many cards each kill left
    for (int round = 0; round < 25; ++round) {
        collection({});
        pid_t pid = fork();
        if (pid == 0) {
            setenv("VLM_PRINTER", "/dev/null", 1);
            run_vlm(dir.path(), script);
            _exit(0);
        }
        usleep(std::uniform_int_distribution<unsigned>(1000, 300000)(rng));
        if (kill(pid, SIGKILL) == 0) ++kills;
        int status = 0;
        waitpid(pid, &status, 0);
        // The next start finds the file sound: whole cards, in order.
        auto c = cards();
        counts.insert(c.size());
        for (size_t i = 0; i < c.size(); ++i) {
            int n = card_number(c[i]);
            ASSERT_EQ(name_of(c[i].player), "Player " + std::to_string(n)) << "round " << round;
            ASSERT_FLOAT_EQ(card_price(c[i], COND_MINT), n + 0.5f) << "round " << round;
            if (i > 0) {
                ASSERT_LT(card_number(c[i - 1]), n);
            }
        }
    }
    EXPECT_GT(kills, 20);
    EXPECT_GT(counts.size(), 5u) << testing::PrintToString(counts);  // the kills fell at many different points
    VlmRun after = run_vlm(dir.path(), "<Alt-C>c<Enter><Esc><Esc>");
    EXPECT_EQ(after.code, -1);
}

// The real file system, with the Nth write failing as a full disk does.
class FullDisk : public RealIo {
public:
    explicit FullDisk(int fail_at) : fail_at_(fail_at) {}
    int write(int fd, const void* b, size_t n, long long o) override
    {
        if (++writes_ == fail_at_) {
            errno = ENOSPC;
            return -1;
        }
        return real().write(fd, b, n, o);
    }
    void arm() { writes_ = 0; }

private:
    int fail_at_;
    int writes_ = -1000000;  // counts only once armed
};

TEST_F(FaultsTest, AFullDiskInTheMiddleOfAChangeIsAFatalErrorAndLosesNothing)
{
    const std::vector<CardSpec> two = {{1, "  ", "Ann Able", ' ', 1, 0, 0, 1}, {2, "  ", "Bob Baker", ' ', 2, 0, 0, 2}};
    // A complete set (card 0, code A) and two singles of its code.
    const std::vector<CardSpec> set = {
        {0, "3A", "set", ' ', 0, 0, 0, 1}, {1, " A", "a", ' ', 0, 0, 0, 1}, {2, " A", "b", ' ', 0, 0, 0, 1}};
    // clang-format off
    struct Case {
        const char* what;
        const std::vector<CardSpec>& cards;
        const char* script;
        const char* message;
    } cases[] = {
        {"update", two, "<Enter>+", "Cannot Return Record In '+' FCARD."},
        {"insert", two, "<Enter>a7<Enter><Enter>new one<F10>", "Cannot Add Card!"},
        {"card delete", two, "<Enter>dy", "Cannot Delete Record In FCARD."},
        {"set delete", two, "dy", "Cannot Delete Record In FSET."},
        {"split of a set", set, "<Enter>s", "Cannot Update Set Card In Split"},
        {"make set", set, "<Enter>b", "Cannot Update Set Card In Make Set"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The file as a run without a fault leaves it, at the next start.
        collection(c.cards);
        run_vlm(dir.path(), std::string("<Alt-C>c") + c.script + "k");
        run_vlm(dir.path(), "<Alt-C>c<Enter><Esc><Esc>");
        std::string after = read_file(dir.file("91BTOPP.DAT"));
        // Write 1 is the change's commit (its log entry); write 2 comes after
        // the commit, in the checkpoint at the end of the run.
        for (int fail_at : {1, 2}) {
            SCOPED_TRACE(std::string(c.what) + " failing at write " + std::to_string(fail_at));
            collection(c.cards);
            std::string before = read_file(dir.file("91BTOPP.DAT"));
            ASSERT_NE(before, after);
            FullDisk disk(fail_at);
            db_set_default_io(&disk);
            testing::internal::CaptureStderr();
            disk.arm();  // opening writes nothing: the first write is the change's
            VlmRun r = run_vlm(dir.path(), std::string("<Alt-C>c") + c.script + "k");
            std::string out = testing::internal::GetCapturedStderr();
            db_set_default_io(nullptr);
            db_reset();
            if (fail_at == 1) {
                EXPECT_EQ(r.code, 7);
                EXPECT_NE(out.find(c.message), std::string::npos) << out;
                EXPECT_NE(out.find("Error Number: 28"), std::string::npos) << out;  // ENOSPC
            } else {
                EXPECT_EQ(r.code, -1) << out;  // the script ran out: no fatal error
                // The checkpoint at the end failed: said, with the log keeping the change.
                EXPECT_NE(out.find("vlm: the files could not all be brought up to date (No space left on device); "
                                   "their changes stay in VLMREDO.LOG"),
                          std::string::npos)
                    << out;
            }
            // The next start finds the file as before the change, or, once
            // the change was committed, as after it.
            VlmRun next = run_vlm(dir.path(), "<Alt-C>c<Enter><Esc><Esc>");
            EXPECT_EQ(read_file(dir.file("91BTOPP.DAT")), fail_at == 1 ? before : after);
        }
    }
}

}  // namespace

namespace {

// A log left by a killed run for a card data file that was then put back
// from a backup is set aside: a message box says so, the details go to
// standard error, and the restored file is kept as it is.
TEST_F(FaultsTest, ALogThatNoLongerFitsItsFileIsSetAsideWithAMessage)
{
    const std::vector<CardSpec> two = {{1, "  ", "Ann Able", ' ', 1, 0, 0, 1}, {2, "  ", "Bob Baker", ' ', 2, 0, 0, 2}};
    collection(two);
    std::string backup = read_file(dir.file("91BTOPP.DAT"));
    {
        DbDef def = card_def();
        std::snprintf(def.name, sizeof def.name, "%s", dir.file("91BTOPP.DAT").c_str());
        int s = db_open(def);
        ASSERT_GE(s, 0);
        CardRec c{};
        c.number[1] = 9;
        ASSERT_EQ(db_insert(s, &c), 0);
        db_reset();  // killed: the insert is only in the log
    }
    backup[32 + 49 + 10] ^= 1;  // the backup differs from the file the log began from
    write_file(dir.file("91BTOPP.DAT"), backup);

    testing::internal::CaptureStderr();
    VlmRun r = run_vlm(dir.path(), "<Snap><Enter>");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.snaps.empty());
    EXPECT_NE(r.snaps[0].text().find("A Stale Log Or Journal Was Set Aside.."), std::string::npos) << r.snaps[0].text();
    EXPECT_NE(err.find("VLMREDO.LOG was set aside as"), std::string::npos) << err;
    EXPECT_NE(err.find("91BTOPP.DAT"), std::string::npos) << err;
    EXPECT_EQ(read_file(dir.file("91BTOPP.DAT")), backup);
    EXPECT_FALSE(read_file(dir.file("VLMREDO.LOG.stale-1")).empty());
}

}  // namespace
