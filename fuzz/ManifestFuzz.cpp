// The manifest reader on arbitrary bytes: it answers or throws std::runtime_error with one
// line that says where, and nothing else escapes.

#include "toolkit/Manifest.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    try {
        const toolkit::Manifest manifest = toolkit::parseManifest(xml);
        (void)manifest;
    } catch (const std::runtime_error& e) {
        const std::string_view what = e.what();
        if (what.rfind("manifest: line ", 0) != 0 || what.find('\n') != std::string_view::npos) {
            std::fprintf(stderr, "manifest fuzz: not one line naming where: \"%s\"\n", e.what());
            std::abort();
        }
    }
    return 0;
}
