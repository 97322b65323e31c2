// The file table: creating, opening, refusing and locking record files.
#include "store/db.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks the file table through its return codes and the raw bytes it leaves on disk. The slot
// table is shared by the whole process, so it is reset before and after each test, and record
// files live in the fixture's own folder. A test creates a file, opens it for a slot number and
// passes that slot to later calls until it is closed. Expected headers come from header_bytes,
// while in_child forks to play a second program contending for the same file.
class DbFileTest : public ::testing::Test {
protected:
    void SetUp() override { db_reset(); }
    void TearDown() override { db_reset(); }

    TempDir dir;
};

// Goes through the store's own encoder, so comparing with its result cannot reveal a wrong byte
// order; HeaderFieldsAreLittleEndian pins that with literal bytes.
std::string header_bytes(uint8_t flag, uint8_t key_type, uint8_t key_len, uint8_t key_off, int16_t rec_len,
                         int32_t count, int32_t inserts)
{
    uint8_t h[DB_HEADER_SIZE];
    db_header_encode({flag, key_type, key_len, key_off, rec_len, count, inserts}, h);
    // The length is given because the header holds zero bytes: built as a C string, it would end
    // at a flag of 0.
    return std::string(reinterpret_cast<char*>(h), sizeof h);
}

TEST_F(DbFileTest, NewFileIsExactlyTheHeaderAndFirstInsertZeroesTheReservedBytes)
{
    TestDef t(dir.file("A.DAT"));
    ASSERT_EQ(db_create(t.def), 0);
    EXPECT_EQ(read_file(t.def.name), header_bytes(0, 1, 4, 0, 49, 0, 0));

    int s = db_open(t.def);
    ASSERT_EQ(s, 0);
    Rec r = make_rec(7);
    ASSERT_EQ(db_insert(s, r.data()), 0);
    ASSERT_EQ(db_close(s), 0);
    // Read only after the close, since a committed insert may sit in the redo log until the
    // checkpoint writes it to the file.
    std::string bytes = read_file(t.def.name);
    // Records start at offset 32: 14 header bytes, 18 reserved ones, then one record of 49, 81 in
    // all.
    ASSERT_EQ(bytes.size(), 32u + 49u);
    EXPECT_EQ(bytes.substr(0, 14), header_bytes(0, 1, 4, 0, 49, 1, 1));
    EXPECT_EQ(bytes.substr(14, 18), std::string(18, '\0'));
    EXPECT_EQ(bytes.substr(32), std::string(r.begin(), r.end()));
}

TEST_F(DbFileTest, HeaderFieldsAreLittleEndian)
{
    uint8_t h[DB_HEADER_SIZE];
    db_header_encode({0, 2, 6, 3, 0x1234, 0x01020304, -2}, h);
    // Low byte first: 0x1234 becomes 34 12, and -2 becomes FE FF FF FF in two's complement.
    const uint8_t want[DB_HEADER_SIZE] = {0, 2, 6, 3, 0x34, 0x12, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(h, want, sizeof h), 0);
    DbHeader back = db_header_decode(h);
    EXPECT_EQ(back.record_length, 0x1234);
    EXPECT_EQ(back.record_count, 0x01020304);
    EXPECT_EQ(back.insert_counter, -2);
}

TEST_F(DbFileTest, FifteenSlotsThenNoSlotAndLowestFreeReused)
{
    // Held by pointer so that each definition keeps its address while the vector grows.
    std::vector<std::unique_ptr<TestDef>> defs;
    for (int i = 0; i < 16; ++i) {
        defs.push_back(std::make_unique<TestDef>(dir.file(std::string("F").append(std::to_string(i)).append(".DAT"))));
        ASSERT_EQ(db_create(defs.back()->def), 0);
    }
    for (int i = 0; i < 15; ++i) ASSERT_EQ(db_open(defs[i]->def), i);
    EXPECT_EQ(db_open(defs[15]->def), DB_NO_SLOT);
    // Slot 9 is freed before slot 4, so a table reusing the slot freed first would answer 9 below
    // instead of 4.
    EXPECT_EQ(db_close(9), 0);
    EXPECT_EQ(db_close(4), 0);
    EXPECT_EQ(db_open(defs[15]->def), 4);
    EXPECT_EQ(db_open(defs[9]->def), 9);
    EXPECT_EQ(db_close_all(), 0);
    EXPECT_EQ(db_open(defs[0]->def), 0);
}

TEST_F(DbFileTest, CloseTwiceAndBadSlotNumbers)
{
    TestDef t(dir.file("A.DAT"));
    ASSERT_EQ(db_create(t.def), 0);
    int s = db_open(t.def);
    EXPECT_EQ(db_close(s), 0);
    EXPECT_EQ(db_close(s), -1);
    EXPECT_EQ(db_close(-1), -1);
    // Valid slots are 0 to 14, so 15 is the first number past the end.
    EXPECT_EQ(db_close(15), -1);
    Rec r = make_rec(1);
    EXPECT_EQ(db_insert(s, r.data()), -1);
    EXPECT_EQ(db_first(s, r.data()), -1);
    EXPECT_EQ(db_find(99, r.data(), r.data()), -1);
}

TEST_F(DbFileTest, MissingFileAndMissingFolder)
{
    TestDef missing(dir.file("NONE.DAT"));
    EXPECT_EQ(db_open(missing.def), -1);
    EXPECT_EQ(db_errno(), ENOENT);
    TestDef nodir(dir.file("no/such/X.DAT"));
    EXPECT_EQ(db_create(nodir.def), -1);
    EXPECT_EQ(db_open(missing.def), -1);
}

