// The accessibility bus's bookkeeping of peers, without a bus: the replies that wait for
// each caller, and the registry's list of event listeners.
#include "toolkit/accessibility/Listeners.h"
#include "toolkit/accessibility/ReplyQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using toolkit::atspi::Listeners;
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

TEST(ReplyQueue, ManyCallersTogetherAreBoundedInAllAndOnesThatLeftDoNotCount) {
    ReplyQueue q;
    std::size_t admitted = 0;
    for (int caller = 0; caller < 100; ++caller) admitted += admitAll(q, ":1." + std::to_string(caller), 10);
    EXPECT_EQ(admitted, ReplyQueue::kInAll);
    const std::uint64_t queued = q.waiting("");
    EXPECT_FALSE(q.admit(":1.500", queued));
    // Their replies are still unwritten, but the bus drops what is for a caller that left.
    q.forget(":1.0");
    EXPECT_TRUE(q.admit(":1.500", queued));
    // However many of them left, the queue itself stays bounded.
    EXPECT_FALSE(q.admit(":1.501", ReplyQueue::kMaxQueued));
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

TEST(Listeners, AListenersEventIsWantedWithWhatItNamesWholePartsAtATime) {
    struct Case {
        const char* listened;
        const char* event;
        bool wanted;
    };
    const Case cases[] = {
        {"object:text-changed", "object:text-changed:insert", true},
        {"Object:TextChanged", "object:text-changed:insert", true},
        {"object:text-changed:insert", "object:text-changed:insert", true},
        {"object:text-changed:insert", "object:text-changed:delete", false},
        {"object:text-changed:insert", "object:text-changed", false},
        {"object:", "object:property-change:accessible-name", true},
        {"object", "object:property-change:accessible-name", true},
        {"object:text", "object:text-changed:insert", false},
        {"window", "object:text-changed:insert", false},
        {"all", "object:announcement", true},
        {"", "window:activate", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.listened) + " for " + c.event);
        Listeners l;
        l.set({{":1.7", c.listened}});
        EXPECT_EQ(l.wanted(c.event), c.wanted);
    }
}

TEST(Listeners, APairCountsOnceAndGoesWithItsListener) {
    Listeners l;
    EXPECT_FALSE(l.known());
    EXPECT_FALSE(l.nobody());   // not known yet: someone may listen
    l.set({{":1.7", "object:text-changed"}, {":1.7", "Object:TextChanged"}});
    for (int i = 0; i < 3; ++i) l.add(":1.7", "object:text-changed");
    l.add(":1.8", "object:text-changed");
    l.add(":1.8", "object:property-change");
    EXPECT_EQ(l.size(), 3u);
    // Registered again and again, it is deregistered once.
    l.remove(":1.7", "object:text-changed");
    EXPECT_EQ(l.size(), 2u);
    EXPECT_TRUE(l.wanted("object:text-changed:insert"));   // :1.8's
    l.drop(":1.8");
    EXPECT_FALSE(l.wanted("object:text-changed:insert"));
    EXPECT_FALSE(l.wanted("object:property-change:accessible-name"));
    EXPECT_TRUE(l.nobody());
    l.drop(":1.9");   // never listened
    l.remove(":1.9", "object:");
    EXPECT_TRUE(l.nobody());
}

TEST(Listeners, PastTheBoundNothingMoreIsKeptAndEveryEventIsWanted) {
    Listeners l;
    l.set({});
    for (std::size_t i = 0; i < Listeners::kMax + 100; ++i) l.add(":1." + std::to_string(i), "window:activate");
    EXPECT_EQ(l.size(), Listeners::kMax);
    EXPECT_TRUE(l.wanted("object:text-changed:insert"));
    // A pair already kept, registered again at the bound, is no new one.
    Listeners full;
    full.set({});
    for (std::size_t i = 0; i < Listeners::kMax; ++i) full.add(":1." + std::to_string(i), "window:activate");
    full.add(":1.0", "window:activate");
    EXPECT_FALSE(full.wanted("object:text-changed:insert"));
    EXPECT_FALSE(l.nobody());
    // The registry's list read again is the truth again.
    l.set({{":1.7", "window:activate"}});
    EXPECT_EQ(l.size(), 1u);
    EXPECT_FALSE(l.wanted("object:text-changed:insert"));
}

} // namespace
