// Fuzz target: opening a record file beside a crafted rollback journal. The
// input is a flags byte and the journal's bytes; unless the flags say
// otherwise the target gives the journal its checksum, and the binding to
// the file that its ranges would have, so that the copy back is reached.
// Whatever the journal holds, the open must not crash, must leave no
// journal and no other file behind, and a file it opens must be sound.
#include "store/db.h"
#include "store/db_internal.h"
#include "support/sim_fs.h"
#include "support/store_fixture.h"
#include "fuzz_store.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

uint64_t get(const std::vector<uint8_t>& b, size_t at, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(b[at + static_cast<size_t>(i)]) << (8 * i);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    SimFs fs;
    db_reset();
    db_set_io(&fs);
    TestDef a("A.DAT");
    fs.put("A.DAT", fuzz_record_file(200));
    // A log with its first step of room, as a program leaves it: the insert
    // below then costs no growth.
    std::vector<uint8_t> log(1 << 20, 0);
    std::memcpy(log.data(), "VLMREDO1", 8);
    put_le(log, 8, 0x5EED, 8);
    put_le(log, 16, db_hash(log.data(), 16), 8);
    fs.put("VLMREDO.LOG", log);
    std::vector<uint8_t> file = fs.contents("A.DAT");

    std::vector<uint8_t> j(data + 1, data + size);
    if (j.size() >= 64) {
        std::memcpy(j.data(), "VLMJRNL2", 8);
        uint64_t payload = std::min<uint64_t>(get(j, 24, 8), j.size() - 64);
        if (data[0] & 1) put_le(j, 24, payload, 8);
        if (data[0] & 2) {
            // The binding: the file's bytes outside the ranges, as the journal lists them.
            std::vector<DbRange> ranges;
            size_t at = 64, end = 64 + static_cast<size_t>(payload);
            for (uint32_t i = 0, n = static_cast<uint32_t>(get(j, 16, 4)); i < n && end - at >= 16; ++i) {
                uint64_t off = get(j, at, 8), len = get(j, at + 8, 8);
                at += 16;
                if (len > end - at || off > file.size() || len > file.size() - off) break;
                ranges.emplace_back(static_cast<long long>(off), static_cast<long long>(off + len));
                at += static_cast<size_t>(len);
            }
            long long orig = std::min<long long>(static_cast<long long>(get(j, 8, 8)), static_cast<long long>(file.size()));
            put_le(j, 32, db_journal_binding(file.data(), orig, ranges), 8);
        }
        if (!(data[0] & 4)) put_le(j, 56, db_hash(j.data() + 64, static_cast<size_t>(payload), db_hash(j.data(), 56)), 8);
    }
    fs.put("A.DAT-journal", j);

    int s = db_open(a.def);
    if (s >= 0) {
        Rec out(kRecLen);
        int32_t n = 0;
        for (int ok = db_first(s, out.data()); ok == 0; ok = db_next(s, out.data())) ++n;
        fuzz_check(n == db_count(s));
        db_insert(s, make_rec(5).data());
        fuzz_check(db_close(s) == 0);
    }
    db_reset();
    db_set_io(nullptr);
    for (const auto& n : fs.list())
        fuzz_check(n == "A.DAT" || n == "VLMREDO.LOG" || n.rfind("A.DAT-journal.stale-", 0) == 0);
    return 0;
}
