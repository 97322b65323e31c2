// UTF-8 text as code points, and Latin letters folded to the plain letters
// they are written with.
#include "dates/utf8.h"

#include "dates/cp437.h"

namespace {

// The base letters of U+00C0..U+024F and U+1E00..U+1EFF, two cells a code
// point (blank-padded; blank: no Latin letter), as Unicode's decompositions
// give them, with the letters that have none (Ø, Ł, Đ, ß, Æ, Œ, ...) by hand.
// clang-format off
constexpr char kLatin[] =
    "A A A A A A AEC E E E E I I I I D N O O O O O   O U U U U Y THss"  // U+00C0
    "a a a a a a aec e e e e i i i i d n o o o o o   o u u u u y thy "  // U+00E0
    "A a A a A a C c C c C c C c D d D d E e E e E e E e E e G g G g "  // U+0100
    "G g G g H h H h I i I i I i I i I i IJijJ j K k q L l L l L l L "  // U+0120
    "l L l N n N n N n n N n O o O o O o OEoeR r R r R r S s S s S s "  // U+0140
    "S s T t T t T t U u U u U u U u U u U u W w Y y Y Z z Z z Z z s "  // U+0160
    "b B B b     O C c D D D d   E E E F f G       I K k l     N n   "  // U+0180
    "O o     P p           t T t T U u   V Y y Z z                   "  // U+01A0
    "        DZDzdzLJLjljNJNjnjA a I i O o U u U u U u U u U u e A a "  // U+01C0
    "A a AEaeG g G g K k O o O o     j DZDzdzG g     N n A a AEaeO o "  // U+01E0
    "A a A a E e E e I i I i O o O o R r R r U u U u S s T t     H h "  // U+0200
    "  d         A a E e O o O o O o O o Y y l n t j dbqpA C c L T s "  // U+0220
    "z     B U   E e J j     R r Y y "  // U+0240
    ;
constexpr char kLatinExtended[] =
    "A a B b B b B b C c D d D d D d D d D d E e E e E e E e E e F f "  // U+1E00
    "G g H h H h H h H h H h I i I i K k K k K k L l L l L l L l M m "  // U+1E20
    "M m M m N n N n N n N n O o O o O o O o P p P p R r R r R r R r "  // U+1E40
    "S s S s S s S s S s T t T t T t T t U u U u U u U u U u V v V v "  // U+1E60
    "W w W w W w W w W w X x X x Y y Z z Z z Z z h t w y         SS  "  // U+1E80
    "A a A a A a A a A a A a A a A a A a A a A a A a E e E e E e E e "  // U+1EA0
    "E e E e E e E e I i I i O o O o O o O o O o O o O o O o O o O o "  // U+1EC0
    "O o O o U u U u U u U u U u U u U u Y y Y y Y y Y y             "  // U+1EE0
    ;
// clang-format on
constexpr char32_t kLatinFirst = 0xC0, kLatinLast = 0x24F;
constexpr char32_t kExtendedFirst = 0x1E00, kExtendedLast = 0x1EFF;

static_assert(sizeof kLatin == 2 * (kLatinLast - kLatinFirst + 1) + 1);
static_assert(sizeof kLatinExtended == 2 * (kExtendedLast - kExtendedFirst + 1) + 1);

std::string cells(const char* table, size_t at)
{
    std::string s(table + 2 * at, 2);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The lower case of a capital of ASCII, Latin-1, Greek or Cyrillic; cp for
// any other code point.
char32_t lower_of(char32_t cp)
{
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 32;  // Greek capitals
    if (cp >= 0x410 && cp <= 0x42F) return cp + 32;                  // Cyrillic А..Я
    if (cp >= 0x400 && cp <= 0x40F) return cp + 80;                  // Cyrillic Ѐ..Џ
    return cp;
}

}  // namespace

std::string latin_base(char32_t cp)
{
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z')) return std::string(1, static_cast<char>(cp));
    if (cp >= kLatinFirst && cp <= kLatinLast) return cells(kLatin, cp - kLatinFirst);
    if (cp >= kExtendedFirst && cp <= kExtendedLast) return cells(kLatinExtended, cp - kExtendedFirst);
    return "";
}

std::u32string utf8_decode(const std::string& s)
{
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        size_t len = 0;
        bool whole = utf8_next(s.data() + i, s.size() - i, cp, len) == Utf8::whole;
        out += whole && utf8_char_ok(cp, len) ? cp : UTF8_REPLACEMENT;
        i += len;
    }
    return out;
}

bool utf8_char_ok(char32_t cp, size_t len)
{
    // The shortest form only, no surrogate, nothing past U+10FFFF.
    return len == utf8_size(cp) && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

bool utf8_valid(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        size_t len = 0;
        if (utf8_next(s.data() + i, s.size() - i, cp, len) != Utf8::whole || !utf8_char_ok(cp, len)) return false;
        i += len;
    }
    return true;
}

size_t utf8_size(char32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

void utf8_append(std::string& out, char32_t cp)
{
    if (cp < 0x10000) {
        append_utf8(out, cp);
        return;
    }
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

std::string utf8_encode(const std::u32string& text)
{
    std::string out;
    for (char32_t cp : text) utf8_append(out, cp);
    return out;
}

std::string text_fold(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (char32_t cp : utf8_decode(utf8)) {
        if (cp < 0x80) {
            out += static_cast<char>(lower_of(cp));
            continue;
        }
        std::string base = latin_base(cp);
        if (!base.empty()) {
            for (char& c : base) c = static_cast<char>(lower_of(static_cast<unsigned char>(c)));
            out += base;
        } else {
            utf8_append(out, lower_of(cp));
        }
    }
    return out;
}
