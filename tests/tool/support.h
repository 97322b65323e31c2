// vlmtool run in-process on fixture collections built through the record
// store, with what it wrote on standard output and standard error.
#pragma once

#include "tool/vlmtool.h"
#include "support/catalog_fixture.h"
#include "support/real_io.h"

#include <cstdio>
#include <cstdlib>
#include <string>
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
