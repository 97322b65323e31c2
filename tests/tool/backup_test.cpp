// vlmtool backup and restore: round trips byte for byte, archives that tar
// reads and writes, the collection as of one commit while another program
// commits, kills of the real binary, the folder held by another program,
// hostile targets and hostile archives.
#include "tool/support.h"
#include "support/lock_holder.h"
#include "model/history.h"
#include "tool/internal.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Every file of a folder with its bytes.
std::map<std::string, std::string> files_of(const std::string& folder)
{
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(folder)) m[e.path().filename()] = read_file(e.path());
    return m;
}

// A ustar entry (header and data padded to blocks), its checksum right.
struct TarEntry {
    std::string name, data;
    char type = '0';
    std::string prefix = "";
    std::string size = "";  // the size field as written; "" for data's size
    std::string magic = std::string("ustar\0", 6);
    bool bad_sum = false;
};
std::string tar_of(const TarEntry& e)
{
    std::string h(512, '\0');
    auto put = [&](size_t at, const std::string& s) { h.replace(at, s.size(), s); };
    put(0, e.name.substr(0, 100));
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    char size[13];
    std::snprintf(size, sizeof size, "%011zo", e.data.size());
    put(124, e.size.empty() ? std::string(size) : e.size);
    put(136, "14000000000");
    h[156] = e.type;
    put(257, e.magic);
    put(263, "00");
    put(345, e.prefix);
    put(148, "        ");
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    char text[8];
    std::snprintf(text, sizeof text, "%06o", sum + (e.bad_sum ? 1 : 0));
    put(148, std::string(text, 7));
    std::string data = e.data + std::string((512 - e.data.size() % 512) % 512, '\0');
    return h + data;
}
const std::string kTarEnd(1024, '\0');

// A process of the real vlmtool, not waited for.
pid_t spawn_tool(const std::vector<std::string>& args)
{
    std::vector<std::string> all{"vlmtool"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, VLMTOOL_PATH, nullptr, nullptr, argv.data(), environ);
    return pid;
}
int wait_code(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class BackupTest : public VlmtoolTest {
protected:
    TempDir elsewhere;  // archives and restores, outside the collection
    std::string at(const std::string& n) { return elsewhere.file(n); }

    // The sound collection with a price history: one price changed by a guide.
    void history_collection()
    {
        sound_collection();
        std::string csv = tool({"export", dir.path()}).out;
        csv.replace(csv.find(",1.50,"), 6, ",1.75,");
        write_file(dir.file("guide.csv"), csv);
        ToolRun r = tool({"import-prices", "--date", "2024-03-01", dir.file("guide.csv"), dir.path()});
        ASSERT_EQ(r.code, TOOL_OK) << r.out << r.err;
        fs::remove(dir.file("guide.csv"));
        ASSERT_TRUE(exists(dir.file("PRICEHIS.HIS")));
    }
    // A large price history, so that a kill falls inside the writing: a
    // price of each card of the sound collection a day, from 1900 on.
    void large_history(size_t count = 250000)
    {
        struct Card {
            uint8_t year;
            const char* abbrev;
            uint8_t number;
            const char* type;
        };
        const Card cards[] = {{91, "BTOPP", 1, "  "}, {91, "BTOPP", 2, "A "}, {92, "FFLEE", 5, "  "}};
        std::vector<HistoryRec> recs(count);
        for (size_t i = 0; i < recs.size(); ++i) {
            HistoryRec& h = recs[i];
            const Card& c = cards[i % 3];
            h = HistoryRec{};
            uint32_t day = 1 + static_cast<uint32_t>(i / 3);
            h.day[0] = static_cast<uint8_t>(day >> 24), h.day[1] = static_cast<uint8_t>(day >> 16);
            h.day[2] = static_cast<uint8_t>(day >> 8), h.day[3] = static_cast<uint8_t>(day);
            h.year = c.year;
            std::memcpy(h.abbrev, c.abbrev, 5);
            h.number[1] = c.number;
            std::memcpy(h.type, c.type, 2);
            h.kind = HISTORY_KIND_PRICE;
        }
        ASSERT_EQ(db_create_with(history_def("./"), recs.data(), static_cast<int>(recs.size())), 0);
        db_reset();
    }
    // The record files of the collection folder (not its log).
    std::map<std::string, std::string> collection()
    {
        auto m = files_of(dir.path());
        m.erase(DB_LOG_NAME);
        return m;
    }
    // What every reading command answers about a collection.
    std::string answers(const std::string& folder)
    {
        std::string all;
        std::vector<std::vector<std::string>> commands = {
            {"check", folder},
            {"export", folder},
            {"value", folder},
            {"value", "--by", "set", "--csv", folder},
            {"movers", folder},
            {"needed", folder},
            {"needed", "--csv", "--condition", "V", folder},
            {"history", "91", "BTOPP", "1", folder},
        };
        for (const std::string& n : collection_files(folder + "/")) commands.push_back({"dump", folder + "/" + n});
        for (auto& c : commands) {
            ToolRun r = tool(c);
            std::string said = std::to_string(r.code) + "\n" + r.out + r.err;
            for (size_t p; (p = said.find(folder)) != std::string::npos;) said.replace(p, folder.size(), "DIR");
            all += said;
        }
        return all;
    }
    std::string tar_list(const std::string& archive)
    {
        std::string cmd = "tar -tf '" + archive + "' > '" + at("list") + "' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << read_file(at("list"));
        return read_file(at("list"));
    }
    // No work folder of a restore left in folder.
    bool no_leftovers(const std::string& folder)
    {
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().starts_with(".vlm")) return false;
        return true;
    }
};

