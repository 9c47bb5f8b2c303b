/*
 * Gathers changes to the interface and sends them as AT-SPI signals once somebody listens for
 * them. add() merges each change into a pending list or marks the states stale; flush() then takes
 * a fresh snapshot of the tree and sends windows, texts, states and descriptions in that order.
 * Sending stops while the bus has too many unsent messages, and what was not reached stays for the
 * next flush. Descriptions are also spaced in time, and dueUs() tells the caller's wait when the
 * next may go out.
 */
#include "toolkit/accessibility/Events.h"

#include "toolkit/accessibility/Interfaces.h"

#include <algorithm>

namespace toolkit::atspi {
namespace {

constexpr const char* kEventObject = "org.a11y.atspi.Event.Object";
constexpr const char* kEventWindow = "org.a11y.atspi.Event.Window";
constexpr int kLivePolite = 1;   // AT-SPI's politeness of an announcement
// The states emitStates compares between two flushes. A state added here also needs a place in the
// order table there, or its changes are never sent.
constexpr AccessibleStates kAnnouncedStates = kAccessibleActive | kAccessibleFocused;

// If the count cannot be read the queue is taken as full, so changes are kept rather than sent.
bool shortQueue(sd_bus* bus) {
    std::uint64_t queued = 0;
    return sd_bus_get_n_queued_write(bus, &queued) >= 0 && queued < Events::kMaxQueuedWrites;
}

// An event of `interface`: its detail, two numbers and a value (a string, a reference, or
// else the number 0), no properties. False if it could not be made or handed over.
bool emitEvent(sd_bus* bus, const char* interface, const ObjectTree::Object& source, const char* member,
               const char* detail, int detail1, int detail2, const std::string* text,
               const ObjectTree::Object* reference, bool isReference) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(bus, &raw, source.path.c_str(), interface, member) < 0) return false;
    const MessagePtr signal(raw);
    // The body is built in the order of the signature "siiva{sv}"; each step runs only if the one
    // before succeeded, so r carries the first error to the end.
    int r = sd_bus_message_append(raw, "sii", detail, detail1, detail2);
    if (r >= 0 && text != nullptr) {
        r = sd_bus_message_append(raw, "v", "s", text->c_str());
    } else if (r >= 0 && !isReference) {
        r = sd_bus_message_append(raw, "v", "i", 0);
    } else if (r >= 0 && (r = sd_bus_message_open_container(raw, 'v', "(so)")) >= 0) {
        if ((r = appendReference(raw, reference)) >= 0) r = sd_bus_message_close_container(raw);
    }
    // The 0 is the number of entries: an empty dictionary, which still has to be present.
    if (r >= 0) r = sd_bus_message_append(raw, "a{sv}", 0);
    return r >= 0 && sd_bus_send(bus, raw, nullptr) >= 0;
}

// Without a text the value is a reference, even when `reference` is null. An event whose value is
// the plain number must go through emitNumber or emitEvent.
bool emit(sd_bus* bus, const ObjectTree::Object& source, const char* member, const char* detail, int detail1,
          int detail2, const std::string* text, const ObjectTree::Object* reference) {
    return emitEvent(bus, kEventObject, source, member, detail, detail1, detail2, text, reference, text == nullptr);
}

bool emitNumber(sd_bus* bus, const ObjectTree::Object& source, const char* member, const char* detail, int detail1) {
    return emitEvent(bus, kEventObject, source, member, detail, detail1, 0, nullptr, nullptr, false);
}

bool isWindow(const ObjectTree::Object& o) { return o.parent == 0; }

} // namespace

