/*
 * Gives access to byte arrays linked into the program. The manifest is handed out in place as a
 * view, while the icons are checked for length and assembled pixel by pixel into surfaces the
 * caller owns.
 */
#include "shell/resources/Resources.h"

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>

// The sizes are separate symbols because sizeof cannot be applied to an array declared without its
// bound.
extern const unsigned char region_demo_manifest[];
extern const std::size_t region_demo_manifest_size;
extern const unsigned char region_demo_icon_16[];
extern const std::size_t region_demo_icon_16_size;
extern const unsigned char region_demo_icon_32[];
extern const std::size_t region_demo_icon_32_size;
extern const unsigned char region_demo_icon_48[];
extern const std::size_t region_demo_icon_48_size;

namespace resources {

std::string_view manifest() {
    return {reinterpret_cast<const char*>(region_demo_manifest), region_demo_manifest_size};
}

std::vector<graphics::Surface> icons() {
    struct File { int side; std::span<const unsigned char> bytes; };
    const File files[] = {
        {16, {region_demo_icon_16, region_demo_icon_16_size}},
        {32, {region_demo_icon_32, region_demo_icon_32_size}},
        {48, {region_demo_icon_48, region_demo_icon_48_size}},
    };
    std::vector<graphics::Surface> result;
    for (const File& f : files) {
        // Made by our own build; one of another length is a broken build.
        if (f.bytes.size() != static_cast<std::size_t>(f.side) * static_cast<std::size_t>(f.side) * 4) {
            // Side 16 needs 16 * 16 * 4 = 1024 bytes; the pixel loop below relies on this and
            // checks no bounds itself.
            throw std::runtime_error("main icon: " + std::to_string(f.side) + "x" + std::to_string(f.side) + " has " +
                                     std::to_string(f.bytes.size()) + " bytes");
        }
        graphics::Surface icon(f.side, f.side);
        const unsigned char* b = f.bytes.data();
        for (graphics::ARGB& p : icon.pixels()) {
            // Least significant byte first on any machine: E6 D8 AD FF becomes 0xFFADD8E6. Each
            // byte is widened before its shift, as b[3] << 24 would otherwise be computed in int.
            p = graphics::ARGB{b[0]} | graphics::ARGB{b[1]} << 8 | graphics::ARGB{b[2]} << 16 | graphics::ARGB{b[3]} << 24;
            b += 4;
        }
        result.push_back(std::move(icon));
    }
    return result;
}

} // namespace resources
