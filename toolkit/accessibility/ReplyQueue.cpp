/*
 * Limits the replies that may wait unwritten, for one caller and in total. admit() first trims its
 * record to what the write queue can still hold, then tests the limits and counts the new reply.
 * order_ tells which replies are oldest, while waiting_ and total_ hold the counts that the limits
 * read.
 */
#include "toolkit/accessibility/ReplyQueue.h"

namespace toolkit::atspi {

void ReplyQueue::trim(std::uint64_t queued) {
    while (order_.size() > queued) {
        // A caller that left was forgotten already.
        if (const auto it = waiting_.find(order_.front()); it != waiting_.end()) {
            --total_;
            if (--it->second == 0) waiting_.erase(it);
        }
        order_.pop_front();
    }
    if (order_.empty()) order_ = {};   // a deque keeps its blocks otherwise
}

bool ReplyQueue::admit(std::string_view caller, std::uint64_t queued) {
    trim(queued);
    if (total_ >= kInAll || queued >= kMaxQueued) return false;
    auto it = waiting_.find(caller);
    if (it != waiting_.end() && it->second >= kPerCaller) return false;
    if (it == waiting_.end()) it = waiting_.emplace(std::string(caller), 0).first;
    ++it->second;
    ++total_;
    order_.emplace_back(caller);
    return true;
}

void ReplyQueue::forget(std::string_view caller) {
    if (const auto it = waiting_.find(caller); it != waiting_.end()) {
        total_ -= it->second;
        waiting_.erase(it);
    }
    // While others wait, the departed caller's entries stay in order_, since they still stand for
    // places in the write queue; trim() later drops them without touching total_.
    if (waiting_.empty()) order_ = {};
}

std::size_t ReplyQueue::waiting(std::string_view caller) const {
    if (caller.empty()) return total_;
    const auto it = waiting_.find(caller);
    return it == waiting_.end() ? 0 : it->second;
}

void ReplyQueue::clear() {
    order_ = {};
    waiting_.clear();
    total_ = 0;
}

} // namespace toolkit::atspi
