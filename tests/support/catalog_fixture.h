// A collection in a fresh folder, built through the program's own store,
// and a screen session on the scripted terminal for the catalogue screens.
#pragma once

#include "../screen/session.h"
#include "catalog/catalog.h"
#include "model/records.h"
#include "store/db.h"
#include "support/in_dir.h"
#include "support/temp_dir.h"

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

struct CardSpec {
    uint16_t number;
    const char* type;
    const char* player;
    char cls = ' ';
    float mint = 0, near_mint = 0, very_good = 0;
    int16_t qty_mint = 0, qty_near = 0, qty_good = 0;
};

// A 25-character name field without its trailing blanks.
inline std::string name_of(const char* field)
{
    std::string s(field, 25);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

inline AbbrevRec abbrev_rec(const char* code, const char* name)
{
    AbbrevRec a{};
    std::memcpy(a.abbrev, code, 5);
    std::snprintf(a.name, sizeof a.name, "%-25.25s", name);
    return a;
}

inline DirEntry set_rec(uint8_t year, const char* code, const char* name)
{
    DirEntry e{};
    e.year = year;
    std::memcpy(e.abbrev, code, 5);
    std::snprintf(e.name, sizeof e.name, "%-25.25s", name);
    return e;
}

inline CardRec card_rec(const CardSpec& c)
{
    CardRec r{};
    card_set_number(r, c.number);
    std::memcpy(r.type, c.type, 2);
    std::snprintf(r.player, sizeof r.player, "%-25.25s", c.player);
    r.cls = c.cls;
    card_set_price(r, COND_MINT, c.mint);
    card_set_price(r, COND_NEAR_MINT, c.near_mint);
    card_set_price(r, COND_VERY_GOOD, c.very_good);
    card_set_qty(r, COND_MINT, c.qty_mint);
    card_set_qty(r, COND_NEAR_MINT, c.qty_near);
    card_set_qty(r, COND_VERY_GOOD, c.qty_good);
    return r;
}

// Every record of a record file, read through the store.
template <typename Rec>
std::vector<Rec> read_all(const std::string& name, int16_t key_length)
{
    Rec buf{};
    DbDef def{};
    std::snprintf(def.name, sizeof def.name, "%s", name.c_str());
    def.key_type = 1;
    def.key_length = key_length;
    def.record_length = sizeof(Rec);
    def.buffer = &buf;
    std::vector<Rec> out;
    int s = db_open(def);
    if (s < 0) return out;
    Rec r;
    for (int ok = db_first(s, &r); ok == 0; ok = db_next(s, &r)) out.push_back(r);
    db_close(s);
    return out;
}

class CatalogTest : public SessionTest {
protected:
    void SetUp() override
    {
        in_ = std::make_unique<InDir>(dir.path());
        db_reset();
        catalog_reset();
    }
    void TearDown() override
    {
        SessionTest::TearDown();
        db_reset();
        in_.reset();
    }

    // FABRV.DAT with these companies, open in FABRV as at start-up.
    void abbrevs(const std::vector<AbbrevRec>& list)
    {
        ASSERT_EQ(db_create(abbrev_def()), 0);
        cat.FABRV = static_cast<int16_t>(db_open(abbrev_def()));
        ASSERT_GE(cat.FABRV, 0);
        for (const auto& a : list) ASSERT_EQ(db_insert(cat.FABRV, &a), 0);
    }

    // A card data file with its header record and cards, in folder prefix.
    void card_file(const DirEntry& set, const std::vector<CardSpec>& cards, const std::string& prefix = "./")
    {
        char name[DB_NAME_SIZE];
        std::snprintf(name, sizeof name, "%s%02d%.5s.DAT", prefix.c_str(), set.year, set.abbrev);
        DbDef def = card_def();
        std::snprintf(def.name, sizeof def.name, "%s", name);
        ASSERT_EQ(db_create(def), 0);
        int s = db_open(def);
        ASSERT_GE(s, 0);
        CardRec h;
        card_make_header(h, set);
        ASSERT_EQ(db_insert(s, &h), 0);
        for (const auto& c : cards) {
            CardRec r = card_rec(c);
            ASSERT_EQ(db_insert(s, &r), 0);
        }
        db_close(s);
    }

    // The maker BTOPP "Topps" and its one set, 91 "Topps", holding cards.
    DirEntry topps_91(const std::vector<CardSpec>& cards)
    {
        abbrevs({abbrev_rec("BTOPP", "Topps")});
        DirEntry set = set_rec(91, "BTOPP", "Topps");
        sets({set});
        card_file(set, cards);
        return set;
    }
    // The maker BTOPP "Topps" and its sets 91, holding cards, and 92,
    // holding card 7 "Other Seven".
    std::pair<DirEntry, DirEntry> topps_91_92(const std::vector<CardSpec>& cards)
    {
        abbrevs({abbrev_rec("BTOPP", "Topps")});
        DirEntry first = set_rec(91, "BTOPP", "Topps"), second = set_rec(92, "BTOPP", "Topps");
        sets({first, second});
        card_file(first, cards);
        card_file(second, {{7, "  ", "Other Seven"}});
        return {first, second};
    }
    // DIRINDEX.DAT with these sets (and their card data files).
    void sets(const std::vector<DirEntry>& list, const std::string& prefix = "./")
    {
        DbDef def = dir_def();
        std::snprintf(def.name, sizeof def.name, "%sDIRINDEX.DAT", prefix.c_str());
        ASSERT_EQ(db_create(def), 0);
        int s = db_open(def);
        ASSERT_GE(s, 0);
        for (const auto& e : list) {
            ASSERT_EQ(db_insert(s, &e), 0);
            card_file(e, {}, prefix);
        }
        db_close(s);
    }

    std::vector<AbbrevRec> abbrev_file()
    {
        // FABRV stays open in its slot; read the records through it.
        std::vector<AbbrevRec> out;
        AbbrevRec r;
        for (int ok = db_first(cat.FABRV, &r); ok == 0; ok = db_next(cat.FABRV, &r)) out.push_back(r);
        return out;
    }
    std::vector<DirEntry> index_file(const std::string& prefix = "./")
    {
        if (cat.FSET >= 0) {
            db_close(cat.FSET);
            cat.FSET = -1;
        }
        return read_all<DirEntry>(prefix + "DIRINDEX.DAT", 6);
    }
    std::vector<CardRec> cards_of(const char* file)
    {
        card_file_close();
        return read_all<CardRec>(file, 4);
    }
    static bool exists(const std::string& f) { return access(f.c_str(), F_OK) == 0; }

    TempDir dir;

private:
    std::unique_ptr<InDir> in_;
};
