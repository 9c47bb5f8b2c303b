// The UTF-8 decoders against a validator written from the table of well-formed byte
// sequences (first byte's range decides the second's), not from the decoder's own logic.

#include "toolkit/Utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "utf8 fuzz: %s\n", what);
    std::abort();
}

// Length of the well-formed sequence at s[i], or 0.
std::size_t wellFormed(std::string_view s, std::size_t i) {
    // Nothing here tests the bound, so i must be below s.size() and k may pass 0 only once left is
    // known to cover it.
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const auto between = [](unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
    const std::size_t left = s.size() - i;
    const unsigned char b0 = at(0);
    if (b0 <= 0x7F) return 1;
    // Bounds for the second byte alone. E0 and F0 raise lo to shut out overlong forms, ED lowers
    // hi to shut out surrogates, and F4 lowers it to stop at U+10FFFF.
    unsigned lo = 0x80, hi = 0xBF;
    std::size_t n = 0;
    if (between(b0, 0xC2, 0xDF)) n = 2;
    else if (b0 == 0xE0) { n = 3; lo = 0xA0; }
    else if (between(b0, 0xE1, 0xEC) || between(b0, 0xEE, 0xEF)) n = 3;
    else if (b0 == 0xED) { n = 3; hi = 0x9F; }
    else if (b0 == 0xF0) { n = 4; lo = 0x90; }
    else if (between(b0, 0xF1, 0xF3)) n = 4;
    else if (b0 == 0xF4) { n = 4; hi = 0x8F; }
    else return 0;
    // The length test must come first: it keeps at(1) and the loop below inside the input when a
    // sequence is cut short.
    if (left < n || !between(at(1), lo, hi)) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (!between(at(k), 0x80, 0xBF)) return 0;
    return n;
}

// UTF-16 back to UTF-8; false on an unpaired surrogate.
bool encode(std::u16string_view in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        // A high surrogate in last place, or with no low one after it, falls through to the
        // refusal below.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            return false;
        }
        const auto byte = [&](char32_t v) { out.push_back(static_cast<char>(v)); };
        if (cp < 0x80) {
            byte(cp);
        } else if (cp < 0x800) {
            byte(0xC0 | (cp >> 6));
            byte(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            byte(0xE0 | (cp >> 12));
            byte(0x80 | ((cp >> 6) & 0x3F));
            byte(0x80 | (cp & 0x3F));
        } else {
            byte(0xF0 | (cp >> 18));
            byte(0x80 | ((cp >> 12) & 0x3F));
            byte(0x80 | ((cp >> 6) & 0x3F));
            byte(0x80 | (cp & 0x3F));
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);

    // What both decoders should give: each well-formed sequence its code point, each byte
    // that does not start one U+FFFD.
    bool valid = true;
    std::u16string expected;
    for (std::size_t i = 0; i < in.size();) {
        const std::size_t n = wellFormed(in, i);
        if (n == 0) {
            valid = false;
            expected.push_back(u'\uFFFD');
            // Only one byte is skipped, so the rest of a broken sequence is judged afresh: E2 82
            // 41 gives U+FFFD, U+FFFD, 'A'.
            ++i;
            continue;
        }
        // The mask keeps the first byte's payload bits, and each later byte adds six: E2 82 AC
        // goes 0x2, 0x82, 0x20AC.
        char32_t cp = n == 1 ? 0x7Fu : n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u;
        cp &= static_cast<unsigned char>(in[i]);
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3Fu);
        if (cp >= 0x10000) {
            expected.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            expected.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            expected.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }

    // Filled beforehand so that a decoder that appends to its output, or leaves it alone on empty
    // input, fails the comparison.
    std::u16string strict = u"stale";
    const bool accepted = toolkit::utf8ToUtf16(in, strict);
    check(accepted == valid, accepted ? "strict accepted malformed UTF-8" : "strict rejected well-formed UTF-8");
    // After a refusal the contents of strict are not checked.
    if (valid) check(strict == expected, "strict decoded well-formed text wrongly");
    check(toolkit::utf8ToUtf16Lenient(in) == expected, "lenient decoding differs from the table's");

    std::string back;
    // This holds for malformed input too, since U+FFFD is no surrogate, but only valid input can
    // come back byte for byte.
    check(encode(expected, back), "the decoded text holds an unpaired surrogate");
    if (valid) check(back == in, "well-formed text does not survive the round trip");
    return 0;
}
