/*
 * Drives a FrameRing through scripted steps, with the test playing the window system, and checks
 * which buffer each frame lands in and which pixels it holds. One loop interprets a table of
 * cases: a begin asks the ring for a frame, a draw paints the same rectangle into that frame and
 * into a model surface, and an end passes on the damage and makes the model the last picture.
 * Storage numbers its buffers and answers whether one is held. Since the model is kept apart from
 * the ring, a region left out of date in a reused buffer appears as a pixel difference.
 */
#include "toolkit/FrameRing.h"

#include "graphics/Pixels.h"
#include "support/Pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

using graphics::DeviceScale;
using graphics::RectI;
using graphics::SizeI;
using graphics::Surface;
using toolkit::FrameBuffer;
using toolkit::FrameRing;

// Heap buffers numbered as they are made; the test plays the window system holding them,
// which forgets a buffer once it is destroyed.
class Storage final : public toolkit::FrameStorage {
public:
    struct Buffer final : FrameBuffer {
        explicit Buffer(Storage& s) : storage(s) {}
        // Leaving both tables here keeps them free of dangling pointers. It also means the storage
        // must outlive its buffers, so a Storage has to be declared before the ring that uses it.
        ~Buffer() override {
            storage.numbers.erase(this);
            std::erase(storage.held, this);
        }
        Storage& storage;
    };
    std::unique_ptr<FrameBuffer> make(SizeI size) override {
        // The flag works once: it is cleared before the null return, so the make after it succeeds
        // again.
        if (failNext) {
            failNext = false;
            return nullptr;
        }
        auto b = std::make_unique<Buffer>(*this);
        // The draws count their colours up from 0xFF000000, so this fill matches none of them and
        // an area that was never brought up to date cannot pass for the right one.
        b->frame.pixels.resize(size.width, size.height, 0xDEADBEEF);   // whatever memory held
        // Numbers start at 0 and are not reused. A buffer made after 0 and 1 is number 2 even when
        // the older ones are gone, and a failed make uses up no number.
        numbers[b.get()] = made++;
        return b;
    }
    bool busy(const FrameBuffer& b) const override { return std::find(held.begin(), held.end(), &b) != held.end(); }

    int made = 0;
    bool failNext = false;
    std::map<const FrameBuffer*, int> numbers;
    std::deque<const FrameBuffer*> held;
};

enum class Op {
    // The empty-size cases use one more value, -3: a frame is handed out, but its pixels are
    // empty.
    Begin,     // expect: the buffer handed out (by the order made), -1 none, -2 bad_alloc
    Draw,      // a new colour over `rect` of the frame begun
    End,       // shows it, `rect` being the damage
    Hold,      // the window system takes the buffer shown last
    Release,   // and lets go of the one it took first
    FailMake,  // the storage's next make finds no memory
};

// One scripted call. Begin reads `size`, `expect` and `scale`, Draw and End read only `rect`, and
// the other operations read nothing but `op`.
struct Step {
    Op op;
    SizeI size{};
    RectI rect{};
    int expect = 0;
    DeviceScale scale{};
};

struct Case {
    const char* name;
    int maxBuffers;
    std::vector<Step> steps;
    int count;   // buffers at the end
};

Step begin(SizeI size, int expect, DeviceScale scale = {}) { return {Op::Begin, size, {}, expect, scale}; }
Step draw(RectI r) { return {Op::Draw, {}, r}; }
Step end(RectI r) { return {Op::End, {}, r}; }
Step hold() { return {Op::Hold}; }
Step release() { return {Op::Release}; }
Step failMake() { return {Op::FailMake}; }

const SizeI kSize{12, 9};
const RectI kAll{0, 0, 12, 9};

