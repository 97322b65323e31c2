// Fuzz target: opening and scanning a record file of arbitrary bytes, then
// a search, an insert and a delete on it when it opens.
#include "store/db.h"
#include "support/sim_fs.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SimFs fs;
    fs.put("F.DAT", std::vector<uint8_t>(data, data + size));
    db_reset();
    db_set_io(&fs);
    uint8_t buf[49] = {};
    DbDef def{};
    std::strcpy(def.name, "F.DAT");
    def.key_type = size > 0 ? data[0] % 5 : 1;
    def.key_length = 4;
    def.record_length = 49;
    def.buffer = buf;
    int s = db_open(def);
    if (s >= 0) {
        uint8_t out[49];
        for (int ok = db_first(s, out); ok == 0; ok = db_next(s, out)) {
        }
        for (int ok = db_last(s, out); ok == 0; ok = db_prev(s, out)) {
        }
        uint8_t rec[49] = {};
        if (size >= 4) std::memcpy(rec, data + size - 4, 4);
        db_find(s, rec, out);
        db_insert(s, rec);
        db_find(s, rec, out);
        db_delete(s);
        db_update(s, out);
        db_close(s);
    }
    db_reset();
    return 0;
}