TEST_F(BackupTest, RoundTripGivesTheSameFilesAndAnswers)
{
    history_collection();
    write_file(dir.file("notes.txt"), "not the collection's");
    std::string before = answers(dir.path());
    auto files = collection();
    files.erase("notes.txt");

    ToolRun b = tool({"backup", dir.path(), at("b.tar")});
    ASSERT_EQ(b.code, TOOL_OK) << b.err;
    EXPECT_NE(b.out.find("5 files of"), std::string::npos) << b.out;
    // tar itself reads it: the record files, nothing else, byte for byte.
    EXPECT_EQ(tar_list(at("b.tar")), "91BTOPP.DAT\n92FFLEE.DAT\nDIRINDEX.DAT\nFABRV.DAT\nPRICEHIS.HIS\n");
    fs::create_directory(at("x"));
    ASSERT_EQ(std::system(("tar -xf '" + at("b.tar") + "' -C '" + at("x") + "'").c_str()), 0);
    EXPECT_EQ(files_of(at("x")), files);

    // Into a new folder and into an empty one.
    fs::create_directory(at("empty"));
    for (const char* target : {"new", "empty"}) {
        ToolRun r = tool({"restore", at("b.tar"), at(target)});
        ASSERT_EQ(r.code, TOOL_OK) << target << ": " << r.err;
        EXPECT_NE(r.out.find("0 faults found"), std::string::npos) << r.out;
        EXPECT_EQ(files_of(at(target)), files) << target;
        EXPECT_EQ(answers(at(target)), before) << target;
        EXPECT_TRUE(no_leftovers(at(target)) && no_leftovers(elsewhere.path()));
    }
    // A restored collection is a collection like any other: backed up again, the same archive.
    ASSERT_EQ(tool({"backup", at("new"), at("again.tar")}).code, TOOL_OK);
    EXPECT_EQ(tar_list(at("again.tar")), tar_list(at("b.tar")));
    // An archive that tar wrote of the same files restores as well.
    std::string cmd = "tar -cf '" + at("gnu.tar") + "' -C '" + dir.path() +
                      "' FABRV.DAT DIRINDEX.DAT 91BTOPP.DAT 92FFLEE.DAT PRICEHIS.HIS";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ToolRun g = tool({"restore", at("gnu.tar"), at("gnu")});
    ASSERT_EQ(g.code, TOOL_OK) << g.err;
    EXPECT_EQ(files_of(at("gnu")), files);
}

