#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace toolkit {

// UTF-8 to UTF-16. Malformed input (bad sequences, overlong forms, surrogates, beyond
// U+10FFFF) makes this one answer false.
[[nodiscard]] bool utf8ToUtf16(std::string_view in, std::u16string& out);
// The same, for text that is shown whatever it holds: each malformed byte becomes U+FFFD.
[[nodiscard]] std::u16string utf8ToUtf16Lenient(std::string_view in);

// One code point at a time out of UTF-16, from text[i] on; i moves past it. An unpaired
// surrogate reads as U+FFFD. Inline: text is measured and drawn a code point at a time.
inline char32_t nextCodePoint(std::u16string_view text, std::size_t& i) {
    const char32_t unit = text[i++];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
            const char32_t low = text[i++];
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        return 0xFFFD;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) return 0xFFFD;
    return unit;
}

} // namespace toolkit
