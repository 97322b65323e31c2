// Fuzz target: replaying a crafted redo log. The input is a flags byte and
// entry payloads (each a 4-byte length and its bytes); the target gives
// them the log's header, entry heads and checksums, and puts the identity
// of A.DAT or B.DAT wherever the bytes say AAAAAAAAaaaaaaaa or
// BBBBBBBBbbbbbbbb, so that the replay reaches the records. Whatever the
// log holds, the folder must keep only its own files, a log set aside must
// leave both files as they were, and the next start must be clean.
#include "store/db.h"
#include "store/db_internal.h"
#include "support/sim_fs.h"
#include "support/store_fixture.h"
#include "fuzz_store.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool a_and_b(const char* name, DbDef* layout)
{
    if (std::strcmp(name, "A.DAT") != 0 && std::strcmp(name, "B.DAT") != 0) return false;
    *layout = TestDef(name).def;
    return true;
}

void place_identity(std::vector<uint8_t>& p, const char* mark, const std::vector<uint8_t>& file)
{
    uint64_t sum = db_hash(file.data(), file.size());
    for (size_t i = 0; i + 16 <= p.size(); ++i) {
        if (std::memcmp(&p[i], mark, 16) != 0) continue;
        put_le(p, i, file.size(), 8);
        put_le(p, i + 8, sum, 8);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    SimFs fs;
    db_reset();
    db_set_io(&fs);
    TestDef a("A.DAT"), b("B.DAT");
    fs.put("A.DAT", fuzz_record_file(90));
    fs.put("B.DAT", fuzz_record_file(90));
    std::vector<uint8_t> a0 = fs.contents("A.DAT"), b0 = fs.contents("B.DAT");

    // The log: header, then the entries on 4 KiB boundaries.
    const uint64_t salt = 0x5EED5EED5EED5EEDull;
    std::vector<uint8_t> log(4096, 0);
    std::memcpy(log.data(), "VLMREDO1", 8);
    put_le(log, 8, salt, 8);
    put_le(log, 16, db_hash(log.data(), 16), 8);
    size_t at = 1;
    for (uint64_t seq = 1; at + 4 <= size && seq <= 8; ++seq) {
        size_t len = static_cast<size_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | data[at + 3] << 24);
        at += 4;
        len = std::min(len, size - at);
        std::vector<uint8_t> p(data + at, data + at + len);
        at += len;
        place_identity(p, "AAAAAAAAaaaaaaaa", a0);
        place_identity(p, "BBBBBBBBbbbbbbbb", b0);
        std::vector<uint8_t> e(40, 0);
        std::memcpy(e.data(), "VLMLOGE1", 8);
        put_le(e, 8, salt, 8);
        put_le(e, 16, seq, 8);
        put_le(e, 24, 1, 4);
        put_le(e, 28, p.size(), 4);
        put_le(e, 32, db_hash(p.data(), p.size(), db_hash(e.data(), 32)), 8);
        e.insert(e.end(), p.begin(), p.end());
        e.resize((e.size() + 4095) / 4096 * 4096, 0);
        log.insert(log.end(), e.begin(), e.end());
    }
    fs.put("VLMREDO.LOG", log);

    if (data[0] & 1) db_set_known_files(a_and_b);
    int s = db_open(a.def);
    if (s >= 0) db_close(s);
    int notices = db_notice_count();
    db_reset();
    db_set_io(&fs);
    // Only the collection's own files, and the log set aside.
    for (const auto& n : fs.list())
        fuzz_check(n == "A.DAT" || n == "B.DAT" || n == "VLMREDO.LOG" || n.rfind("VLMREDO.LOG.stale-", 0) == 0);
    if (notices > 0) fuzz_check(fs.contents("A.DAT") == a0 && fs.contents("B.DAT") == b0);
    // The next start: nothing more to replay or set aside.
    if (data[0] & 1) db_set_known_files(a_and_b);
    for (TestDef* t : {&a, &b}) {
        s = db_open(t->def);
        fuzz_check(s >= 0 || !fs.has(t->def.name));
        if (s >= 0) db_close(s);
    }
    fuzz_check(db_notice_count() == 0);
    db_reset();
    db_set_io(nullptr);
    return 0;
}
