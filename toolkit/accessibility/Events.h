#pragma once

#include "toolkit/AccessibleNode.h"
#include "toolkit/accessibility/Listeners.h"
#include "toolkit/accessibility/ObjectTree.h"
#include "toolkit/accessibility/SdBus.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace toolkit::atspi {

// The events announced on the accessibility bus, and who wants them. Changes wait here,
// coalesced (a text that changes again before it was announced is announced once, from the
// first text to the last), until the listeners are known and sd-bus's own write queue is
// short: a bus that stops reading holds at most one pending change per object here and a
// bounded number of messages in sd-bus. With nobody listening nothing is kept or sent.
//
// Activation and focus are announced as differences: the states of the tree against those
// last announced (window:activate/deactivate with state-changed:active, state-changed:focused),
// so that a window that came and went, or lost and regained the focus, between two flushes
// says nothing. A description is spoken by screen readers: its changes go out at most once per
// kDescriptionIntervalUs, the first at once and then the newest (a burst is heard as its first
// and last), never one that ends where it began. A listener of announcements also gets the
// new description as a polite announcement while its object is not focused (a focused one is
// heard through its description already).
class Events {
public:
    // While sd-bus holds this many unwritten messages, nothing more is handed to it.
    static constexpr std::uint64_t kMaxQueuedWrites = 64;
    static constexpr std::uint64_t kDescriptionIntervalUs = 150'000;

    void add(const AccessibleUpdate& update);
    // Hands what is pending to `bus` as far as its write queue allows; `nowUs` is the
    // monotonic clock's microseconds.
    void flush(sd_bus* bus, ObjectTree& tree, std::uint64_t nowUs);
    [[nodiscard]] bool pending() const { return !texts_.empty() || !windows_.empty() || !descriptions_.empty() || statesStale_; }
    // When a description held back is due to `bus` (UINT64_MAX: none is, or none can go until
    // the listener list comes or the bus reads: the bus's descriptor is what to wait for then).
    [[nodiscard]] std::uint64_t dueUs(sd_bus* bus) const;
    void clear() { texts_.clear(); windows_.clear(); descriptions_.clear(); statesStale_ = false; }

    // The registry's list of (listener's bus name, event) pairs, and its changes, kept in
    // Listeners (deduplicated, bounded). Until the list came, changes are held.
    void setListeners(const std::vector<std::pair<std::string, std::string>>& listeners);
    void addListener(std::string_view name, std::string_view event);
    void removeListener(std::string_view name, std::string_view event) { listeners_.remove(name, event); }
    // The listener left the bus.
    void dropListener(std::string_view name) { listeners_.drop(name); }
    void forgetListeners() {
        listeners_.forget();
        clear();
        announced_.clear();   // a new connection starts from nothing said
    }
    [[nodiscard]] bool listenersKnown() const { return listeners_.known(); }
    // False once the list is known to be empty.
    [[nodiscard]] bool mayListen() const { return !nobodyListens(); }
    // Whether some listener wants "category:name:detail" (Listeners::wanted).
    [[nodiscard]] bool wanted(std::string_view event) const { return listeners_.wanted(event); }

private:
    struct PendingText { std::string id; std::u32string before, after; };
    struct PendingDescription { std::string id, before, after; };
    struct PendingWindow { std::string id; bool added; };
    [[nodiscard]] bool nobodyListens() const { return listeners_.nobody(); }
    bool emitText(sd_bus* bus, const ObjectTree& tree, const PendingText& change);
    void emitDescriptions(sd_bus* bus, const ObjectTree& tree, std::uint64_t nowUs);
    void emitStates(sd_bus* bus, const ObjectTree& tree);

    std::vector<PendingText> texts_;
    std::vector<PendingDescription> descriptions_;
    std::vector<PendingWindow> windows_;
    // Active and focused as last announced, by node id.
    std::unordered_map<std::string, AccessibleStates> announced_;
    bool statesStale_ = false;
    std::uint64_t nextDescriptionUs_ = 0;
    Listeners listeners_;
};

} // namespace toolkit::atspi