// Committed changes that a stop left in the redo log or half-way through a
// checkpoint are in the archive, and no log or journal is.
TEST_F(BackupTest, TheArchiveHoldsEveryCommittedChange)
{
    struct Case {
        const char* what;
        bool in_checkpoint;
    };
    for (Case c : {Case{"only in the log", false}, Case{"half-way through the checkpoint", true}}) {
        sound_collection();
        killed_after_renaming("Topps Renamed", c.in_checkpoint);
        std::string archive = at(std::string("b") + (c.in_checkpoint ? "1" : "0") + ".tar");
        ASSERT_EQ(tool({"backup", dir.path(), archive}).code, TOOL_OK) << c.what;
        EXPECT_EQ(tar_list(archive), "91BTOPP.DAT\n92FFLEE.DAT\nDIRINDEX.DAT\nFABRV.DAT\n") << c.what;
        std::string target = archive + ".d";
        ToolRun r = tool({"restore", archive, target});
        ASSERT_EQ(r.code, TOOL_OK) << c.what << ": " << r.err;
        EXPECT_NE(read_file(target + "/FABRV.DAT").find("Topps Renamed"), std::string::npos) << c.what;
        // The collection's own files are as the next open leaves them.
        EXPECT_EQ(read_file(target + "/FABRV.DAT"), read_file(dir.file("FABRV.DAT"))) << c.what;
        EXPECT_FALSE(exists(dir.file("FABRV.DAT-journal")));
    }
    // A set delete committed before its file went: the file is not archived.
    sound_collection();
    killed_deleting_a_set();
    ASSERT_EQ(tool({"backup", dir.path(), at("d.tar")}).code, TOOL_OK);
    EXPECT_EQ(tar_list(at("d.tar")), "91BTOPP.DAT\nDIRINDEX.DAT\nFABRV.DAT\n");
    EXPECT_EQ(tool({"restore", at("d.tar"), at("d")}).code, TOOL_OK);
}

// Another program commits changes to two card data files in one transaction
// again and again; a backup that waits for the folder, taken while it runs
// and it is killed, holds the last commit of both files, never one without
// the other.
TEST_F(BackupTest, ABackupIsTheCollectionAsOfOneCommit)
{
    std::mt19937 rng(27);
    for (int round = 0; round < 3; ++round) {
        sound_collection();
        int pipe_fd[2];
        ASSERT_EQ(pipe(pipe_fd), 0);
        pid_t child = fork();
        if (child == 0) {
            close(pipe_fd[0]);
            db_reset();
            int a = db_open(def_named(card_def(), "91BTOPP.DAT")), b = db_open(def_named(card_def(), "92FFLEE.DAT"));
            for (int16_t k = 1; a >= 0 && b >= 0 && k < 30000; ++k) {
                CardRec c, d;
                db_set_pos(a, 0);
                db_set_pos(b, 0);
                if (db_next(a, &c) != 0 || db_next(b, &d) != 0) _exit(2);
                card_set_qty(c, COND_MINT, k);
                card_set_qty(d, COND_MINT, k);
                if (db_begin() != 0 || db_update(a, &c) != 0 || db_update(b, &d) != 0 || db_commit() != 0) _exit(3);
                if (write(pipe_fd[1], &k, sizeof k) != sizeof k) _exit(4);
                // Now and then a checkpoint, as a program's closes bring: the folder stays held.
                if (k % 40 == 0) {
                    db_close(b);
                    b = db_open(def_named(card_def(), "92FFLEE.DAT"));
                }
            }
            _exit(5);
        }
        close(pipe_fd[1]);
        int16_t last = 0;
        while (last < 20) ASSERT_EQ(read(pipe_fd[0], &last, sizeof last), static_cast<ssize_t>(sizeof last));
        std::string archive = at("c" + std::to_string(round) + ".tar");
        pid_t backup = spawn_tool({"backup", "--wait", "30", dir.path(), archive});
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 250)(rng)));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        for (int16_t k; read(pipe_fd[0], &k, sizeof k) == static_cast<ssize_t>(sizeof k);) last = k;
        close(pipe_fd[0]);
        ASSERT_EQ(wait_code(backup), TOOL_OK) << "round " << round;
        std::string target = archive + ".d";
        ToolRun r = tool({"restore", archive, target});
        ASSERT_EQ(r.code, TOOL_OK) << r.err;
        auto a = read_all<CardRec>(target + "/91BTOPP.DAT", 4), b = read_all<CardRec>(target + "/92FFLEE.DAT", 4);
        ASSERT_GE(a.size(), 2u);
        ASSERT_GE(b.size(), 2u);
        int16_t qa = card_qty(a[1], COND_MINT), qb = card_qty(b[1], COND_MINT);
        EXPECT_EQ(qa, qb) << "round " << round << ": the two files of one transaction disagree";
        // The kill may fall between a commit and its report.
        EXPECT_TRUE(qa == last || qa == last + 1) << "round " << round << ": " << qa << " after commit " << last;
        db_reset();
    }
}

