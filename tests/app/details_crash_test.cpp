// A card's details under power loss: Change Card editing details and
// prices, Delete Card and Delete Set of cards with details, run through the
// screens on the simulated file system with the power cut before every I/O
// event of the action and of the shutdown after it (writes applied, dropped
// or torn). The next start must find card records, details and price
// history all as before the action or all as after it.
#include "model/details.h"
#include "model/history.h"
#include "support/catalog_fixture.h"
#include "support/collection_image.h"
#include "support/sim_fs.h"
#include "support/vlm_run.h"

#include <cstdio>
#include <dirent.h>
#include <functional>
#include <sstream>

namespace {

class DetailsCrashTest : public CatalogTest {
protected:
    // The test folder's files as a settled simulated disk.
    SimFs disk() { return disk_of_folder(dir.path()); }
};

TEST_F(DetailsCrashTest, CardDetailsAndHistoryChangeTogetherOrNotAtAll)
{
    const std::vector<CardSpec> cards = {{1, " A", "Ann Able", ' ', 1.5f, 0, 0, 1}, {2, " A", "Bob Baker"}};
    // Change Card of the first card: its Mint price and, in the Details
    // form, its printed number and full name.
    const std::string change =
        "<Alt-C>c<Enter><Enter>4.5<F2>27a<Down>Sh<U+014D>ta<F10><F10><Esc><Esc><Alt-O>q";
    // clang-format off
    struct Case {
        const char* what;
        std::string script;
        bool with_details;  // the change above made first, outside the campaign
    } cases[] = {
        {"first details and first price change (both files made)", change, false},
        {"details and prices changed again",
         "<Alt-C>c<Enter><Enter>7<F2><Down><End> Jr.<F10><F10><Esc><Esc><Alt-O>q", true},
        {"delete card with details", "<Alt-C>c<Enter>dy<Esc><Esc><Alt-O>q", true},
        {"delete set with details", "<Alt-C>cdy<Esc><Alt-O>q", true},
    };
    // clang-format on
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {DETAILS_FILE, HISTORY_FILE, DB_LOG_NAME}) std::remove(dir.file(f).c_str());
        topps_91(cards);
        if (c.with_details) {
            // A collection with details and a history already.
            ASSERT_EQ(run_vlm(dir.path(), change).code, 0);
            ASSERT_TRUE(exists(dir.file(DETAILS_FILE)));
            ASSERT_TRUE(exists(dir.file(HISTORY_FILE)));
        }
        power_loss_campaign(disk(), [&] { EXPECT_EQ(run_vlm(".", c.script).code, 0); });
    }
}

}  // namespace
