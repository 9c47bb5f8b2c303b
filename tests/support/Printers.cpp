/*
 * Turns captions, colours and circle reports into quoted UTF-8 or hexadecimal text, so that a
 * failed comparison can be read at sight.
 */
#include "support/Printers.h"

#include "support/Scene.h"

#include <cstdio>

namespace testsupport {

// Encodes each 16-bit unit in one, two or three bytes by its size: 0xE9 becomes 0xC3 0xA9.
std::string utf8(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        if (c < 0x80) out += static_cast<char>(c);
        else if (c < 0x800) out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        else out += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return out;
}

std::string hex(graphics::ARGB colour) {
    // Two characters of prefix, eight digits and the terminating null.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(colour));
    return text;
}

void PrintTo(const Caption& c, std::ostream* os) { *os << '"' << utf8(c.text) << '"'; }
void PrintTo(Colour c, std::ostream* os) { *os << hex(c.argb); }
void PrintTo(const Report& r, std::ostream* os) { *os << '"' << utf8(reportOf(r.in)) << '"'; }

} // namespace testsupport
