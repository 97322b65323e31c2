// The document viewer for the INFO menu's two text files, and the viewer
// of the text built into the program.
#pragma once

#include <cstdint>

// Pages through a document file until Esc; "Document File Missing.." when
// it cannot be read. The file is looked up as data_file() does.
void doc_view(const char* file_name);
// Pages through the built-in text; shows nothing when its sum is wrong.
void text_view();

// The built-in text as the viewer finds it: coded lines ending with one
// whose first byte is "@", the shift that decodes them, and their sum.
struct BuiltInText {
    const unsigned char* const* lines;
    int count;  // entries, the end entry included
    unsigned char shift;
    uint32_t sum;
};
// The program's own text (generated from help/gospel.txt at build time).
extern const BuiltInText gospel_text;
// The viewer of any built-in text (tests give it texts of their own).
void text_view_of(const BuiltInText& text);
