#pragma once

#include "toolkit/FreeTypeFace.h"
#include "toolkit/TextEngine.h"

#include <fontconfig/fontconfig.h>

#include <memory>

// Finding fonts through fontconfig: the file that best answers a font description, opened
// as a FreeType face with the hinting the user's settings ask for, and the ranked list of
// fonts it borrows missing characters from.
namespace toolkit {

class FontMatcher {
public:
    // Both outlive the matcher and every face it gives.
    FontMatcher(FT_Library library, FcConfig* config) : library_(library), config_(config) {}

    // The best match whose file opens, or null when none does.
    [[nodiscard]] std::unique_ptr<FreeTypeFace> match(const FontKey& key) const;

private:
    FT_Library library_;
    FcConfig* config_;
};

} // namespace toolkit
