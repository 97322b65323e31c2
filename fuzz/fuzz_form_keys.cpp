// Fuzz target: the field editor and a whole form (Add New Card) fed
// arbitrary key codes.
#include "catalog/form_tables.h"
#include "catalog/catalog.h"
#include "model/records.h"
#include "fuzz_screens.h"
#include "forms/form.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Every key the program knows, and plain characters.
const char* const kNamed[] = {"<Up>",        "<Down>", "<Left>", "<Right>",     "<Home>",     "<End>", "<PgUp>",
                              "<PgDn>",      "<Ins>",  "<Del>",  "<Enter>",     "<Esc>",      "<Tab>", "<Shift-Tab>",
                              "<Backspace>", "<F1>",   "<F10>",  "<Ctrl-Home>", "<Ctrl-End>", "<Lt>"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string script;
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        if (b < 40) script += kNamed[b % (sizeof kNamed / sizeof kNamed[0])];
        else if (b != '<') script += static_cast<char>(b);
    }
    catalog_reset();
    fields_reset();
    forms_reset();
    std::memset(cat.cur_card.type, ' ', 2);
    std::memset(cat.cur_card.player, ' ', 25);
    cat.cur_card.cls = ' ';
    FuzzSession s(script);
    try {
        for (int round = 0; round < 50; ++round) form_edit(card_add_form, round % 12, 10, entry_form_keys);
    } catch (const ScriptEnd&) {
    }
    return 0;
}
