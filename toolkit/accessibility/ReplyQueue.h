#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

namespace toolkit::atspi {

// Whose replies still wait in our write queue, as far as its length tells: sd-bus writes in
// order, so of the replies handed to it, at most the newest `queued` can still be there (the
// estimate errs on the side of too many). A caller with kPerCaller replies waiting, or any
// caller while kInAll wait for callers still on the bus, gets no answer at all until the bus
// takes them: a bus or a caller that stops reading costs a bounded queue, and reading on never
// waits for it. Nobody is answered while kMaxQueued messages of any kind are unwritten, the
// replies to callers that left among them. A screen reader waits for each answer before it asks again: a flood from a few
// callers leaves it answered.
class ReplyQueue {
public:
    static constexpr std::size_t kPerCaller = 32;
    static constexpr std::size_t kInAll = 512;
    static constexpr std::uint64_t kMaxQueued = 2048;

    // Whether a call from `caller` is answered while `queued` messages are unwritten; if it is,
    // its reply is counted as waiting.
    bool admit(std::string_view caller, std::uint64_t queued);
    // The caller left the bus: nothing of it is kept.
    void forget(std::string_view caller);
    // Replies counted as waiting for `caller` (for all callers still on the bus with an empty name).
    [[nodiscard]] std::size_t waiting(std::string_view caller) const;
    [[nodiscard]] std::size_t callers() const { return waiting_.size(); }
    void clear();

private:
    void trim(std::uint64_t queued);

    std::deque<std::string> order_;   // the callers of the replies counted, oldest first
    std::map<std::string, std::size_t, std::less<>> waiting_;
    std::size_t total_ = 0;   // of waiting_
};

} // namespace toolkit::atspi
