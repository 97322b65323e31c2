// Pieces the store's fuzz targets share: little-endian fields in a byte
// buffer, a record file as the store lays it out, and a check that stops
// the fuzzer.
#pragma once

#include "store/db.h"
#include "support/store_fixture.h"

#include <cstdint>
#include <vector>

inline void put_le(std::vector<uint8_t>& b, size_t at, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A record file of n records with the keys 10, 20, ..., as the store lays it out.
inline std::vector<uint8_t> fuzz_record_file(uint32_t n)
{
    DbHeader h{};
    h.key_type = 1;
    h.key_length = kKeyLen;
    h.record_length = kRecLen;
    h.record_count = static_cast<int32_t>(n);
    h.insert_counter = static_cast<int32_t>(n);
    std::vector<uint8_t> f(DB_DATA_OFFSET, 0);
    db_header_encode(h, f.data());
    for (uint32_t k = 1; k <= n; ++k) {
        Rec r = make_rec(k * 10);
        f.insert(f.end(), r.begin(), r.end());
    }
    return f;
}

// What must hold whatever the input; the fuzzer reports the input that breaks it.
inline void fuzz_check(bool ok)
{
    if (!ok) __builtin_trap();
}
