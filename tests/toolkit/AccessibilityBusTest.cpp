// The accessibility bus's bookkeeping of peers, without a bus: the replies that wait for
// each caller, and the registry's list of event listeners.
#include "toolkit/accessibility/ReplyQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using toolkit::atspi::ReplyQueue;

// Admits calls from `caller` with nothing written meanwhile; how many were admitted.
std::size_t admitAll(ReplyQueue& q, const std::string& caller, std::size_t calls) {
    std::size_t admitted = 0;
    for (std::size_t i = 0; i < calls; ++i) admitted += q.admit(caller, q.waiting("")) ? 1u : 0u;
    return admitted;
}

TEST(ReplyQueue, ACallerThatReadsNothingIsBoundedAloneAndAnsweredAgainOnceItsRepliesAreWritten) {
    ReplyQueue q;
    EXPECT_EQ(admitAll(q, ":1.9", ReplyQueue::kPerCaller + 50), ReplyQueue::kPerCaller);
    // Another caller is still answered while the first one's replies wait.
    EXPECT_TRUE(q.admit(":1.3", q.waiting("")));
    EXPECT_EQ(q.waiting(":1.3"), 1u);
    // All but the newest reply written: that one is the other caller's.
    EXPECT_TRUE(q.admit(":1.9", 1));
    EXPECT_EQ(q.waiting(":1.9"), 1u);
    EXPECT_EQ(q.waiting(":1.3"), 1u);
    // Everything written: nothing is counted for anyone any more.
    EXPECT_TRUE(q.admit(":1.3", 0));
    EXPECT_EQ(q.waiting(":1.9"), 0u);
    EXPECT_EQ(q.callers(), 1u);
}

TEST(ReplyQueue, ManyCallersTogetherAreBoundedInAll) {
    ReplyQueue q;
    std::size_t admitted = 0;
    for (int caller = 0; caller < 100; ++caller) admitted += admitAll(q, ":1." + std::to_string(caller), 10);
    EXPECT_EQ(admitted, ReplyQueue::kInAll);
    EXPECT_FALSE(q.admit(":1.500", q.waiting("")));
}

TEST(ReplyQueue, ACallerThatLeavesLeavesNothingBehind) {
    ReplyQueue q;
    admitAll(q, ":1.9", ReplyQueue::kPerCaller);
    admitAll(q, ":1.3", 2);
    q.forget(":1.9");
    EXPECT_EQ(q.waiting(":1.9"), 0u);
    EXPECT_EQ(q.callers(), 1u);
    // Its replies leave the queue before the other caller's: they count for nobody.
    EXPECT_TRUE(q.admit(":1.3", 3));
    EXPECT_EQ(q.waiting(":1.3"), 3u);
    q.forget(":1.3");
    EXPECT_EQ(q.callers(), 0u);
    EXPECT_EQ(q.waiting(""), 0u);
}

} // namespace
