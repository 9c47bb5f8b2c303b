#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace toolkit::atspi {

// The registry's list of event listeners: which peer (by bus name) listens for which events.
// A (listener, event) pair counts once however often it is registered, and a listener's pairs
// go when it leaves the bus. At most kMax pairs are kept; past that every event counts as
// wanted until the registry's list is read again: announcing too much costs a little traffic,
// missing a screen reader would cost its user the program. Until the list is known, nobody is
// known not to listen.
class Listeners {
public:
    static constexpr std::size_t kMax = 1024;

    // The registry's whole list, replacing what was known.
    void set(const std::vector<std::pair<std::string, std::string>>& listeners);
    void add(std::string_view name, std::string_view event);
    void remove(std::string_view name, std::string_view event);
    // The listener left the bus.
    void drop(std::string_view name);
    // Nothing known any more (the registry went, or the bus).
    void forget();

    [[nodiscard]] bool known() const { return known_; }
    // Known, and nobody listens for anything.
    [[nodiscard]] bool nobody() const { return known_ && size_ == 0 && !overflowed_; }
    [[nodiscard]] std::size_t size() const { return size_; }
    // Whether some listener wants "category:name:detail" (an AT-SPI event name, lower case with
    // dashes): a listener's event names it or a prefix of it, whole parts at a time, in the
    // registry's spelling or the D-Bus one ("Object:TextChanged"); "", "all" and "object:"
    // name every event (of objects). A few look-ups, however many listeners there are.
    [[nodiscard]] bool wanted(std::string_view event) const;

private:
    void unlisten(const std::string& event);

    std::map<std::string, std::set<std::string>, std::less<>> byName_;   // events in our spelling
    std::map<std::string, std::size_t, std::less<>> listened_;           // event -> its listeners
    std::size_t size_ = 0;
    bool known_ = false;
    bool overflowed_ = false;
};

// "Object:TextChanged:insert" -> "object:text-changed:insert".
[[nodiscard]] std::string normalEventName(std::string_view event);

} // namespace toolkit::atspi
