// vlmtool run in-process on fixture collections built through the record
// store, with what it wrote on standard output and standard error.
#pragma once

#include "tool/vlmtool.h"
#include "model/details.h"
#include "support/catalog_fixture.h"
#include "support/real_io.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ToolRun {
    int code;
    std::string out, err;
};

inline ToolRun tool(std::vector<std::string> args)
{
    args.insert(args.begin(), "vlmtool");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char *out_buf = nullptr, *err_buf = nullptr;
    size_t out_len = 0, err_len = 0;
    FILE* out = open_memstream(&out_buf, &out_len);
    FILE* err = open_memstream(&err_buf, &err_len);
    int code = vlmtool_main(static_cast<int>(args.size()), argv.data(), out, err);
    std::fclose(out);
    std::fclose(err);
    ToolRun r{code, std::string(out_buf, out_len), std::string(err_buf, err_len)};
    std::free(out_buf);
    std::free(err_buf);
    return r;
}

// The details of a card: its key and the values given (each must be sound).
inline DetailRec detail_of(const DirEntry& set, uint16_t number, const char* type,
                           const std::vector<std::pair<DetailField, std::string>>& values)
{
    CardRec c{};
    card_set_number(c, number);
    std::memcpy(c.type, type, 2);
    DetailRec d = detail_for(set, c);
    for (const auto& [f, v] : values)
        if (!detail_set(d, f, v).empty()) std::abort();  // a fixture of unsound details
    return d;
}

// Writes details (a blank record removes a card's) into the details file
// of folder (a path ending in "/", its DIRINDEX.DAT there), as the program
// writes them: in one transaction, the file made by the first ones.
inline bool write_details(const std::string& folder, const std::vector<DetailRec>& recs)
{
    DbDef index = dir_def();
    std::snprintf(index.name, sizeof index.name, "%sDIRINDEX.DAT", folder.c_str());
    int held = db_open(index);  // the folder taken while the details are written
    bool ok = held >= 0 && details_begin(folder) == 0 && db_begin() == 0;
    for (const DetailRec& d : recs)
        if (ok) details_note(d);
    ok = ok && details_write() == 0 && db_commit() == 0;
    ok ? details_kept() : details_dropped();
    if (db_in_transaction()) db_rollback();
    details_end();
    if (held >= 0) db_close(held);
    return ok;
}

#ifdef VLMTOOL_PATH
// Runs the real vlmtool import of csv into folder and kills it after
// delay_us (< 0: lets it end); false when it ended otherwise than killed or
// well.
inline bool import_killed_after(const std::string& csv, const std::string& folder, long delay_us)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execl(VLMTOOL_PATH, "vlmtool", "import", csv.c_str(), folder.c_str(), nullptr);
        _exit(127);
    }
    if (delay_us >= 0) {
        usleep(static_cast<useconds_t>(delay_us));
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif

// The words of each line of a text.
inline std::vector<std::vector<std::string>> words_of(const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        lines.emplace_back();
        for (std::string s; w >> s;) lines.back().push_back(s);
    }
    return lines;
}

inline size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A program killed while it brings a record file up to date at its close:
// the first write to a ".DAT" file (after its journal is complete) is torn
// half-way and ends the process.
class KilledInCheckpoint : public RealIo {
public:
    int open(const char* p, int mode) override
    {
        int fd = real().open(p, mode);
        if (std::string(p).ends_with(".DAT")) data_fd_ = fd;
        return fd;
    }
    int write(int fd, const void* b, size_t n, long long o) override
    {
        if (fd != data_fd_) return real().write(fd, b, n, o);
        real().write(fd, b, n / 2, o);
        _exit(0);
    }

private:
    int data_fd_ = -1;
};

