// Text fields of records as screens show them.
#pragma once

#include <cstddef>
#include <string>

// At most n characters of a fixed-width field, up to its NUL if it has one,
// padded with blanks to n; a tilde is doubled so that the markup writer
// shows it as itself.
std::string field_text(const char* field, size_t n);
