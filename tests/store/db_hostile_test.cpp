// A folder handed over by someone else: record files that are links or no
// files at all, a crafted redo log naming links, other files, "..", and the
// store's own litter, modes and owners of the files it makes.
#include "store/db.h"
#include "store/db_internal.h"
#include "support/real_io.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> notices()
{
    std::vector<std::string> n;
    for (const char* m = db_notice(); m; m = db_notice()) n.emplace_back(m);
    return n;
}

// Every entry of a folder with its bytes (a link: "->" and its target).
std::map<std::string, std::string> folder_of(const std::string& dir)
{
    std::map<std::string, std::string> out;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string p = dir + "/" + n;
        struct stat st;
        lstat(p.c_str(), &st);
        if (S_ISLNK(st.st_mode)) {
            char t[4096];
            ssize_t k = readlink(p.c_str(), t, sizeof t);
            out[n] = "->" + std::string(t, k > 0 ? static_cast<size_t>(k) : 0);
        } else if (S_ISREG(st.st_mode)) {
            out[n] = read_file(p);
        } else {
            out[n] = "(other)";
        }
    }
    if (d) closedir(d);
    return out;
}

mode_t mode_of(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class DbHostileTest : public ::testing::Test {
protected:
    void SetUp() override { db_reset(); }
    void TearDown() override { db_reset(); }

    void make(TestDef& t, uint32_t n) { ASSERT_TRUE(make_file(t.def, n)) << t.def.name; }

    TempDir dir;
};

TEST_F(DbHostileTest, ARecordFileThatIsALinkOrNoFileIsRefusedUntouched)
{
    TempDir elsewhere;
    TestDef outside(elsewhere.file("O.DAT"));
    make(outside, 5);
    std::string bytes = read_file(outside.def.name);
    ASSERT_EQ(symlink(outside.def.name, dir.file("L.DAT").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("F.DAT").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("D.DAT").c_str(), 0700), 0);
    struct Case {
        const char* name;
        int err;
    } cases[] = {{"L.DAT", ELOOP}, {"F.DAT", EINVAL}, {"D.DAT", EISDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDef t(dir.file(c.name));
        EXPECT_EQ(db_open(t.def), -1);
        EXPECT_EQ(db_errno(), c.err);
        EXPECT_EQ(db_remove(t.def.name), -1);
    }
    EXPECT_EQ(read_file(outside.def.name), bytes);
    EXPECT_FALSE(access(dir.file("L.DAT-journal").c_str(), F_OK) == 0);
}

// A log left with committed changes of two files; the run is killed.
void leave_log(TestDef& a, TestDef& b)
{
    int sa = db_open(a.def), sb = db_open(b.def);
    ASSERT_GE(sa, 0);
    ASSERT_GE(sb, 0);
    ASSERT_EQ(db_begin(), 0);
    ASSERT_EQ(db_insert(sa, make_rec(100).data()), 0);
    ASSERT_EQ(db_insert(sb, make_rec(100).data()), 0);
    ASSERT_EQ(db_commit(), 0);
    db_reset();  // killed before any checkpoint
}

TEST_F(DbHostileTest, ALogNamingALinkIsSetAsideWholeAndNothingWrittenThroughIt)
{
    TestDef a(dir.file("A.DAT")), e(dir.file("EVIL.DAT"));
    make(a, 5);
    make(e, 5);
    std::string a_before = read_file(a.def.name);
    leave_log(a, e);
    // EVIL.DAT becomes a link to a file elsewhere with the very same bytes.
    TempDir elsewhere;
    std::string target = elsewhere.file("victim");
    write_file(target, read_file(e.def.name));
    std::string victim = read_file(target);
    ASSERT_EQ(unlink(e.def.name), 0);
    ASSERT_EQ(symlink(target.c_str(), e.def.name), 0);

    int s = db_open(a.def);
    ASSERT_GE(s, 0);
    auto n = notices();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_NE(n[0].find("VLMREDO.LOG.stale-1"), std::string::npos) << n[0];
    EXPECT_NE(n[0].find("EVIL.DAT"), std::string::npos) << n[0];
    EXPECT_EQ(db_count(s), 5) << "none of the log is applied";
    ASSERT_EQ(db_close(s), 0);
    EXPECT_EQ(read_file(a.def.name), a_before);
    EXPECT_EQ(read_file(target), victim);
    // The next start is clean.
    s = db_open(a.def);
    ASSERT_GE(s, 0);
    EXPECT_TRUE(notices().empty());
}

// The caller's list of its record files.
bool only_a_and_n(const char* name, DbDef* layout)
{
    if (std::strcmp(name, "A.DAT") != 0 && std::strcmp(name, "N.DAT") != 0) return false;
    *layout = TestDef(name).def;
    return true;
}

// A log naming a file the caller does not keep, or one of another layout
// under a name it keeps: set aside, neither file changed.
TEST_F(DbHostileTest, ALogNamingAFileTheCallerDoesNotKeepIsSetAside)
{
    struct Case {
        const char* what;
        const char* name;
        int16_t rec_len;
    } cases[] = {{"a name not kept", "B.DAT", kRecLen}, {"another layout", "N.DAT", 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        TestDef a(d.file("A.DAT")), b(d.file(c.name), 1, kKeyLen, c.rec_len);
        db_reset();
        make(a, 5);
        make(b, 5);
        std::string a_before = read_file(a.def.name), b_before = read_file(b.def.name);
        leave_log(a, b);
        db_set_known_files(only_a_and_n);
        int s = db_open(a.def);
        ASSERT_GE(s, 0);
        auto n = notices();
        ASSERT_EQ(n.size(), 1u);
        EXPECT_NE(n[0].find(c.name), std::string::npos) << n[0];
        EXPECT_EQ(db_count(s), 5);
        ASSERT_EQ(db_close(s), 0);
        EXPECT_EQ(read_file(a.def.name), a_before);
        EXPECT_EQ(read_file(b.def.name), b_before);
        db_reset();
    }
}

// A log of one crafted entry holding one file action.
std::string crafted_log(const std::string& header, uint8_t kind, const std::string& to, const std::string& from,
                        DbIdentity id)
{
    std::vector<uint8_t> p;
    auto put = [&](uint64_t v, int k) {
        for (int i = 0; i < k; ++i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto name = [&](const std::string& s) {
        put(s.size(), 2);
        p.insert(p.end(), s.begin(), s.end());
    };
    put(0, 4);  // no changed file
    put(1, 4);  // one action
    put(kind, 1);
    name(to);
    if (kind == 2) name(from);
    put(static_cast<uint64_t>(id.length), 8);
    put(id.sum, 8);
    std::vector<uint8_t> e(40);
    std::memcpy(e.data(), "VLMLOGE1", 8);
    std::memcpy(&e[8], header.data() + 8, 8);  // the header's salt
    e[16] = 1;                                 // sequence number 1
    e[24] = 1;                                 // kind: changes
    for (int i = 0; i < 4; ++i) e[28 + i] = static_cast<uint8_t>(p.size() >> (8 * i));
    uint64_t sum = db_hash(p.data(), p.size(), db_hash(e.data(), 32));
    for (int i = 0; i < 8; ++i) e[32 + i] = static_cast<uint8_t>(sum >> (8 * i));
    std::string log = header.substr(0, 24);
    log.resize(4096, '\0');
    log.append(e.begin(), e.end());
    log.append(p.begin(), p.end());
    log.resize(2 * 4096, '\0');
    return log;
}

DbIdentity identity_of(const std::string& bytes)
{
    return {static_cast<long long>(bytes.size()),
            db_hash(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())};
}

// Remove and rename actions naming what the store never removes or renames:
// every start opens, the log is set aside, and nothing is deleted.
TEST_F(DbHostileTest, CraftedFileActionsDeleteNothingAndNeverBlockAStart)
{
    TempDir elsewhere;
    std::string target = elsewhere.file("victim");
    write_file(target, "the bytes the log knows");
    std::string known = read_file(target);
    struct Case {
        const char* what;
        uint8_t kind;
        std::string to, from;
        bool with_list;  // the caller names its record files
    } cases[] = {
        {"remove ..", 1, "..", "", false},
        {"remove .", 1, ".", "", false},
        {"remove an empty name", 1, "", "", false},
        {"remove a link to a file elsewhere", 1, "LINK.DAT", "", false},
        {"remove a file the caller does not keep", 1, "notes.txt", "", true},
        {"rename a file other than NAME-new", 2, "A.DAT", "notes.txt", false},
        {"rename a name with a slash", 2, "../A.DAT", "../A.DAT-new", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        TestDef a(d.file("A.DAT"));
        make(a, 3);
        write_file(d.file("notes.txt"), known);
        ASSERT_EQ(symlink(target.c_str(), d.file("LINK.DAT").c_str()), 0);
        std::string header = read_file(d.file("VLMREDO.LOG"));
        ASSERT_GE(header.size(), 24u);
        write_file(d.file("VLMREDO.LOG"), crafted_log(header, c.kind, c.to, c.from, identity_of(known)));
        auto before = folder_of(d.path());
        before.erase("VLMREDO.LOG");
        for (int start = 0; start < 2; ++start) {
            db_reset();
            if (c.with_list) db_set_known_files(only_a_and_n);
            int s = db_open(a.def);
            ASSERT_GE(s, 0) << "start " << start << ": " << std::strerror(db_errno());
            EXPECT_EQ(notices().size(), start == 0 ? 1u : 0u);
            ASSERT_EQ(db_close(s), 0);
        }
        auto after = folder_of(d.path());
        after.erase("VLMREDO.LOG");
        after.erase("VLMREDO.LOG.stale-1");
        EXPECT_EQ(after, before);
        EXPECT_EQ(read_file(target), known);
        db_reset();
    }
}

// A journal whose checksum and binding are sound but whose original length
// is negative (found by fuzzing): it was cut to that length at every open,
// which failed for ever. Set aside; the file stays as it was.
TEST_F(DbHostileTest, AJournalOfImpossibleLengthsIsSetAside)
{
    TestDef a(dir.file("A.DAT"));
    make(a, 30);
    std::string bytes = read_file(a.def.name);
    for (long long orig : {-361984555286003698LL, -1LL, 1LL << 62}) {
        SCOPED_TRACE(orig);
        std::vector<uint8_t> j(64, 0);
        std::memcpy(j.data(), "VLMJRNL2", 8);
        for (int i = 0; i < 8; ++i) j[8 + i] = static_cast<uint8_t>(static_cast<uint64_t>(orig) >> (8 * i));
        long long covered = std::min<long long>(orig, static_cast<long long>(bytes.size()));
        uint64_t bind = db_journal_binding(reinterpret_cast<const uint8_t*>(bytes.data()), covered, {});
        for (int i = 0; i < 8; ++i) j[32 + i] = static_cast<uint8_t>(bind >> (8 * i));
        uint64_t sum_at = db_hash(j.data() + 64, 0, db_hash(j.data(), 56));
        for (int i = 0; i < 8; ++i) j[56 + i] = static_cast<uint8_t>(sum_at >> (8 * i));
        write_file(dir.file("A.DAT-journal"), std::string(j.begin(), j.end()));
        db_reset();
        int s = db_open(a.def);
        ASSERT_GE(s, 0) << std::strerror(db_errno());
        EXPECT_EQ(db_count(s), 30);
        ASSERT_EQ(db_close(s), 0);
        EXPECT_EQ(read_file(a.def.name), bytes);
        EXPECT_EQ(notices().size(), 1u);
        EXPECT_TRUE(access(dir.file("A.DAT-journal.stale-1").c_str(), F_OK) == 0);
        unlink(dir.file("A.DAT-journal.stale-1").c_str());
    }
}

// The real file system, noting the mode of every file the store made at
// the moment it was made like a collection file.
class ModeNoting : public RealIo {
public:
    std::map<std::string, mode_t> made;
    std::map<int, std::string> names;
    int open(const char* p, int m) override
    {
        int fd = real().open(p, m);
        if (fd >= 0 && m == DB_OPEN_CREATE) names[fd] = p;
        return fd;
    }
    void take_owner(int fd, const char* like) override
    {
        real().take_owner(fd, like);
        struct stat st;
        if (fstat(fd, &st) == 0 && names.count(fd)) made[names[fd]] = st.st_mode & 0777;
    }
};

TEST_F(DbHostileTest, MadeFilesTakeTheModeOfTheCollectionsFiles)
{
    mode_t old_mask = umask(022);
    TestDef a(dir.file("A.DAT"));
    make(a, 5);
    ASSERT_EQ(chmod(a.def.name, 0600), 0);
    unlink(dir.file("VLMREDO.LOG").c_str());
    ModeNoting io;
    db_reset();
    db_set_io(&io);
    int s = db_open(a.def);  // the log is made here, like A.DAT
    ASSERT_GE(s, 0);
    ASSERT_EQ(db_insert(s, make_rec(50).data()), 0);
    TestDef n(dir.file("N.DAT"));
    ASSERT_EQ(db_create(n.def), 0);
    ASSERT_EQ(db_close(s), 0);  // a journal is made
    EXPECT_EQ(mode_of(dir.file("VLMREDO.LOG")), 0600u);
    EXPECT_EQ(mode_of(n.def.name), 0600u);
    EXPECT_EQ(io.made[dir.file("A.DAT-journal")], 0600u);
    EXPECT_EQ(io.made[dir.file("N.DAT-new")], 0600u);
    // A first file of a new folder is made like the folder, without its search bits.
    TempDir fresh;
    ASSERT_EQ(chmod(fresh.path().c_str(), 0750), 0);
    db_reset();
    TestDef f(fresh.file("F.DAT"));
    ASSERT_EQ(db_create(f.def), 0);
    EXPECT_EQ(mode_of(f.def.name), 0640u);
    // Run as root, the files made take the collection's owner too.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(a.def.name, 4321, 4322), 0);
        unlink(dir.file("VLMREDO.LOG").c_str());
        db_reset();
        s = db_open(a.def);
        ASSERT_GE(s, 0);
        ASSERT_EQ(db_insert(s, make_rec(60).data()), 0);
        ASSERT_EQ(db_close(s), 0);
        struct stat st;
        ASSERT_EQ(stat(dir.file("VLMREDO.LOG").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
    umask(old_mask);
}

// The log's room keeps no record that the files no longer hold: a record
// committed in a large entry, then overwritten by a smaller one.
TEST_F(DbHostileTest, TheLogKeepsNoOldRecordBytes)
{
    TestDef a(dir.file("A.DAT"));
    make(a, 20);
    int s = db_open(a.def);
    Rec secret = make_rec(77, 0xA5);
    ASSERT_EQ(db_begin(), 0);
    ASSERT_EQ(db_insert(s, make_rec(50).data()), 0);
    ASSERT_EQ(db_insert(s, make_rec(60).data()), 0);
    ASSERT_EQ(db_insert(s, secret.data()), 0);
    ASSERT_EQ(db_commit(), 0);
    ASSERT_EQ(db_close(s), 0);
    s = db_open(a.def);
    Rec out(kRecLen);
    ASSERT_EQ(db_find(s, secret.data(), out.data()), 0);
    ASSERT_EQ(db_update(s, make_rec(77, 0x11).data()), 0);
    std::string rec(secret.begin() + kKeyLen, secret.end());
    for (int closed = 0; closed < 2; ++closed) {
        SCOPED_TRACE(closed ? "checkpointed" : "committed");
        EXPECT_EQ(read_file(dir.file("VLMREDO.LOG")).find(rec), std::string::npos);
        if (!closed) {
            ASSERT_EQ(db_close(s), 0);
        }
    }
    ASSERT_EQ(read_file(a.def.name).find(rec), std::string::npos);
}

// Leftovers of files written beside go when the folder is taken; the probe
// of a writable folder goes at once, whatever is in the way of its name.
TEST_F(DbHostileTest, LeftoversAndProbesGo)
{
    struct Case {
        const char* name;
        bool with_list;
        bool goes;
    } cases[] = {
        {"N.DAT-new", false, true},    {"notes-new", false, false}, {"N.DAT-new", true, true},
        {"Z.DAT-new", true, false},    {"-new", false, false},      {"A.DAT-journal-new", false, false},
    };
    TestDef a(dir.file("A.DAT"));
    make(a, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.with_list ? " (listed)" : ""));
        write_file(dir.file(c.name), "left over");
        db_reset();
        if (c.with_list) db_set_known_files(only_a_and_n);
        int s = db_open(a.def);
        ASSERT_GE(s, 0);
        ASSERT_EQ(db_close(s), 0);
        EXPECT_EQ(access(dir.file(c.name).c_str(), F_OK) != 0, c.goes);
        unlink(dir.file(c.name).c_str());
    }
    // Files a transaction writes beside are not leftovers, even when the
    // folder is taken anew between them (no file of it was open).
    db_reset();
    TestDef n1(dir.file("N.DAT")), n2(dir.file("M.DAT"));
    ASSERT_EQ(db_begin(), 0);
    ASSERT_EQ(db_create_with(n1.def, make_rec(1).data(), 1), 0);
    int held = db_open(a.def);
    ASSERT_GE(held, 0);
    ASSERT_EQ(db_create_with(n2.def, make_rec(2).data(), 1), 0);
    ASSERT_EQ(db_commit(), 0);
    ASSERT_EQ(db_close(held), 0);
    for (TestDef* t : {&n1, &n2}) {
        int s = db_open(t->def);
        ASSERT_GE(s, 0) << t->def.name;
        EXPECT_EQ(db_count(s), 1);
        ASSERT_EQ(db_close(s), 0);
    }
    db_reset();
    auto before = folder_of(dir.path());
    ASSERT_EQ(db_folder_writable((dir.path() + "/").c_str()), 0);
    EXPECT_EQ(folder_of(dir.path()), before);
    std::string probe = dir.file(".vlm-probe." + std::to_string(getpid()));
    ASSERT_EQ(mkdir(probe.c_str(), 0700), 0);
    before = folder_of(dir.path());
    ASSERT_EQ(db_folder_writable((dir.path() + "/").c_str()), 0);
    EXPECT_EQ(folder_of(dir.path()), before) << "the probe stays, or what was in its way was moved";
    rmdir(probe.c_str());
}

}  // namespace
