#include "shell/resources/Resources.h"

#include "graphics/Png.h"

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>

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
    const std::span<const unsigned char> files[] = {
        {region_demo_icon_16, region_demo_icon_16_size},
        {region_demo_icon_32, region_demo_icon_32_size},
        {region_demo_icon_48, region_demo_icon_48_size},
    };
    std::vector<graphics::Surface> result;
    for (const auto bytes : files) {
        std::string error;
        auto icon = graphics::readPng(bytes, &error);
        // The PNGs were made by our own build; one that does not decode is a broken build.
        if (!icon) throw std::runtime_error("main icon: " + error);
        result.push_back(std::move(*icon));
    }
    return result;
}

} // namespace resources
