// Helpers for store tests: a definition with 4-byte keys and 49-byte
// records (the card record's shape) and records made from a number.
#pragma once

#include "store/db.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline constexpr int kRecLen = 49;
inline constexpr int kKeyLen = 4;

using Rec = std::vector<uint8_t>;

// A record whose key is n big-endian, the rest a pattern of n and salt.
inline Rec make_rec(uint32_t n, uint8_t salt = 0)
{
    Rec r(kRecLen);
    r[0] = static_cast<uint8_t>(n >> 24);
    r[1] = static_cast<uint8_t>(n >> 16);
    r[2] = static_cast<uint8_t>(n >> 8);
    r[3] = static_cast<uint8_t>(n);
    for (int i = kKeyLen; i < kRecLen; ++i) r[i] = static_cast<uint8_t>(n * 7 + i + salt);
    return r;
}

inline uint32_t rec_key(const uint8_t* r)
{
    return static_cast<uint32_t>(r[0]) << 24 | static_cast<uint32_t>(r[1]) << 16 | static_cast<uint32_t>(r[2]) << 8 |
           r[3];
}

struct TestDef {
    DbDef def{};
    Rec buffer;

    explicit TestDef(const std::string& name, uint8_t key_type = 1, int16_t key_len = kKeyLen,
                     int16_t rec_len = kRecLen)
        : buffer(static_cast<size_t>(rec_len))
    {
        std::strncpy(def.name, name.c_str(), sizeof def.name - 1);
        def.key_offset = 0;
        def.key_type = key_type;
        def.key_length = key_len;
        def.record_length = rec_len;
        def.buffer = buffer.data();
    }
};

// Makes def's file holding the records 1..n and closes it, so that it is up
// to date on disk; false at the first failure.
inline bool make_file(const DbDef& def, uint32_t n)
{
    if (db_create(def) != 0) return false;
    int s = db_open(def);
    if (s < 0) return false;
    for (uint32_t k = 1; k <= n; ++k)
        if (db_insert(s, make_rec(k).data()) != 0) return false;
    return db_close(s) == 0;
}