// A Velmora that has the collection open holds it for its whole run: the
// backup refuses at once, or waits with --wait and goes on when it ends.
TEST_F(BackupTest, ABackupWaitsForOrRefusesAHeldCollection)
{
    sound_collection();
    ASSERT_TRUE(exists(dir.file(DB_LOG_NAME)));
    auto holder = std::make_unique<LockHolder>(dir.file(DB_LOG_NAME));
    ToolRun r = tool({"backup", dir.path(), at("b.tar")});
    EXPECT_EQ(r.code, TOOL_IN_USE);
    EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--wait"), std::string::npos) << r.err;
    auto start = std::chrono::steady_clock::now();
    r = tool({"backup", "--wait", "1", dir.path(), at("b.tar")});
    EXPECT_EQ(r.code, TOOL_IN_USE);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_FALSE(exists(at("b.tar")));
    EXPECT_EQ(tool({"backup", "--wait", "soon", dir.path(), at("b.tar")}).code, TOOL_USAGE);

    pid_t backup = spawn_tool({"backup", "--wait", "30", dir.path(), at("b.tar")});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(exists(at("b.tar")));
    holder.reset();  // the program ends
    EXPECT_EQ(wait_code(backup), TOOL_OK);
    EXPECT_EQ(tool({"restore", at("b.tar"), at("r")}).code, TOOL_OK);
    EXPECT_EQ(files_of(at("r")), collection());
}

// Killed at any moment, a backup leaves FILE as it was or whole and new.
TEST_F(BackupTest, AKilledBackupLeavesNoHalfWrittenArchive)
{
    sound_collection();
    large_history();
    ASSERT_EQ(tool({"backup", dir.path(), at("whole.tar")}).code, TOOL_OK);
    std::string whole = read_file(at("whole.tar"));
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(wait_code(spawn_tool({"backup", dir.path(), at("timed.tar")})), TOOL_OK);
    long us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    std::string old = "an older backup";
    std::mt19937 rng(5);
    int cut = 0;
    for (int run = 0; run < 16; ++run) {
        write_file(at("b.tar"), old);
        pid_t p = spawn_tool({"backup", dir.path(), at("b.tar")});
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, us)(rng)));
        kill(p, SIGKILL);
        wait_code(p);
        std::string now = read_file(at("b.tar"));
        EXPECT_TRUE(now == old || now == whole) << "run " << run << ": " << now.size() << " bytes";
        cut += now == old;
    }
    EXPECT_GT(cut, 0) << "no kill fell inside a backup";
    // What a kill leaves is a hidden temporary file, never FILE.
    for (const auto& e : fs::directory_iterator(elsewhere.path())) {
        std::string n = e.path().filename();
        EXPECT_TRUE(n == "b.tar" || n == "whole.tar" || n == "timed.tar" || n.starts_with(".b.tar.vlmtmp-")) << n;
    }
}