TEST_F(DbFileTest, ChangeFlagSetIsRefusedWithMinusFourAndUsesNoSlot)
{
    TestDef t(dir.file("A.DAT"));
    // All but the flag matches the definition, so nothing else can cause the refusal.
    write_file(t.def.name, header_bytes(1, 1, 4, 0, 49, 0, 0));
    EXPECT_EQ(db_open(t.def), DB_MARKED);
    TestDef other(dir.file("B.DAT"));
    ASSERT_EQ(db_create(other.def), 0);
    // Slot 0 proves that the refused open took none.
    EXPECT_EQ(db_open(other.def), 0);
}

// Every file that is not a record file of the definition is refused and
// left exactly as it was.
TEST_F(DbFileTest, BadFilesAreRefusedAndLeftAlone)
{
    // With the header and 18 reserved bytes this makes 81 bytes, room for one record; a count of 2
    // would need 130.
    std::string rec49(49, 'x');
    // clang-format off
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"shorter than the header", header_bytes(0, 1, 4, 0, 49, 0, 0).substr(0, 13)},
        {"other record length", header_bytes(0, 1, 4, 0, 48, 0, 0)},
        {"other key offset", header_bytes(0, 1, 4, 1, 49, 0, 0)},
        {"other key type", header_bytes(0, 2, 4, 0, 49, 0, 0)},
        {"negative count", header_bytes(0, 1, 4, 0, 49, -1, 0)},
        {"count beyond the file", header_bytes(0, 1, 4, 0, 49, 2, 2) + std::string(18, '\0') + rec49},
        {"count on a bare header", header_bytes(0, 1, 4, 0, 49, 1, 1)},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestDef t(dir.file("BAD.DAT"));
        write_file(t.def.name, c.bytes);
        EXPECT_EQ(db_open(t.def), -1);
        EXPECT_EQ(read_file(t.def.name), c.bytes);
    }
    // The exact fit opens.
    TestDef t(dir.file("GOOD.DAT"));
    write_file(t.def.name, header_bytes(0, 1, 4, 0, 49, 1, 1) + std::string(18, '\0') + rec49);
    EXPECT_EQ(db_open(t.def), 0);
    // Slot 0 is the right one to ask because none of the refused opens kept a slot.
    EXPECT_EQ(db_count(0), 1);
}

// Runs fn in a child process with a fresh store and returns its result.
int in_child(const std::function<int()>& fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        // Drops the slot table copied by fork, so the child starts with no open files, as another
        // program would.
        db_reset();
        // _exit skips the test runner's exit handlers and the parent's destructors, which must not
        // run twice.
        _exit(fn() & 0xFF);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit status carries only 8 bits, so the cast restores the sign: -1 leaves as 255 and
    // comes back as -1. Results outside -128 to 127 do not survive.
    return static_cast<int8_t>(WEXITSTATUS(status));
}

TEST_F(DbFileTest, AFileOpenInOneProgramIsRefusedToAnother)
{
    TestDef t(dir.file("A.DAT"));
    ASSERT_EQ(db_create(t.def), 0);
    int s = db_open(t.def);
    ASSERT_EQ(s, 0);
    Rec r = make_rec(5);
    ASSERT_EQ(db_insert(s, r.data()), 0);
    std::string before = read_file(t.def.name);

    EXPECT_EQ(in_child([&] { return db_open(t.def); }), -1);
    // A create that got through would empty the file, which the comparison with the earlier bytes
    // would show.
    EXPECT_EQ(in_child([&] { return db_create(t.def); }), -1);
    EXPECT_EQ(read_file(t.def.name), before);

    ASSERT_EQ(db_close(s), 0);
    // The 0 is the first slot of the child's fresh table, and shows that closing gave up the hold
    // on the file.
    EXPECT_EQ(in_child([&] { return db_open(t.def); }), 0);
}

TEST_F(DbFileTest, CreateEmptiesAnExistingFile)
{
    TestDef t(dir.file("A.DAT"));
    ASSERT_EQ(db_create(t.def), 0);
    int s = db_open(t.def);
    Rec r = make_rec(5);
    ASSERT_EQ(db_insert(s, r.data()), 0);
    ASSERT_EQ(db_close(s), 0);
    ASSERT_EQ(db_create(t.def), 0);
    EXPECT_EQ(read_file(t.def.name), header_bytes(0, 1, 4, 0, 49, 0, 0));
    // Creation writes under the -new name first; no bytes may remain there.
    EXPECT_EQ(read_file(std::string(t.def.name) + "-new"), "");
}

}  // namespace

namespace {

TEST_F(DbFileTest, RemoveTakesTheJournalAlongAndCreateIgnoresAnOrphanedOne)
{
    TestDef t(dir.file("R.DAT"));
    ASSERT_EQ(db_create(t.def), 0);
    write_file(std::string(t.def.name) + "-journal", "stale");
    EXPECT_EQ(db_remove(t.def.name), 0);
    EXPECT_EQ(read_file(t.def.name), "");
    // Tests that the journal is gone, which an empty read alone would not tell from an empty file.
    EXPECT_FALSE(std::ifstream(std::string(t.def.name) + "-journal").good());
    EXPECT_EQ(db_remove(t.def.name), -1);  // gone already

    // A journal left without its file never meets a new file of that name.
    write_file(std::string(t.def.name) + "-journal", std::string(200, 'j'));
    ASSERT_EQ(db_create(t.def), 0);
    EXPECT_FALSE(std::ifstream(std::string(t.def.name) + "-journal").good());

    // A file another program holds is not removed.
    int s = db_open(t.def);
    ASSERT_GE(s, 0);
    // Needs a child process, because the refusal concerns a file held by a different program.
    EXPECT_EQ(in_child([&] { return db_remove(t.def.name); }), -1);
    EXPECT_TRUE(std::ifstream(t.def.name).good());
}

}  // namespace
