// Entering 1 000 cards by keys through Add New Card on the scripted
// terminal, with commits on and off, beside the store's own appends of the
// same 1 000 records: the difference is what the screens cost.
#include "catalog/card_forms.h"
#include "catalog/catalog.h"
#include "model/records.h"
#include "screen/keyboard.h"
#include "screen/term_script.h"
#include "store/db.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int kCards = 1000;

std::string bench_dir()
{
    const char* env = std::getenv("VLM_BENCH_DIR");
    std::string d = env && *env ? env : "bench-data";
    std::filesystem::create_directories(d);
    return std::filesystem::absolute(d).string();
}

// An empty card data file with its header record, open in FCARD.
void fresh_set(bool commit)
{
    db_reset();
    db_set_commit(commit);
    catalog_reset();
    DirEntry set{};
    set.year = 91;
    std::memcpy(set.abbrev, "BTOPP", 5);
    card_def_named(bench_dir() + "/91BTOPP.DAT");
    if (db_create(card_def()) != 0) std::abort();
    cat.FCARD = static_cast<int16_t>(db_open(card_def()));
    CardRec h;
    card_make_header(h, set);
    if (cat.FCARD < 0 || db_insert(cat.FCARD, &h) != 0) std::abort();
    cat.fcard_open = true;
}

// Card 1 by number, type and player; then a player name and F10 for each
// further card, the number moving on by itself.
const std::string& entry_script()
{
    static std::string script = [] {
        std::string s = "1<Enter><Enter>ann able<F10>";
        for (int i = 1; i < kCards; ++i) s += "bob baker<F10>";
        return s + "<Esc>";
    }();
    return script;
}

void screen_entry(benchmark::State& state, bool commit)
{
    for (auto _ : state) {
        state.PauseTiming();
        fresh_set(commit);
        ScriptTerminal term(entry_script());
        std::string err;
        screen_init(&term, err);
        state.ResumeTiming();
        if (card_add() != kCards) std::abort();
        state.PauseTiming();
        screen_restore();
        db_reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCards);
}

void store_appends(benchmark::State& state, bool commit)
{
    for (auto _ : state) {
        state.PauseTiming();
        fresh_set(commit);
        CardRec c{};
        std::memcpy(c.type, "  ", 2);
        std::snprintf(c.player, sizeof c.player, "%-25.25s", "Bob Baker");
        state.ResumeTiming();
        for (uint16_t n = 1; n <= kCards; ++n) {
            card_set_number(c, n);
            if (db_insert(cat.FCARD, &c) != 0) std::abort();
        }
        state.PauseTiming();
        db_reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCards);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("cards/screen_entry_1000/commits_on", screen_entry, true)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cards/store_appends_1000/commits_on", store_appends, true)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cards/screen_entry_1000/commits_off", screen_entry, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cards/store_appends_1000/commits_off", store_appends, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("(per card: divide by 1 000; items_per_second counts cards)\n");
    return 0;
}
