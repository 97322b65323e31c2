// Turns the bytes a terminal sends into key codes: escape sequences from a
// table (filled from terminfo at run time), Esc plus a letter as an Alt
// key, Esc plus a digit as a function key, UTF-8 as code page 437, a lone
// Esc once no more bytes follow within the escape delay, and the mouse
// reports of xterm (SGR and X10) as mouse events (keys.h: is_mouse_key).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

class KeyDecoder {
public:
    // A sequence that some key sends; a later entry for it wins.
    void add(const std::string& seq, int code);
    // The common xterm and VT sequences (not Ctrl-Home or Ctrl-End, which
    // come only from terminfo).
    void add_defaults();

    void feed(uint8_t byte);
    // The escape delay passed with no more bytes: whatever is pending is
    // decoded as it stands (a lone Esc is Esc).
    void flush();
    // Bytes are waiting for the rest of a sequence.
    bool pending() const { return !buf_.empty(); }
    // The next decoded key, or 0.
    int next();

private:
    void decode();
    bool is_prefix(const std::string& s) const;
    void emit(int code);
    void emit_plain(uint8_t byte);
    int alt_of(const std::string& seq_after_esc) const;

    std::map<std::string, int> seqs_;
    std::string buf_;
    std::deque<int> out_;
};