TEST_F(BackupTest, ATargetThatIsNoPlainFileOrIsTheCollectionsOwnIsRefused)
{
    sound_collection();
    auto files = collection();
    write_file(at("kept"), "kept");
    fs::create_symlink(at("kept"), at("link.tar"));
    fs::create_directory(at("folder.tar"));
    ASSERT_EQ(mkfifo(at("fifo.tar").c_str(), 0600), 0);
    struct Case {
        std::string target, word;
    };
    for (const Case& c : std::vector<Case>{
             {at("link.tar"), "a symbolic link"},
             {at("folder.tar"), "a directory"},
             {at("fifo.tar"), "a FIFO"},
             {dir.file("FABRV.DAT"), "the collection's own FABRV.DAT"},
             {dir.file(DB_LOG_NAME), "a file of the record store"},
             {dir.file("91BTOPP.DAT-journal"), "a file of the record store"},
             // The store removes what it takes for a leftover of its own.
             {dir.file("91BTOPP.DAT-new"), "a file of the record store"},
             {dir.file("PRICEHIS.HIS-new"), "a file of the record store"},
             {dir.file("99ZZZZZ.DAT"), "named as a file of the collection"},
             {at("no/such/folder/b.tar"), "its folder"},
         }) {
        ToolRun r = tool({"backup", dir.path(), c.target});
        EXPECT_EQ(r.code, TOOL_FAULTS) << c.target;
        EXPECT_NE(r.err.find(c.word), std::string::npos) << c.target << ": " << r.err;
        EXPECT_EQ(collection(), files) << c.target;
    }
    EXPECT_TRUE(fs::is_symlink(at("link.tar")));
    EXPECT_EQ(read_file(at("kept")), "kept");
    EXPECT_FALSE(exists(dir.file("99ZZZZZ.DAT")));
    EXPECT_FALSE(exists(dir.file("91BTOPP.DAT-journal")));
    EXPECT_FALSE(exists(dir.file("91BTOPP.DAT-new")));
    // A plain name in the collection folder is fine, and never backed up itself.
    ASSERT_EQ(tool({"backup", dir.path(), dir.file("backup.tar")}).code, TOOL_OK);
    ASSERT_EQ(tool({"backup", dir.path(), dir.file("backup.tar")}).code, TOOL_OK);
    EXPECT_EQ(tar_list(dir.file("backup.tar")), "91BTOPP.DAT\n92FFLEE.DAT\nDIRINDEX.DAT\nFABRV.DAT\n");
    // A folder without a collection has nothing to back up.
    fs::create_directory(at("none"));
    ToolRun r = tool({"backup", at("none"), at("n.tar")});
    EXPECT_EQ(r.code, TOOL_FAULTS);
    EXPECT_NE(r.err.find("FABRV.DAT"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(at("n.tar")));
}

TEST_F(BackupTest, HostileArchivesAreRefusedAndLeaveNothing)
{
    sound_collection();
    std::string good;
    for (const char* n : {"FABRV.DAT", "DIRINDEX.DAT", "91BTOPP.DAT", "92FFLEE.DAT"})
        good += tar_of({n, read_file(dir.file(n))});
    std::string garbage_fabrv = std::string(14, '\x7f') + "not records";
    struct Case {
        const char* what;
        std::string archive, word;
    };
    std::string big = tar_of({"FABRV.DAT", "", '0', "", "77777777777"});  // 8 GiB declared
    std::string unsound = tar_of({"FABRV.DAT", garbage_fabrv});
    for (const char* n : {"DIRINDEX.DAT", "91BTOPP.DAT", "92FFLEE.DAT"}) unsound += tar_of({n, read_file(dir.file(n))});
    std::vector<Case> cases = {
        {"absolute path", good + tar_of({"/tmp/91EVIL.DAT", "x"}) + kTarEnd, "an absolute path"},
        {"dot dot", good + tar_of({"../91EVIL.DAT", "x"}) + kTarEnd, "\"..\""},
        {"dot dot alone", good + tar_of({"..", "x"}) + kTarEnd, "\"..\""},
        {"a folder in the path", good + tar_of({"sub/91EVIL.DAT", "x"}) + kTarEnd, "a path into a folder"},
        {"a folder in the prefix", good + tar_of({"91EVIL.DAT", "x", '0', "sub"}) + kTarEnd, "a path into a folder"},
        {"symbolic link", good + tar_of({"91LINKS.DAT", "", '2'}) + kTarEnd, "a symbolic link"},
        {"hard link", good + tar_of({"91LINKH.DAT", "", '1'}) + kTarEnd, "a hard link"},
        {"character device", good + tar_of({"91CHARD.DAT", "", '3'}) + kTarEnd, "a character device"},
        {"block device", good + tar_of({"91BLOCK.DAT", "", '4'}) + kTarEnd, "a block device"},
        {"folder", good + tar_of({"91FOLDR.DAT", "", '5'}) + kTarEnd, "a folder"},
        {"fifo", good + tar_of({"91FIFOS.DAT", "", '6'}) + kTarEnd, "a FIFO"},
        {"pax header", tar_of({"PaxHeader", "30 path=../../etc/passwd\n", 'x'}) + good + kTarEnd, "extended"},
        {"gnu long name", tar_of({"././@LongLink", "x", 'L'}) + good + kTarEnd, "GNU long name"},
        {"another name", good + tar_of({"notes.txt", "x"}) + kTarEnd, "not the name of a file of a collection"},
        {"the log", good + tar_of({DB_LOG_NAME, "x"}) + kTarEnd, "not the name of a file of a collection"},
        {"a journal", good + tar_of({"FABRV.DAT-journal", "x"}) + kTarEnd, "not the name of a file of a collection"},
        {"a blank in the name", good + tar_of({"91 EVIL.DAT", "x"}) + kTarEnd, "printable ASCII"},
        {"twice", good + tar_of({"FABRV.DAT", read_file(dir.file("FABRV.DAT"))}) + kTarEnd, "a second file"},
        {"longer than the archive", big + kTarEnd, "is cut short"},
        {"bad checksum", good + tar_of({"93OTHER.DAT", "x", '0', "", "", std::string("ustar\0", 6), true}) + kTarEnd,
         "wrong checksum"},
        {"not ustar", good + tar_of({"93OTHER.DAT", "x", '0', "", "", "fakes"}) + kTarEnd, "not a POSIX (ustar)"},
        {"cut in its data", good.substr(0, 512 + 100), "cut short"},
        {"no end", good, "ends without the end of an archive"},
        {"half an end", good + std::string(512, '\0'), "a lone block of zeros"},
        {"empty", kTarEnd, "holds no file"},
        {"not an archive", "hello\n", "ends without the end"},
        {"a record file that is not sound", unsound + kTarEnd, "not sound"},
    };
    fs::create_directory(at("empty"));
    int i = 0;
    for (const Case& c : cases) {
        std::string archive = at("hostile" + std::to_string(i++) + ".tar");
        write_file(archive, c.archive);
        for (const char* target : {"new", "empty"}) {
            ToolRun r = tool({"restore", archive, at(target)});
            EXPECT_EQ(r.code, TOOL_FAULTS) << c.what << " into " << target;
            EXPECT_NE(r.err.find(c.word), std::string::npos) << c.what << ": " << r.err;
            EXPECT_FALSE(exists(at("new"))) << c.what;
            EXPECT_TRUE(fs::is_empty(at("empty"))) << c.what;
            EXPECT_TRUE(no_leftovers(elsewhere.path())) << c.what;
            EXPECT_FALSE(exists("/tmp/91EVIL.DAT") || exists(elsewhere.path() + "/../91EVIL.DAT")) << c.what;
        }
    }
    // The good archive itself restores: the cases fail by what was added.
    write_file(at("good.tar"), good + kTarEnd);
    EXPECT_EQ(tool({"restore", at("good.tar"), at("good")}).code, TOOL_OK);
    // Targets: a folder that holds anything, a link, a file; an archive that is not there.
    fs::create_symlink(at("empty"), at("link"));
    struct Target {
        std::string archive, target, word;
    };
    for (const Target& t : std::vector<Target>{{at("good.tar"), at("good"), "not empty"},
                                               {at("good.tar"), at("link"), "a symbolic link"},
                                               {at("good.tar"), at("good.tar"), "not a folder"},
                                               {at("none.tar"), at("fresh"), "cannot read"}}) {
        ToolRun r = tool({"restore", t.archive, t.target});
        EXPECT_EQ(r.code, TOOL_FAULTS) << t.target;
        EXPECT_NE(r.err.find(t.word), std::string::npos) << t.target << ": " << r.err;
    }
    EXPECT_FALSE(exists(at("fresh")));
    EXPECT_EQ(tool({"restore", at("good.tar")}).code, TOOL_USAGE);
}

// Killed at any moment, a restore into an empty folder leaves it empty (and
// fit for the next restore) or whole, never holding part of the files or
// the work folder; the folder keeps its permissions.
TEST_F(BackupTest, AKilledRestoreLeavesTheFolderEmptyOrWhole)
{
    sound_collection();
    large_history(80000);
    ASSERT_EQ(tool({"backup", dir.path(), at("b.tar")}).code, TOOL_OK);
    auto files = collection();
    fs::create_directory(at("timed"));
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(wait_code(spawn_tool({"restore", at("b.tar"), at("timed")})), TOOL_OK);
    long us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(files_of(at("timed")), files);
    std::mt19937 rng(11);
    int cut = 0;
    for (int run = 0; run < 12; ++run) {
        std::string target = at("r" + std::to_string(run));
        fs::create_directory(target);
        ASSERT_EQ(chmod(target.c_str(), 0750), 0);
        pid_t p = spawn_tool({"restore", at("b.tar"), target});
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, us)(rng)));
        kill(p, SIGKILL);
        wait_code(p);
        if (!no_leftovers(target)) {
            ADD_FAILURE() << "run " << run << ": a work folder left in the folder";
            continue;
        }
        if (!fs::is_empty(target)) {
            EXPECT_EQ(files_of(target), files) << "run " << run << ": part of the collection";
            continue;
        }
        ++cut;
        ToolRun r = tool({"restore", at("b.tar"), target});
        EXPECT_EQ(r.code, TOOL_OK) << "run " << run << ", again: " << r.err;
        EXPECT_EQ(files_of(target), files) << "run " << run;
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0750u) << "run " << run;
    }
    EXPECT_GT(cut, 0) << "no kill fell inside a restore";
    // A work folder that a kill left where one was made inside DIR is named.
    fs::create_directory(at("stopped"));
    fs::create_directory(at("stopped/.vlmrestore-AbC123"));
    ToolRun r = tool({"restore", at("b.tar"), at("stopped")});
    EXPECT_EQ(r.code, TOOL_FAULTS);
    EXPECT_NE(r.err.find("\".vlmrestore-AbC123\", the work folder of a restore that was stopped"), std::string::npos)
        << r.err;
}

