// The trash under power loss: Delete Card and Delete Set through the
// screens, and vlmtool undelete and trash --empty, run on the simulated
// file system with the power cut before every I/O event of the action and
// of the shutdown after it (writes applied, dropped or torn). The next
// start must find cards, index, details, history and trash all as before
// the action or all as after it.
#include "model/details.h"
#include "model/history.h"
#include "model/trash.h"
#include "support/catalog_fixture.h"
#include "support/collection_image.h"
#include "support/sim_fs.h"
#include "support/vlm_run.h"
#include "tool/vlmtool.h"

#include <cstdio>
#include <dirent.h>
#include <functional>
#include <sstream>

namespace {

// vlmtool in-process, its output dropped; a power loss goes on up.
void vlmtool(std::vector<std::string> args)
{
    args.insert(args.begin(), "vlmtool");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    FILE* null = std::fopen("/dev/null", "w");
    try {
        int code = vlmtool_main(static_cast<int>(args.size()), argv.data(), null, null);
        std::fclose(null);
        EXPECT_EQ(code, 0);
    } catch (...) {
        std::fclose(null);
        throw;
    }
}

class TrashCrashTest : public CatalogTest {
protected:
    // The test folder's files as a settled simulated disk.
    SimFs disk() { return disk_of_folder(dir.path()); }
};

// The scripts, on the one set 91 BTOPP.
const char* const kChange = "<Alt-C>c<Enter><Enter>4.5<F2>27a<Down>Sh<U+014D>ta<F10><F10><Esc><Esc><Alt-O>q";
const char* const kDeleteFirst = "<Alt-C>c<Enter>dy<Esc><Esc><Alt-O>q";
const char* const kDeleteSecond = "<Alt-C>c<Enter><Down>dy<Esc><Esc><Alt-O>q";
const char* const kDeleteSet = "<Alt-C>cdy<Esc><Alt-O>q";

TEST_F(TrashCrashTest, DeletesAndUndeletesAreWholeOrNotAtAll)
{
    const std::vector<CardSpec> cards = {{1, " A", "Ann Able", ' ', 1.5f, 0, 0, 1}, {2, " A", "Bob Baker"}};
    auto screens = [](const char* script) {
        return [script] { EXPECT_EQ(run_vlm(".", script).code, 0); };
    };
    // clang-format off
    struct Case {
        const char* what;
        std::vector<const char*> made;  // run first, outside the campaign
        std::function<void()> action;
    } cases[] = {
        {"the first delete, of a card with details: the trash made", {kChange}, screens(kDeleteFirst)},
        {"a delete of a card with details into a trash there", {kChange, kDeleteSecond}, screens(kDeleteFirst)},
        {"a delete of a set with details", {kChange, kDeleteSecond}, screens(kDeleteSet)},
        {"undelete of a set with details", {kChange, kDeleteSet},
         [] { vlmtool({"undelete", "91", "BTOPP", "."}); }},
        {"undelete of a card with details, the trash kept", {kChange, kDeleteSecond, kDeleteFirst},
         [] { vlmtool({"undelete", "91", "BTOPP", "1", " A", "."}); }},
        {"trash --empty", {kChange, kDeleteFirst, kDeleteSet}, [] { vlmtool({"trash", "--empty", "."}); }},
    };
    // clang-format on
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {DETAILS_FILE, HISTORY_FILE, TRASH_FILE, DB_LOG_NAME}) std::remove(dir.file(f).c_str());
        topps_91(cards);
        for (const char* script : c.made) ASSERT_EQ(run_vlm(dir.path(), script).code, 0) << script;
        power_loss_campaign(disk(), c.action);
    }
}

}  // namespace