class VlmtoolTest : public CatalogTest {
protected:
    void sound_collection()
    {
        abbrevs({abbrev_rec("BTOPP", "Topps"), abbrev_rec("FFLEE", "Fleer")});
        DirEntry a = set_rec(91, "BTOPP", "Topps, \"Gold\" \202dition"), b = set_rec(92, "FFLEE", "Fleer");
        sets({a, b});
        card_file(a, {{1, "  ", "Ann \"Ace\" Able", 'R', 1.5f, 1, 0.5f, 2, 1, 0},
                      {2, "A ", "Bob, Baker", ' ', 0.25f, 0.2f, 0.1f, 0, 0, 3}});
        card_file(b, {{5, "  ", "Ren\x82 Roy", ' ', 2, 1.5f, 1, 1, 1, 1}});
        db_close_all();  // as the program's shutdown does: no journal stays
        db_reset();
    }
    // n sets of 1991 named S0000, S0001 ... of their own companies, each
    // with card 1 (Ann, 1.00 in every condition, one in mint), closed.
    std::vector<DirEntry> many_sets(int n)
    {
        std::vector<DirEntry> all;
        std::vector<AbbrevRec> makers;
        for (int i = 0; i < n; ++i) {
            char abbrev[16];  // five characters for n up to 10 000
            std::snprintf(abbrev, sizeof abbrev, "S%04d", i);
            all.push_back(set_rec(91, abbrev, "Set"));
            makers.push_back(abbrev_rec(abbrev, "Set"));
        }
        abbrevs(makers);
        sets(all);
        for (const DirEntry& e : all) card_file(e, {{1, "  ", "Ann", ' ', 1, 1, 1, 1, 0, 0}});
        db_close_all();
        db_reset();
        return all;
    }
    std::string all_files()
    {
        std::string s;
        for (const char* f : {"FABRV.DAT", "DIRINDEX.DAT", "91BTOPP.DAT", "92FFLEE.DAT"}) s += read_file(dir.file(f));
        return s;
    }
    // A child process renames the first company of FABRV.DAT and is
    // killed: with close_it, while the close brings the file up to date
    // (FABRV.DAT is half written, its journal and the redo log complete);
    // otherwise before any close (the change is only in the redo log).
    // A run that deletes the set of 92FFLEE.DAT (its index entry and its
    // file, one transaction) killed once the transaction is committed,
    // before the file is removed.
    void killed_deleting_a_set()
    {
        struct KilledRemoving : RealIo {
            int remove(const char* p) override
            {
                if (std::string(p).ends_with("92FFLEE.DAT")) _exit(0);
                return real().remove(p);
            }
        };
        pid_t pid = fork();
        if (pid == 0) {
            KilledRemoving io;
            db_reset();
            db_set_io(&io);
            int s = db_open(dir_def());
            DirEntry e{};
            e.year = 92;
            std::memcpy(e.abbrev, "FFLEE", 5);
            if (s < 0 || db_find(s, &e, &e) != 0 || db_begin() != 0 || db_delete(s) != 0) _exit(2);
            std::string file = dir.file("92FFLEE.DAT");
            if (db_remove(file.c_str()) != 0) _exit(3);
            db_commit();
            _exit(4);  // not reached: the removal ends the process
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not stop where it should";
        ASSERT_TRUE(exists(dir.file("92FFLEE.DAT")));
    }

    void killed_after_renaming(const char* new_name, bool close_it)
    {
        pid_t pid = fork();
        if (pid == 0) {
            KilledInCheckpoint io;
            db_reset();
            db_set_io(&io);
            int s = db_open(abbrev_def());
            AbbrevRec a;
            if (s < 0 || db_first(s, &a) != 0) _exit(2);
            std::snprintf(a.name, sizeof a.name, "%-25.25s", new_name);
            if (db_update(s, &a) != 0) _exit(3);
            if (close_it) db_close(s);
            _exit(close_it ? 4 : 0);  // with close_it, not reached: the write ends the process
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not stop where it should";
        ASSERT_EQ(exists(dir.file("FABRV.DAT-journal")), close_it);
    }
};

// One row of a CSV that an import refuses, with the start of its reason.
struct RefusedCase {
    const char* name;
    const char* row;
    const char* reason;
};

inline void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

// Imports and exports with folders of the test's own.
class FolderTest : public VlmtoolTest {
protected:
    // A new folder name inside the test's folder, as a path ending in "/".
    std::string mkdir_in(const std::string& name)
    {
        std::filesystem::create_directory(dir.file(name));
        return dir.file(name) + "/";
    }
    // Every regular file of a folder and its bytes.
    std::map<std::string, std::string> files_of(const std::string& folder)
    {
        std::map<std::string, std::string> s;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.is_regular_file()) s[e.path().filename().string()] = read_file(e.path().string());
        return s;
    }
    std::string export_of(const std::string& folder)
    {
        ToolRun r = tool({"export", folder});
        EXPECT_EQ(r.code, TOOL_OK) << r.err;
        return r.out;
    }
    // A CSV of one set whose rows at lines 2 and 3 are sound and whose row at
    // line 4 is refused: imported into the test's folder, the refusal said
    // once with its line and reason and the two cards added; with --strict
    // into an empty folder, nothing at all.
    void expect_refused_at_line_4(const std::string& csv, const std::string& reason)
    {
        ToolRun r = import(csv, dir.path());
        EXPECT_EQ(r.code, TOOL_FAULTS);
        EXPECT_EQ(r.err.rfind("vlmtool: " + dir.file("in.csv") + ": line 4: row refused: " + reason, 0), 0u) << r.err;
        EXPECT_EQ(count_of(r.err, "\n"), 1u) << r.err;
        EXPECT_NE(r.out.find("added 1 abbreviation, 1 set, 2 cards; 0 cards changed, 0 unchanged; 1 row refused\n"),
                  std::string::npos)
            << r.out;
        TempDir other;
        ToolRun strict = import(csv, other.path(), {"--strict"});
        EXPECT_EQ(strict.code, TOOL_FAULTS);
        EXPECT_EQ(strict.out, "nothing imported: 1 row refused (--strict)\n");
        EXPECT_TRUE(files_of(other.path()).empty());
    }
    // vlmtool import of csv (written to in.csv) into folder.
    ToolRun import(const std::string& csv, const std::string& folder, std::vector<std::string> flags = {})
    {
        write_file(dir.file("in.csv"), csv);
        flags.insert(flags.begin(), "import");
        flags.push_back(dir.file("in.csv"));
        flags.push_back(folder);
        return tool(flags);
    }
};
