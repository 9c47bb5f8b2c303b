/*
 * Turns the host's flat snapshot into an indexed tree and answers look-ups and geometry from it.
 * refresh() does nothing until a change was marked; then it makes one object for each distinct
 * node id, links parents and children by index, and indexes the paths. A node that got no parent
 * stays in the id map, but find() and byId() do not give it out. Objects and map keys point into
 * the snapshot and the object vector, so a pointer handed out holds only until the next rebuild.
 */
#include "toolkit/accessibility/ObjectTree.h"

#include <algorithm>
#include <cstdint>

namespace toolkit::atspi {

std::string ObjectTree::pathOf(std::string_view id) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string path = std::string(kObjectPrefix) + '/';
    if (id.empty()) path += "_";
    for (const char c : id) {
        const auto u = static_cast<unsigned char>(c);
        // '_' is escaped too, so "a_b" becomes "a_5Fb" and different ids give different paths.
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) path.push_back(c);
        else path += {'_', kHex[u >> 4], kHex[u & 15]};
    }
    return path;
}

void ObjectTree::refresh() {
    if (!stale_) return;
    stale_ = false;
    snapshot_ = host_ ? host_->accessibleSnapshot() : AccessibleSnapshot{};
    // The application takes index 0, which is why adopt(0, ...) makes a window and the loop over
    // the nodes' children starts at 1.
    objects_.assign(1, Object{this, kRootPath, nullptr, -1, -1, {}});
    objects_.reserve(snapshot_.nodes.size() + 1);
    byId_.clear();
    for (const AccessibleNode& node : snapshot_.nodes) {
        if (byId_.contains(node.id)) continue;   // a duplicate id is the first node's
        // Read before the push, the size is the index the new object is about to get.
        byId_.emplace(node.id, static_cast<int>(objects_.size()));
        objects_.push_back(Object{this, pathOf(node.id), &node, -1, -1, {}});
    }
    auto adopt = [this](int parent, std::string_view childId) {
        const auto it = byId_.find(childId);
        if (it == byId_.end() || objects_[static_cast<std::size_t>(it->second)].parent != -1 || it->second == parent)
            return;   // a node has one parent; a cycle or a stray id is left out
        Object& child = objects_[static_cast<std::size_t>(it->second)];
        child.parent = parent;
        // The number of children before the push is the child's own position; ids left out make no
        // gaps.
        child.indexInParent = static_cast<int>(objects_[static_cast<std::size_t>(parent)].children.size());
        objects_[static_cast<std::size_t>(parent)].children.push_back(it->second);
    };
    // Windows go first: the first parent to claim a node keeps it, so a window also listed as a
    // node's child stays under the application.
    for (const std::string& window : snapshot_.windows) adopt(0, window);
    for (std::size_t i = 1; i < objects_.size(); ++i)
        for (const std::string& child : objects_[i].node->children) adopt(static_cast<int>(i), child);
    // Filled once objects_ has stopped growing: the keys are views of the path strings inside its
    // elements.
    byPath_.clear();
    for (std::size_t i = 0; i < objects_.size(); ++i)
        if (i == 0 || objects_[i].parent != -1) byPath_.emplace(objects_[i].path, static_cast<int>(i));
}

const ObjectTree::Object* ObjectTree::find(std::string_view path) const {
    const auto it = byPath_.find(path);
    return it == byPath_.end() ? nullptr : &objects_[static_cast<std::size_t>(it->second)];
}

const ObjectTree::Object* ObjectTree::byId(std::string_view id) const {
    const auto it = byId_.find(id);
    const Object* object = it == byId_.end() ? nullptr : &objects_[static_cast<std::size_t>(it->second)];
    return object != nullptr && object->parent != -1 ? object : nullptr;
}

std::optional<graphics::RectI> ObjectTree::extents(const Object& object, std::uint32_t coordType) const {
    if (object.node == nullptr || host_ == nullptr) return std::nullopt;
    const graphics::RectI logical = object.node->bounds;
    if (logical == graphics::RectI{}) return std::nullopt;   // a node given no place (the error box's)
    const AccessibleHost::Placement placement = host_->clientPlacement();
    // In 64 bits, and kept where the rectangle's far edges are still numbers.
    const auto scaled = [&](int v) { return std::int64_t{v} * std::max(placement.scale, 1); };
    // The size is clamped first, then the position, so that position plus size still fits an int:
    // at 2147483647 with size 100 the position becomes 2147483547.
    const auto fit = [](std::int64_t at, std::int64_t size) {
        const auto side = static_cast<int>(std::clamp<std::int64_t>(size, 0, INT32_MAX));
        return std::pair{static_cast<int>(std::clamp<std::int64_t>(at, INT32_MIN, std::int64_t{INT32_MAX} - side)), side};
    };
    std::int64_t x = scaled(logical.x), y = scaled(logical.y);
    if (coordType == kCoordScreen) {
        if (!placement.origin) return std::nullopt;
        x += placement.origin->x;
        y += placement.origin->y;
    } else if (coordType == kCoordWindow) {
        x += scaled(placement.clientInWindow.x);
        y += scaled(placement.clientInWindow.y);
    } else if (coordType == kCoordParent) {
        // Both bounds are in the same coordinates, so their difference is the offset: with scale
        // 2, a child at x 30 in a parent at 10 gives 60 - 20 = 40.
        if (const Object* parent = at(object.parent); parent != nullptr && parent->node != nullptr) {
            x -= scaled(parent->node->bounds.x);
            y -= scaled(parent->node->bounds.y);
        } else {   // a window, in the application: as in the window
            x += scaled(placement.clientInWindow.x);
            y += scaled(placement.clientInWindow.y);
        }
    }
    const auto [left, width] = fit(x, scaled(logical.width));
    const auto [top, height] = fit(y, scaled(logical.height));
    return graphics::RectI{left, top, width, height};
}

} // namespace toolkit::atspi