// Keeps one entry per id, holding the first `before` and the latest `after`: "1" to "2" to "3"
// becomes "1" to "3", and "1" to "2" to "1" ends equal and is dropped when sent. What arrives
// while nobody listens is not replayed later, except states, which are read from the tree.
void Events::add(const AccessibleUpdate& update) {
    if (nobodyListens()) return;
    if (const auto* text = std::get_if<TextChange>(&update)) {
        const auto it = std::find_if(texts_.begin(), texts_.end(), [&](const PendingText& p) { return p.id == text->id; });
        if (it != texts_.end()) it->after = text->after;
        else texts_.push_back({text->id, text->before, text->after});
        return;
    }
    if (const auto* description = std::get_if<DescriptionChange>(&update)) {
        const auto it = std::find_if(descriptions_.begin(), descriptions_.end(),
                                     [&](const PendingDescription& p) { return p.id == description->id; });
        if (it != descriptions_.end()) it->after = description->after;
        else descriptions_.push_back({description->id, description->before, description->after});
        return;
    }
    // A window that comes or goes changes which one is active.
    statesStale_ = true;
    if (std::holds_alternative<StatesChanged>(update)) return;
    const bool added = std::holds_alternative<WindowAdded>(update);
    // Only the two window alternatives may reach this line. A new kind of update must be handled
    // above, as std::get throws on any other.
    const std::string& id = added ? std::get<WindowAdded>(update).id : std::get<WindowRemoved>(update).id;
    // A window that came and went before it was announced was never seen.
    const auto it = std::find_if(windows_.begin(), windows_.end(), [&](const PendingWindow& w) { return w.id == id; });
    // The opposite change cancels the waiting one, in either order, and a repeat of the same
    // change adds nothing.
    if (it != windows_.end() && it->added != added) windows_.erase(it);
    else if (it == windows_.end()) windows_.push_back({id, added});
}

// A new text is told as the whole old one deleted and the whole new one inserted, both at offset
// 0: "10" to "25" deletes two and inserts two. An object no longer in the tree counts as done.
// `ok` stands last in each condition so that one failed signal does not keep back the next.
bool Events::emitText(sd_bus* bus, const ObjectTree& tree, const PendingText& change) {
    const ObjectTree::Object* object = tree.byId(change.id);
    if (object == nullptr || change.before == change.after) return true;
    const std::string after = utf8(change.after);
    bool ok = true;
    if (wanted("object:property-change:accessible-name"))
        ok = emit(bus, *object, "PropertyChange", "accessible-name", 0, 0, &after, nullptr) && ok;
    if (!change.before.empty() && wanted("object:text-changed:delete")) {
        const std::string before = utf8(change.before);
        ok = emit(bus, *object, "TextChanged", "delete", 0, static_cast<int>(change.before.size()), &before, nullptr) && ok;
    }
    if (!change.after.empty() && wanted("object:text-changed:insert"))
        ok = emit(bus, *object, "TextChanged", "insert", 0, static_cast<int>(change.after.size()), &after, nullptr) && ok;
    return ok;
}

// UINT64_MAX means no deadline. Asked after flush(), so a description still waiting behind a short
// queue is one the interval holds back.
std::uint64_t Events::dueUs(sd_bus* bus) const {
    // What waits for the listener list or for the bus to read is not the clock's to wake.
    if (descriptions_.empty() || !listenersKnown() || !shortQueue(bus)) return UINT64_MAX;
    return nextDescriptionUs_;
}

void Events::emitDescriptions(sd_bus* bus, const ObjectTree& tree, std::uint64_t nowUs) {
    if (descriptions_.empty() || nowUs < nextDescriptionUs_) return;
    bool said = false;
    std::size_t done = 0;
    // Entries skipped with `continue` count as done and are erased below with the sent ones; the
    // rest keep their order.
    for (; done < descriptions_.size() && shortQueue(bus); ++done) {
        const PendingDescription& change = descriptions_[done];
        const ObjectTree::Object* object = tree.byId(change.id);
        if (object == nullptr || change.before == change.after) continue;
        // Only a real change starts the interval, so entries that cancelled out do not delay the
        // next description.
        said = true;
        if (wanted("object:property-change:accessible-description"))
            (void)emit(bus, *object, "PropertyChange", "accessible-description", 0, 0, &change.after, nullptr);
        // The focused object gets the property change alone, without an announcement.
        const bool focused = (object->node->states & kAccessibleFocused) != 0;
        if (!change.after.empty() && !focused && wanted("object:announcement"))
            (void)emitEvent(bus, kEventObject, *object, "Announcement", "", kLivePolite, 0, &change.after, nullptr, false);
    }
    descriptions_.erase(descriptions_.begin(), descriptions_.begin() + static_cast<std::ptrdiff_t>(done));
    if (said) nextDescriptionUs_ = nowUs + kDescriptionIntervalUs;
}

