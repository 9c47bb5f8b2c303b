/*
 * Keeps (listener, event) pairs in two maps that change together: one by listener, so that a
 * repeated registration counts once and a departure removes its pairs, and one counting the
 * listeners of an event, so that wanted() looks up prefixes of a name instead of visiting
 * listeners. Names go through key() before they are stored or removed, so different spellings
 * meet. set() begins with forget(), which also lifts the overflow state.
 */
#include "toolkit/accessibility/Listeners.h"

#include <cctype>

namespace toolkit::atspi {
namespace {

// Our spelling, without the trailing colons of "object:", which means the same as "object".
std::string key(std::string_view event) {
    std::string k = normalEventName(event);
    while (!k.empty() && k.back() == ':') k.pop_back();
    return k;
}

} // namespace

std::string normalEventName(std::string_view event) {
    std::string out;
    for (std::size_t i = 0; i < event.size(); ++i) {
        const char c = event[i];
        if (std::isupper(static_cast<unsigned char>(c))) {
            // A dash goes in only where a word starts inside a part: none at the start or after a
            // colon, and "Text-Changed" does not become "text--changed".
            if (i > 0 && event[i - 1] != ':' && event[i - 1] != '-') out.push_back('-');
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void Listeners::set(const std::vector<std::pair<std::string, std::string>>& listeners) {
    forget();
    known_ = true;
    for (const auto& [name, event] : listeners) add(name, event);
}

void Listeners::add(std::string_view name, std::string_view event) {
    if (overflowed_) return;
    std::string k = key(event);
    auto it = byName_.find(name);
    if (it != byName_.end() && it->second.contains(k)) return;
    if (size_ >= kMax) {
        // Past the bound nothing more is kept: every event is taken as wanted instead.
        overflowed_ = true;
        return;
    }
    if (it == byName_.end()) it = byName_.emplace(std::string(name), std::set<std::string>()).first;
    it->second.insert(k);
    ++size_;
    ++listened_[std::move(k)];
}

void Listeners::unlisten(const std::string& event) {
    if (const auto l = listened_.find(event); l != listened_.end() && --l->second == 0) listened_.erase(l);
    --size_;
}

void Listeners::remove(std::string_view name, std::string_view event) {
    const auto it = byName_.find(name);
    if (it == byName_.end()) return;
    if (const auto e = it->second.find(key(event)); e != it->second.end()) {
        // The count goes down first: `*e` is the string inside the set, which the erase destroys.
        unlisten(*e);
        it->second.erase(e);
    }
    if (it->second.empty()) byName_.erase(it);
}

void Listeners::drop(std::string_view name) {
    const auto it = byName_.find(name);
    if (it == byName_.end()) return;
    for (const std::string& event : it->second) unlisten(event);
    byName_.erase(it);
}

void Listeners::forget() {
    byName_.clear();
    listened_.clear();
    size_ = 0;
    known_ = false;
    overflowed_ = false;
}

bool Listeners::wanted(std::string_view event) const {
    if (overflowed_ || listened_.contains("") || listened_.contains("all")) return true;
    // For "object:text-changed:insert" this tries "object", "object:text-changed" and then the
    // whole name, where `end` is npos and substr takes everything.
    for (std::size_t end = event.find(':'); ; end = event.find(':', end + 1)) {
        if (listened_.contains(event.substr(0, end))) return true;
        if (end == std::string_view::npos) return false;
    }
}

} // namespace toolkit::atspi
