/*
 * Converts UTF-8 to UTF-16 one code point at a time: decode validates a sequence, append writes it
 * as one or two units. The two converters differ in what a length of 0 does: the strict one stops,
 * the lenient one substitutes and goes on.
 */
#include "toolkit/Utf8.h"

#include <array>

namespace toolkit {
namespace {

// Decodes the sequence at in[i]: its code point and length, or a length of 0 if malformed.
std::size_t decode(std::string_view in, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    std::size_t n = 0;
    if (b0 < 0x80) { cp = b0; n = 1; }
    else if ((b0 & 0xE0) == 0xC0) { cp = b0 & 0x1Fu; n = 2; }
    else if ((b0 & 0xF0) == 0xE0) { cp = b0 & 0x0Fu; n = 3; }
    else if ((b0 & 0xF8) == 0xF0) { cp = b0 & 0x07u; n = 4; }
    else return 0;
    if (n > in.size() - i) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(in[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // Indexed by length: C0 80 decodes to 0 with n = 2, below 0x80, so it is refused as overlong.
    static constexpr std::array<char32_t, 5> kMinimum{0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void append(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        // U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

} // namespace

bool utf8ToUtf16(std::string_view in, std::u16string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size();) {
        char32_t cp = 0;
        const std::size_t n = decode(in, i, cp);
        // What was converted before the fault stays in out.
        if (n == 0) return false;
        append(out, cp);
        i += n;
    }
    return true;
}

std::u16string utf8ToUtf16Lenient(std::string_view in) {
    std::u16string out;
    for (std::size_t i = 0; i < in.size();) {
        char32_t cp = 0;
        const std::size_t n = decode(in, i, cp);
        append(out, n == 0 ? U'\uFFFD' : cp);
        // Stepping one byte lets a valid character after a stray byte still be read.
        i += n == 0 ? 1 : n;
    }
    return out;
}

} // namespace toolkit
