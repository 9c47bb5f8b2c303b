#pragma once

#include <string>
#include <string_view>

namespace toolkit {

// What the toolkit reads of the application manifest carried by the executable.
struct Manifest {
    bool commonControls6 = false;        // a dependency on Common-Controls 6.x: themed look on
    std::string executionLevel;          // e.g. "asInvoker"; carried and ignored (docs/CONVENTIONS.md)
    bool uiAccess = false;               // carried and ignored
};

// Parses the manifest XML (expat). Throws std::runtime_error naming the line and the
// cause on malformed XML.
[[nodiscard]] Manifest parseManifest(std::string_view xml);

} // namespace toolkit