// Names that an archive cannot hold as a restore takes it back (longer than
// a header's 100 bytes, blanks and control bytes), and record files that
// are links, are refused by backup, which writes nothing, rather than cut
// short, written for a restore to refuse or read from elsewhere; messages
// show such names, from a folder or an archive, escaped.
TEST_F(BackupTest, NamesAnArchiveCannotHoldAndControlBytesInNames)
{
    sound_collection();
    std::string card = read_file(dir.file("91BTOPP.DAT"));
    struct Case {
        std::string name, word;
    };
    for (const Case& c : std::vector<Case>{
             {"9" + std::string(110, 'A') + ".DAT", "longer than the 100 bytes"},
             {"9\x1b]0;owned\x07.DAT", "\"9\\x1B]0;owned\\x07.DAT\""},
             {"9 notes.DAT", "a name with a blank"},
         }) {
        write_file(dir.file(c.name), card);
        ToolRun r = tool({"backup", dir.path(), at("b.tar")});
        EXPECT_EQ(r.code, TOOL_FAULTS) << c.word;
        EXPECT_NE(r.err.find(c.word), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.word;
        EXPECT_FALSE(exists(at("b.tar"))) << c.word;
        fs::remove(dir.file(c.name));
    }
    // A record file that is a link: the store opens none, the backup takes none.
    fs::rename(dir.file("92FFLEE.DAT"), at("92FFLEE.DAT"));
    fs::create_symlink(at("92FFLEE.DAT"), dir.file("92FFLEE.DAT"));
    ToolRun l = tool({"backup", dir.path(), at("b.tar")});
    EXPECT_EQ(l.code, TOOL_FAULTS);
    EXPECT_NE(l.err.find("92FFLEE.DAT: it is a link to a file elsewhere"), std::string::npos) << l.err;
    EXPECT_FALSE(exists(at("b.tar")));
    fs::remove(dir.file("92FFLEE.DAT"));
    fs::rename(at("92FFLEE.DAT"), dir.file("92FFLEE.DAT"));
    ASSERT_EQ(tool({"backup", dir.path(), at("b.tar")}).code, TOOL_OK);
    // Entries of an archive named with control bytes: every kind of refusal.
    std::string evil = "91\x1b[2J\x1b]0;x\x07.DAT";
    for (char type : {'0', '2', '5'}) {
        write_file(at("evil.tar"), tar_of({evil, "x", type}) + kTarEnd);
        ToolRun r = tool({"restore", at("evil.tar"), at("r")});
        EXPECT_EQ(r.code, TOOL_FAULTS) << type;
        EXPECT_NE(r.err.find("\"91\\x1B[2J\\x1B]0;x\\x07.DAT\""), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find_first_of("\x1b\x07"), std::string::npos) << type;
    }
}

}  // namespace
