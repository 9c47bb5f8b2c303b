#pragma once

#include "graphics/Color.h"

#include <ostream>
#include <string>
#include <string_view>
#include <utility>

// What tests compare, printed as a person reads it: gtest finds these printers by the
// wrappers' namespace, where a bare std::u16string prints as code points and an ARGB in
// decimal.
namespace testsupport {

struct Caption {
    std::u16string text;
    Caption() = default;
    explicit Caption(std::u16string_view t) : text(t) {}
    friend bool operator==(const Caption&, const Caption&) = default;
};
void PrintTo(const Caption& c, std::ostream* os);
struct Colour {
    graphics::ARGB argb;
    friend bool operator==(Colour, Colour) = default;
};
void PrintTo(Colour c, std::ostream* os);
// Which circles hold a point (first: circle 1), printed as the caption it gives.
struct Report {
    std::pair<bool, bool> in;
    friend bool operator==(const Report&, const Report&) = default;
};
void PrintTo(const Report& r, std::ostream* os);

[[nodiscard]] std::string utf8(std::u16string_view text);
[[nodiscard]] std::string hex(graphics::ARGB colour);

} // namespace testsupport
