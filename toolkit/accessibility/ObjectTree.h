#pragma once

#include "graphics/Geometry.h"
#include "toolkit/Accessibility.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace toolkit::atspi {

inline constexpr const char* kObjectPrefix = "/org/a11y/atspi/accessible";
inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";

// AT-SPI's coordinate kinds.
inline constexpr std::uint32_t kCoordScreen = 0, kCoordWindow = 1, kCoordParent = 2;

// The objects published on the accessibility bus, over the host's snapshot: the application
// at the root path, its windows as its children, each node at a path made from its id. The
// snapshot is read again when something changed and at each turn of the loop (bounds move
// with the window), never while a message is being answered.
class ObjectTree {
public:
    struct Object {
        const ObjectTree* tree = nullptr;
        std::string path;
        const AccessibleNode* node = nullptr;   // null for the application
        int parent = -1;                        // index in the tree; -1 for the application
        int indexInParent = -1;
        std::vector<int> children;
    };

    explicit ObjectTree(std::string applicationName) : applicationName_(std::move(applicationName)) {}

    void setHost(AccessibleHost* host) { host_ = host; stale_ = true; }
    [[nodiscard]] AccessibleHost* host() const { return host_; }
    void invalidate() { stale_ = true; }
    void refresh();

    [[nodiscard]] const Object* find(std::string_view path) const;
    [[nodiscard]] const Object* byId(std::string_view id) const;
    [[nodiscard]] const Object& application() const { return objects_.front(); }
    [[nodiscard]] const Object* at(int index) const {
        return index >= 0 && static_cast<std::size_t>(index) < objects_.size() ? &objects_[static_cast<std::size_t>(index)] : nullptr;
    }
    // The object's rectangle in `coordType` coordinates, in the screen's pixels (the host's
    // scale times the logical ones): on the screen, in the window (from the corner of the
    // frame the toolkit draws, else of the client area) or in the parent (from the parent's
    // corner; a window's, the application's, as in the window).
    // None when the screen position is unknown or the object has no place.
    [[nodiscard]] std::optional<graphics::RectI> extents(const Object& object, std::uint32_t coordType) const;

    [[nodiscard]] const std::string& applicationName() const { return applicationName_; }
    // The connection's unique name, which references to our objects carry.
    std::string busName;
    // The desktop the registry embedded the application in, and its number for us.
    std::string desktopName;
    std::string desktopPath = kNullPath;
    int registryId = 0;

    // The object path of a node id: what is not a letter or digit is escaped as _XX.
    [[nodiscard]] static std::string pathOf(std::string_view id);

private:
    std::string applicationName_;
    AccessibleHost* host_ = nullptr;
    bool stale_ = true;
    AccessibleSnapshot snapshot_;
    std::vector<Object> objects_{Object{}};
    std::unordered_map<std::string_view, int> byPath_;
    std::unordered_map<std::string_view, int> byId_;
};

} // namespace toolkit::atspi
