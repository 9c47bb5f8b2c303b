#pragma once

#include "toolkit/AccessibleNode.h"
#include "toolkit/accessibility/ObjectTree.h"
#include "toolkit/accessibility/SdBus.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace toolkit::atspi {

// The events announced on the accessibility bus, and who wants them. Changes wait here,
// coalesced (a text that changes again before it was announced is announced once, from the
// first text to the last), until the listeners are known and sd-bus's own write queue is
// short: a bus that stops reading holds at most one pending change per object here and a
// bounded number of messages in sd-bus. With nobody listening nothing is kept or sent.
class Events {
public:
    // While sd-bus holds this many unwritten messages, nothing more is handed to it.
    static constexpr std::uint64_t kMaxQueuedWrites = 64;

    void add(const AccessibleUpdate& update);
    // Hands what is pending to `bus` as far as its write queue allows.
    void flush(sd_bus* bus, ObjectTree& tree);
    [[nodiscard]] bool pending() const { return !texts_.empty() || !windows_.empty(); }
    void clear() { texts_.clear(); windows_.clear(); }

    // The registry's list of (listener's bus name, event) pairs, and its changes. Until the
    // list came, changes are held.
    void setListeners(std::vector<std::pair<std::string, std::string>> listeners);
    void addListener(std::string name, std::string event);
    void removeListener(std::string_view name, std::string_view event);
    void forgetListeners() { listeners_.clear(); listenersKnown_ = false; clear(); }
    [[nodiscard]] bool listenersKnown() const { return listenersKnown_; }
    // False once the list is known to be empty.
    [[nodiscard]] bool mayListen() const { return !nobodyListens(); }
    // Whether some listener wants "category:name:detail" (an AT-SPI event name, lower case with
    // dashes): a listener's event names it or a prefix of it, whole parts at a time, in the
    // registry's spelling or the D-Bus one ("Object:TextChanged").
    [[nodiscard]] bool wanted(std::string_view event) const;

private:
    struct PendingText { std::string id; std::u32string before, after; };
    struct PendingWindow { std::string id; bool added; };
    [[nodiscard]] bool nobodyListens() const { return listenersKnown_ && listeners_.empty(); }
    bool emitText(sd_bus* bus, const ObjectTree& tree, const PendingText& change);

    std::vector<PendingText> texts_;
    std::vector<PendingWindow> windows_;
    std::vector<std::pair<std::string, std::string>> listeners_;   // events in our spelling
    bool listenersKnown_ = false;
};

// "Object:TextChanged:insert" -> "object:text-changed:insert".
[[nodiscard]] std::string normalEventName(std::string_view event);

} // namespace toolkit::atspi
