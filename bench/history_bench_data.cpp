// Writes the CSVs that bench/history_bench.sh reads: DIR/cards.csv, a
// checklist of 100 sets of 1 000 cards in the export's columns (quantities
// varied, about a third of the cards not owned), and DIR/guide01.csv to
// DIR/guide25.csv, price guides of every card (year, abbreviation, number,
// type, the three prices) in which most Mint prices move each month and
// some stay. Prices are whole quarters of a dollar, which a float and a
// double hold exactly, so both programs work on the same numbers. The same
// files every run.
// Usage: history_bench_data DIR
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kSets = 100;
constexpr int kCards = 1000;
constexpr int kGuides = 25;  // 24 imported before the timing, one timed
const char* const kMakers[4] = {"BTOPP", "FFLEE", "HUPPE", "KPANI"};

uint64_t seed = 0x9e3779b97f4a7c15ull;
// A number from 0 to n - 1 (xorshift64*).
int draw(int n)
{
    seed ^= seed >> 12;
    seed ^= seed << 25;
    seed ^= seed >> 27;
    return static_cast<int>((seed * 0x2545f4914f6cdd1dull >> 33) % static_cast<uint64_t>(n));
}

void fail(const std::string& what)
{
    std::fprintf(stderr, "history_bench_data: %s\n", what.c_str());
    std::exit(1);
}

FILE* create(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) fail("cannot write " + path);
    return f;
}

// A price in quarters, at least one.
int moved(int quarters, int by)
{
    return quarters + by < 1 ? 1 : quarters + by;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) fail("usage: history_bench_data DIR");
    std::string dir = argv[1];
    std::filesystem::create_directories(dir);
    // The prices of every card in quarters, by condition; sets in key
    // order (year first), cards by number.
    std::vector<int> price[3];
    for (auto& p : price) p.resize(kSets * kCards);
    FILE* cards = create(dir + "/cards.csv");
    std::fputs(
        "year,abbreviation,set_name,number,type,player,class,price_mint,price_near_mint,price_very_good,"
        "quantity_mint,quantity_near_mint,quantity_very_good\r\n",
        cards);
    for (int s = 0; s < kSets; ++s)
        for (int n = 1; n <= kCards; ++n) {
            int i = s * kCards + n - 1;
            price[0][i] = 1 + draw(400);
            price[1][i] = moved(price[0][i] * 7 / 10, 0);
            price[2][i] = moved(price[0][i] * 4 / 10, 0);
            bool owned = draw(3) != 0;
            int q[3] = {owned ? draw(4) : 0, owned ? draw(3) : 0, owned ? draw(3) : 0};
            if (owned && q[0] + q[1] + q[2] == 0) q[0] = 1;
            std::fprintf(cards, "%d,%s,Series %d,%d,,Player %d-%d,%s,%.2f,%.2f,%.2f,%d,%d,%d\r\n", 1926 + s,
                         kMakers[s % 4], s, n, s, n, n % 9 ? "" : "R", price[0][i] / 4.0, price[1][i] / 4.0,
                         price[2][i] / 4.0, q[0], q[1], q[2]);
        }
    std::fclose(cards);
    for (int g = 1; g <= kGuides; ++g) {
        char name[32];
        std::snprintf(name, sizeof name, "/guide%02d.csv", g);
        FILE* guide = create(dir + name);
        for (int s = 0; s < kSets; ++s)
            for (int n = 1; n <= kCards; ++n) {
                int i = s * kCards + n - 1;
                // Most Mint prices move up or down by up to two dollars; the
                // lower conditions move less often.
                if (draw(100) < 96) price[0][i] = moved(price[0][i], draw(17) - 8);
                for (int k = 1; k < 3; ++k)
                    if (draw(100) < 40) price[k][i] = moved(price[k][i], draw(5) - 2);
                std::fprintf(guide, "%d,%s,%d,,%.2f,%.2f,%.2f\n", 1926 + s, kMakers[s % 4], n, price[0][i] / 4.0,
                             price[1][i] / 4.0, price[2][i] / 4.0);
            }
        std::fclose(guide);
    }
    return 0;
}