// Every frame handed out at an unchanged size must hold the last picture shown, which the test
// keeps on its own: the picture before, with what each frame drew over it.
TEST(FrameRing, EveryFrameHandedOutHoldsTheLastPictureShownAndNoBusyBufferIsWritten) {
    // Traced for the case of two buffers taking turns: buffer 0 is held, so the second frame goes
    // to 1; after the hold of 1 and the release of 0, the third begin gives 0 again, which never
    // saw the drawing at {1, 1, 2, 2} and must have received it by then.
    const Case cases[] = {
        {"one buffer the window system never holds is drawn again in place", 1,
         {begin(kSize, 0), draw(kAll), end(kAll), begin(kSize, 0), draw({2, 2, 3, 3}), end({2, 2, 3, 3}),
          begin(kSize, 0), draw({8, 0, 4, 9}), end({8, 0, 4, 9}), begin(kSize, 0)},
         1},
        {"two buffers take turns while the one shown is held, each brought up to date", 2,
         {begin(kSize, 0), draw(kAll), end(kAll), hold(),
          begin(kSize, 1), draw({1, 1, 2, 2}), end({1, 1, 2, 2}), hold(), release(),
          begin(kSize, 0), draw({6, 4, 5, 5}), end({6, 4, 5, 5}), hold(), release(),
          begin(kSize, 1), draw({0, 8, 12, 1}), end({0, 8, 12, 1}), hold(), release(),
          begin(kSize, 0)},
         2},
        {"a finished frame not yet taken is drawn into again, its damage kept", 2,
         {begin(kSize, 0), draw(kAll), end(kAll), hold(),
          begin(kSize, 1), draw({3, 3, 2, 2}), end({3, 3, 2, 2}),
          begin(kSize, 1), draw({9, 0, 2, 2}), end({9, 0, 2, 2}), hold(), release(),
          begin(kSize, 0)},
         2},
        {"all held: none until one is let go; never more than the most", 3,
         {begin(kSize, 0), draw(kAll), end(kAll), hold(),
          begin(kSize, 1), draw({0, 0, 5, 5}), end({0, 0, 5, 5}), hold(),
          begin(kSize, 2), draw({5, 5, 5, 4}), end({5, 5, 5, 4}), hold(),
          begin(kSize, -1), release(), begin(kSize, 0), draw({2, 6, 3, 3}), end({2, 6, 3, 3}), hold(),
          release(), begin(kSize, 1)},
         3},
        {"begun twice before it ends: the same frame, as it was drawn", 2,
         {begin(kSize, 0), draw(kAll), end(kAll), hold(),
          begin(kSize, 1), draw({4, 4, 4, 4}), begin(kSize, 1), draw({0, 0, 2, 2}), end({0, 0, 8, 8}), hold(),
          release(), begin(kSize, 0)},
         2},
        {"a new size makes new buffers; without their memory the old ones and their picture stay", 2,
         {begin(kSize, 0), draw(kAll), end(kAll), hold(), failMake(), begin({30, 20}, -2),
          begin(kSize, 1), draw({1, 1, 1, 1}), end({1, 1, 1, 1}),
          begin({30, 20}, 2), draw({0, 0, 30, 20}), end({0, 0, 30, 20}), begin({30, 20}, 2)},
         1},
        {"an empty size gives an empty frame and keeps the buffers", 2,
         {begin(kSize, 0), draw(kAll), end(kAll), begin({0, 9}, -3), end({}), begin(kSize, 0)},
         1},
        {"a frame begun and left for an empty size is brought up to date again", 2,
         {begin(kSize, 0), draw(kAll), end(kAll), hold(), begin(kSize, 1), draw({0, 0, 6, 6}),
          begin({0, 0}, -3), release(), begin(kSize, 0), draw({7, 7, 1, 1}), end({7, 7, 1, 1}), hold(),
          begin(kSize, 1)},
         2},
        {"a new scale makes buffers of the device size for it", 2,
         {begin(kSize, 0), draw(kAll), end(kAll), begin(kSize, 1, DeviceScale::integer(2)),
          draw({0, 0, 24, 18}), end({0, 0, 24, 18}), begin(kSize, 1, DeviceScale::integer(2))},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Storage storage;
        FrameRing ring(storage, c.maxBuffers);
        toolkit::Frame* frame = nullptr;
        // An empty `drawing` means that no frame is in progress, which is how Begin tells a first
        // begin from a repeated one.
        Surface picture, drawing;   // the last picture shown; the one being drawn
        graphics::ARGB colour = 0xFF000000;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i);
            switch (s.op) {
            case Op::Begin: {
                frame = nullptr;
                // Read before the call, to show that a begin that throws leaves the ring at its
                // old size.
                const SizeI was = ring.size();
                try {
                    frame = ring.begin(s.size, s.scale);
                } catch (const std::bad_alloc&) {
                    EXPECT_EQ(s.expect, -2);
                    EXPECT_EQ(ring.size(), was);
                    break;
                }
                if (s.expect == -1) {
                    EXPECT_EQ(frame, nullptr);
                    break;
                }
                ASSERT_NE(frame, nullptr);
                if (s.expect == -3) {
                    EXPECT_TRUE(frame->pixels.isEmpty());
                    drawing = {};
                    break;
                }
                EXPECT_EQ(frame->scale, s.scale);
                EXPECT_EQ(frame->pixels.size(), s.scale.toDevice(s.size));
                const FrameBuffer* buffer = nullptr;
                // The ring returns only the frame, so the buffer, and with it the number, is found
                // by the address of the frame inside it.
                for (const auto& [b, n] : storage.numbers)
                    if (&b->frame == frame) buffer = b;
                ASSERT_NE(buffer, nullptr);
                // A begin that should have thrown but did not fails here, since no buffer has a
                // negative number.
                EXPECT_EQ(storage.numbers[buffer], s.expect);
                EXPECT_FALSE(storage.busy(*buffer));
                // A repeated begin must return the drawing so far; otherwise a last picture of the
                // same size must be there. With neither, the contents are open and a blank model
                // is started, so a case has to draw the whole area after its first begin and after
                // each change of size.
                if (drawing.size() == frame->pixels.size()) {
                    EXPECT_TRUE(testsupport::samePixels(frame->pixels, drawing)) << "not the picture it should hold";
                } else if (picture.size() == frame->pixels.size()) {
                    EXPECT_TRUE(testsupport::samePixels(frame->pixels, picture)) << "not the last picture shown";
                    drawing = picture;
                } else {
                    drawing = Surface(frame->pixels.width(), frame->pixels.height());
                }
                break;
            }
            case Op::Draw:
                ASSERT_NE(frame, nullptr);
                // Each draw gets a colour no earlier draw of the case had, so an older frame's
                // rectangle cannot be taken for a newer one's.
                ++colour;
                graphics::fillRect(frame->pixels, s.rect, colour);
                graphics::fillRect(drawing, s.rect, colour);
                break;
            case Op::End:
                ring.end(s.rect);
                // Ending an empty frame leaves `picture` alone, so the next begin at the old size
                // is still compared with what was shown before.
                if (frame != nullptr && !frame->pixels.isEmpty()) picture = drawing;
                drawing = {};
                frame = nullptr;
                break;
            case Op::Hold:
                ASSERT_NE(ring.newest(), nullptr);
                storage.held.push_back(ring.newest());
                break;
            case Op::Release:
                ASSERT_FALSE(storage.held.empty());
                storage.held.pop_front();
                break;
            case Op::FailMake:
                storage.failNext = true;
                break;
            }
        }
        // Shows that buffers of a former size are let go: the case with a new size makes buffers
        // 0, 1 and 2 but ends with one, although 0 was still held.
        EXPECT_EQ(ring.count(), c.count);
    }
}

} // namespace
