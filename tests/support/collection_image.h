// A collection folder as a simulated disk, and what the next start finds
// on such a disk: the shared pieces of the power-loss campaigns over the
// program's actions.
#pragma once

#include "model/details.h"
#include "model/history.h"
#include "model/trash.h"
#include "store/db.h"
#include "support/sim_fs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// The files of a real folder as a simulated disk, every write settled.
inline SimFs disk_of_folder(const std::string& path)
{
    db_close_all();
    db_reset();
    SimFs fs;
    DIR* d = opendir(path.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string b = read_file(path + "/" + n);
        fs.put(n, std::vector<uint8_t>(b.begin(), b.end()));
    }
    if (d) closedir(d);
    fs.settle();
    return fs;
}

// The record files of a collection: the name (or ".DAT" for card data
// files), key length and record length.
struct CollectionFileKind {
    const char* name;
    int16_t key, length;
};
inline const CollectionFileKind* collection_file_kind(const std::string& n)
{
    static constexpr CollectionFileKind kKinds[] = {
        {"FABRV.DAT", 5, 31},
        {"DIRINDEX.DAT", 6, 32},
        {HISTORY_FILE, HISTORY_KEY_LENGTH, sizeof(HistoryRec)},
        {DETAILS_FILE, DETAILS_KEY_LENGTH, sizeof(DetailRec)},
        {TRASH_FILE, TRASH_KEY_LENGTH, sizeof(TrashRec)},
        {".DAT", 4, 49},
    };
    for (const CollectionFileKind& k : kKinds)
        if (n == k.name || (k.name[0] == '.' && n[0] >= '0' && n[0] <= '9' && n.ends_with(k.name))) return &k;
    return nullptr;  // the log, journals, files written beside
}

// Every record of every record file of the disk as the next start finds
// them (the log replayed first), as one text; fault names what the store
// refused.
inline std::string records_after_recovery(SimFs& fs, std::string& fault)
{
    db_reset();
    db_set_io(&fs);
    std::ostringstream out;
    // The log first: it may make, rename or remove files.
    if (db_recover("FABRV.DAT") != 0) fault = "the log cannot be replayed";
    for (const std::string& n : fs.list()) {
        const CollectionFileKind* kind = collection_file_kind(n);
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

// What the next start reads of a disk, in words; fault names what it refused.
using CollectionReader = std::function<std::string(SimFs&, std::string&)>;

// A crash image's place: the power cut before event k of the action's n
// (after the event last), the image's seed.
struct CrashPoint {
    long long k = 0, n = 0;
    int seed = 0;
    SimEvent last;
};

// Judges one crash image against the states that read gave before and after
// the action; says what is wrong (EXPECT) and gives the number of bad states.
using CrashJudge = std::function<int(SimFs& img, const CrashPoint& at, const std::string& before,
                                     const std::string& after, std::mt19937& rng)>;

// Runs action on a copy of base, then again with the power cut before each
// of its I/O events (three crash images each, from seeds k * salt + 0..2),
// and has judge look at each image; it stops after three bad ones.
inline void crash_images(const SimFs& base, const std::function<void()>& action, const CollectionReader& read,
                         unsigned salt, const CrashJudge& judge)
{
    std::string fault;
    SimFs b0 = base.clone();
    const std::string before = read(b0, fault);
    ASSERT_EQ(fault, "");
    SimFs done = base.clone();
    db_set_default_io(&done);
    done.arm();
    action();
    db_set_default_io(nullptr);
    const long long events = done.events();
    const std::string after = read(done, fault);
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
            std::mt19937 rng(static_cast<unsigned>(k) * salt + static_cast<unsigned>(seed));
            SimFs img = fs.crash_image(rng);
            CrashPoint at{k, events, seed, fs.log().empty() ? SimEvent{} : fs.log().back()};
            bad += judge(img, at, before, after, rng);
        }
    }
    db_reset();
}

// The campaign over one action: every crash image, as the next start finds
// it, holds the records as before the action or as after it.
inline void power_loss_campaign(const SimFs& base, const std::function<void()>& action)
{
    crash_images(
        base, action, records_after_recovery, 977,
        [](SimFs& img, const CrashPoint& at, const std::string& before, const std::string& after, std::mt19937&) {
            std::string fault;
            std::string got = records_after_recovery(img, fault);
            bool ok = fault.empty() && (got == before || got == after);
            EXPECT_TRUE(ok) << "power loss before event " << at.k << " of " << at.n << ", seed " << at.seed << ": "
                            << (fault.empty() ? "neither before nor after" : fault);
            return ok ? 0 : 1;
        });
}