// Compares the snapshot with what was last announced. An object missing from either map has
// neither state. Only objects still in the tree are walked, so one that has gone gets no event and
// simply drops out when announced_ is replaced.
void Events::emitStates(sd_bus* bus, const ObjectTree& tree) {
    statesStale_ = false;
    std::unordered_map<std::string, AccessibleStates> now;
    for (int i = 1; const ObjectTree::Object* o = tree.at(i); ++i)
        if (o->parent != -1 && (o->node->states & kAnnouncedStates) != 0) now.emplace(o->node->id, o->node->states & kAnnouncedStates);
    const auto was = [&](const std::string& id) {
        const auto it = announced_.find(id);
        return it == announced_.end() ? AccessibleStates{0} : it->second;
    };
    const auto is = [&](const std::string& id) {
        const auto it = now.find(id);
        return it == now.end() ? AccessibleStates{0} : it->second;
    };
    // What was lost first, then what was gained: a reader's focus moves from the old to the new.
    for (const bool gained : {false, true}) {
        // Focus is lost before its window and gained after it. Moving from field a in window A to
        // field b in window B gives: a unfocused, A inactive, B active, b focused.
        const AccessibleStates order[2] = {gained ? kAccessibleActive : kAccessibleFocused,
                                           gained ? kAccessibleFocused : kAccessibleActive};
        for (const AccessibleStates state : order) {
            const bool active = state == kAccessibleActive;
            const char* detail = active ? "active" : "focused";
            const std::string event = std::string("object:state-changed:") + detail;
            for (int i = 1; const ObjectTree::Object* o = tree.at(i); ++i) {
                if (o->parent == -1) continue;
                const std::string& id = o->node->id;
                const bool before = (was(id) & state) != 0, after = (is(id) & state) != 0;
                // Skips what did not change, and what changed in the direction the other pass
                // handles.
                if (before == after || after != gained) continue;
                if (wanted(event)) (void)emitNumber(bus, *o, "StateChanged", detail, gained ? 1 : 0);
                if (active && isWindow(*o) && wanted(gained ? "window:activate" : "window:deactivate"))
                    (void)emitEvent(bus, kEventWindow, *o, gained ? "Activate" : "Deactivate", "", 0, 0, &o->node->name,
                                    nullptr, false);
            }
        }
    }
    announced_ = std::move(now);
}

void Events::flush(sd_bus* bus, ObjectTree& tree, std::uint64_t nowUs) {
    // Until the listener list is known everything stays pending, since it cannot yet be told
    // whether anyone wants it.
    if (!listeners_.known() || !pending()) return;
    if (nobodyListens()) {
        clear();
        return;
    }
    // A bus that stopped reading takes nothing more, and a description held back waits: no
    // snapshot is taken for nothing.
    if (!shortQueue(bus)) return;
    if (texts_.empty() && windows_.empty() && !statesStale_ && nowUs < nextDescriptionUs_) return;
    // The ids below are looked up in this snapshot, so it must be taken before the first event and
    // after the checks that may make it needless.
    tree.refresh();
    std::size_t done = 0;
    for (; done < windows_.size() && shortQueue(bus); ++done) {
        const PendingWindow& w = windows_[done];
        const char* detail = w.added ? "add" : "remove";
        if (!wanted(std::string("object:children-changed:") + detail)) continue;
        // An added window that is not in the snapshot also falls back to the path made from its
        // id.
        const ObjectTree::Object* window = w.added ? tree.byId(w.id) : nullptr;
        // A window that has gone is referred to by the path it had.
        ObjectTree::Object gone{&tree, ObjectTree::pathOf(w.id), nullptr, -1, -1, {}};
        (void)emit(bus, tree.application(), "ChildrenChanged", detail, w.added ? 1 : 0, 0, nullptr,
                   window != nullptr ? window : &gone);
    }
    windows_.erase(windows_.begin(), windows_.begin() + static_cast<std::ptrdiff_t>(done));
    done = 0;
    for (; done < texts_.size() && shortQueue(bus); ++done) (void)emitText(bus, tree, texts_[done]);
    texts_.erase(texts_.begin(), texts_.begin() + static_cast<std::ptrdiff_t>(done));
    // After the windows, so that a reader knows the window that becomes active.
    if (statesStale_ && shortQueue(bus)) emitStates(bus, tree);
    emitDescriptions(bus, tree, nowUs);
}

void Events::setListeners(const std::vector<std::pair<std::string, std::string>>& listeners) {
    listeners_.set(listeners);
    // Assigned, not only set: an empty list also withdraws a state comparison that was still
    // waiting.
    statesStale_ = !listeners_.nobody();   // what is active and focused now, for those who just came
}

void Events::addListener(std::string_view name, std::string_view event) {
    listeners_.add(name, event);
    // While nobody listened, changes of state were not kept: say where things are now.
    statesStale_ = true;
}

} // namespace toolkit::atspi
