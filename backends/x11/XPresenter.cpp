#include "backends/x11/XPresenter.h"

#include "backends/x11/XImageRuns.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace backends::x11 {

namespace {

constexpr int kHostByteOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
// A put request's own fields, with room to spare.
constexpr std::size_t kRequestHeaderBytes = 64;

bool shmDisabledByEnvironment() {
    const char* value = std::getenv("REGION_DEMO_NO_SHM");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

} // namespace

// A frame's pixels: in a shared-memory image, or (no segment) in the heap.
class Presenter::Buffer final : public toolkit::FrameBuffer {
public:
    std::shared_ptr<ShmSegment> segment;   // kept while an image of this buffer lives in it
    BorrowedImage image;
};

void BorrowedImageDeleter::operator()(XImage* image) const noexcept {
    image->data = nullptr;
    XDestroyImage(image);
}

Presenter::Presenter(Connection& connection, Window window, bool useShm)
    : connection_(connection), window_(window),
      visual_(connection.defaultVisual()), depth_(connection.defaultDepth()), format_(connection, visual_, depth_),
      shmWanted_(useShm && !shmDisabledByEnvironment()) {
    connection_.send([&](Display* display) {
        const long extended = XExtendedMaxRequestSize(display);
        maxRequestBytes_ = static_cast<std::size_t>(extended > 0 ? extended : XMaxRequestSize(display)) * 4;
        XGCValues values{};
        values.graphics_exposures = False;
        gc_ = XCreateGC(display, window_, GCGraphicsExposures, &values);
    });
    if (!shmWanted_) return;
    const bool asked = connection_.send([&](Display* display) {
        // Whether the server has the extension is all there is to know: every version has
        // what is used here, and asking for the version would be one more round trip.
        shmWanted_ = XShmQueryExtension(display) == True;
        completionType_ = XShmGetEventBase(display) + ShmCompletion;
    });
    shmWanted_ = shmWanted_ && asked;
}

Presenter::~Presenter() {
    ring_.clear();
    converted_.reset();
    convertedSegment_.reset();
    segment_.reset();
    connection_.releaseGC(gc_);
}

toolkit::Frame* Presenter::beginFrame(graphics::SizeI size, graphics::DeviceScale scale) {
    const bool reading = serverReading();
    if (!reading && discardFrom_ && segment_ != nullptr && segment_->discardFrom(*discardFrom_)) touchedBytes_ = *discardFrom_;
    if (!reading) discardFrom_.reset();
    // A new size's buffer is made even when it cannot be drawn into yet, so that a size
    // without memory is refused as it comes.
    toolkit::Frame* frame = ring_.begin(size, scale);
    refused_ = frame == nullptr || reading;
    heldForServer_ = reading;
    return refused_ ? nullptr : frame;
}

bool Presenter::frameReadyAfter(const XEvent& event) {
    if (event.type != completionType_ || event.xany.window != window_ || !refused_ || serverReading()) return false;
    refused_ = false;
    heldForServer_ = false;
    return true;
}

void Presenter::endFrame(graphics::RectI damage) {
    if (refused_) return;   // nothing was handed out to be shown
    const toolkit::FrameBuffer* shown = ring_.end(damage);
    if (shown == nullptr) return;
    const graphics::RectI area = damage.intersected(shown->frame.pixels.bounds());
    if (!area.isEmpty()) show(static_cast<const Buffer&>(*shown), area);
}

bool Presenter::busy(const toolkit::FrameBuffer& buffer) const {
    const auto& b = static_cast<const Buffer&>(buffer);
    if (b.segment == nullptr || b.segment.get() != putFrom_ || connection_.isLost()) return false;
    return connection_.lastRequestProcessed() < putSerial_;
}

std::unique_ptr<toolkit::FrameBuffer> Presenter::make(graphics::SizeI size) {
    const bool drawnInShm = shmWanted_ && format_.isArgb();
    std::unique_ptr<Buffer> b = drawnInShm && !connection_.isLost() ? makeShm(size) : nullptr;
    lastInShm_ = b != nullptr;
    if (b == nullptr) {
        // A frame too large for the segment keeps none alive; one converted as it is shown
        // keeps it for the image it is converted into.
        if (drawnInShm) {
            segment_.reset();
            touchedBytes_ = 0;
        }
        b = std::make_unique<Buffer>();
        b->frame.pixels.resize(size.width, size.height);
    }
    return b;
}

std::unique_ptr<Presenter::Buffer> Presenter::makeShm(graphics::SizeI size) {
    if (static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4 > kMaxShmBytes) return nullptr;
    // Xlib works out the layout (row padding, bits per pixel) of an image of this size; its
    // pixels are then placed in the segment, made or grown first if it has no room.
    XShmSegmentInfo layoutOnly{};
    BorrowedImage image;
    connection_.send([&](Display* display) {
        image.reset(XShmCreateImage(display, visual_, depth_, ZPixmap, nullptr, &layoutOnly,
                                    static_cast<unsigned>(size.width), static_cast<unsigned>(size.height)));
    });
    // Drawn into as our ARGB words: only that layout will do.
    if (image == nullptr || image->bits_per_pixel != 32 || image->byte_order != kHostByteOrder ||
        image->bytes_per_line != size.width * 4)
        return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
    ShmSegment* segment = segmentFor(bytes);
    if (segment == nullptr) return nullptr;
    auto b = std::make_unique<Buffer>();
    b->segment = segment_;
    image->obdata = reinterpret_cast<char*>(segment->info());
    image->data = segment->data();
    b->frame.pixels.view(reinterpret_cast<graphics::ARGB*>(image->data), size.width, size.height);
    b->image = std::move(image);
    return b;
}

ShmSegment* Presenter::segmentFor(std::size_t bytes) {
    // Shrunk well below what a larger size touched: those pages go back, the segment stays.
    constexpr std::size_t kKeptBytes = std::size_t{8} << 20;
    // Not while the server may still read them: then once it has, at the next frame begun
    // (the one that waits for that read, among them).
    discardFrom_.reset();
    if (segment_ != nullptr && bytes <= segment_->capacity() && touchedBytes_ > kKeptBytes &&
        bytes < touchedBytes_ / 2) {
        if (serverReading()) discardFrom_ = bytes;
        else if (segment_->discardFrom(bytes)) touchedBytes_ = bytes;
        else segment_.reset();  // made again below at the size it needs now
    }
    if (segment_ == nullptr || segment_->capacity() < bytes) {
        // Double the last room: a drag-resize then makes a few segments at most, whatever
        // sizes it passes. The first is only as large as the frame: segments are made in a
        // window (between shmget and the removal mark) that a kill must not find long.
        // The server handles the old segment's detach after the puts that read it.
        const std::size_t doubled = segment_ != nullptr ? segment_->capacity() * 2 : 0;
        const std::size_t capacity = std::min(kMaxShmBytes, std::max(bytes, doubled));
        segment_.reset();
        touchedBytes_ = 0;
        std::optional<std::string> refusal;
        segment_ = ShmSegment::attach(connection_, capacity, refusal);
        if (segment_ == nullptr) {
            if (refusal) {
                shmWanted_ = false;  // a server that refused once (remote, other IPC namespace) refuses again
                if (!connection_.isLost()) {
                    std::fprintf(stderr, "%s: MIT-SHM attach failed on %s (%s); presenting without shared memory\n",
                                 connection_.program().c_str(), connection_.name().c_str(), refusal->c_str());
                }
            }
            return nullptr;
        }
    }
    touchedBytes_ = std::max(touchedBytes_, bytes);
    return segment_.get();
}

void Presenter::show(const Buffer& buffer, graphics::RectI area) {
    buffer.frame.pixels.settle();
    if (buffer.image != nullptr) {
        putShm(buffer.image.get(), buffer.segment.get(), area);
        return;
    }
    if (shmWanted_ && !format_.isArgb() && putConverted(buffer.frame.pixels, area)) return;
    putPlain(buffer.frame.pixels, area);
    connection_.send([](Display* display) { XFlush(display); });
}

void Presenter::putShm(XImage* image, const ShmSegment* segment, graphics::RectI area) {
    connection_.send([&](Display* display) {
        putSerial_ = NextRequest(display);
        XShmPutImage(display, window_, gc_, image, area.x, area.y, area.x, area.y, static_cast<unsigned>(area.width),
                     static_cast<unsigned>(area.height), True);
        putFrom_ = segment;
        XFlush(display);
    });
}

bool Presenter::putConverted(const graphics::Surface& frame, graphics::RectI area) {
    const graphics::SizeI size = frame.size();
    if (converted_ == nullptr || convertedSize_ != size) {
        converted_.reset();
        convertedSegment_.reset();
        if (static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4 > kMaxShmBytes) {
            segment_.reset();
            touchedBytes_ = 0;
            return false;
        }
        XShmSegmentInfo layoutOnly{};
        BorrowedImage image;
        connection_.send([&](Display* display) {
            image.reset(XShmCreateImage(display, visual_, depth_, ZPixmap, nullptr, &layoutOnly,
                                        static_cast<unsigned>(size.width), static_cast<unsigned>(size.height)));
        });
        if (image == nullptr || image->bytes_per_line <= 0) return false;
        ShmSegment* segment =
            segmentFor(static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height));
        if (segment == nullptr) return false;
        image->obdata = reinterpret_cast<char*>(segment->info());
        image->data = segment->data();
        converted_ = std::move(image);
        convertedSegment_ = segment_;
        convertedSize_ = size;
    }
    // Its put was read before the frame was begun (beginFrame answers not now until then).
    if (connection_.isLost()) return true;
    lastInShm_ = true;
    format_.learn(frame, area);
    convert(frame, area, converted_.get(), {area.x, area.y});
    putShm(converted_.get(), convertedSegment_.get(), area);
    return true;
}

bool Presenter::serverReading() {
    if (putFrom_ == nullptr) return false;
    // The put asked for a completion event, so the answer comes without a round trip of ours;
    // Xlib notes the request number of every event it reads. XCheckIfEvent reads what has
    // arrived (unlike XPending, which reads nothing while events are queued) and takes only
    // our completions, which no loop needs but as the word that a frame can be had.
    struct Wanted { int type; Drawable drawable; };
    Wanted wanted{completionType_, window_};
    const auto isCompletion = [](Display*, XEvent* event, XPointer arg) -> Bool {
        const auto* w = reinterpret_cast<const Wanted*>(arg);
        return event->type == w->type && event->xany.window == w->drawable ? True : False;
    };
    XEvent event{};
    bool taken = false;
    const auto takeCompletion = [&](Display* display) {
        taken = XCheckIfEvent(display, &event, isCompletion, reinterpret_cast<XPointer>(&wanted)) != 0;
    };
    while (connection_.send(takeCompletion) && taken) {
    }
    if (connection_.isLost() || connection_.lastRequestProcessed() >= putSerial_) putFrom_ = nullptr;
    return putFrom_ != nullptr;
}

void Presenter::convert(const graphics::Surface& frame, graphics::RectI area, XImage* image, graphics::PointI to) {
    // Any other layout than ours: slower, but only on displays that are rare today. Runs of one
    // colour are the rule, so a run is converted once.
    for (int y = area.y; y < area.bottom(); ++y) {
        const graphics::ARGB* from = frame.row(y);
        for (int x = area.x; x < area.right();) {
            int end = x + 1;
            while (end < area.right() && from[end] == from[x]) ++end;
            putRun(image, to.x + x - area.x, to.y + y - area.y, end - x, format_.pixel(from[x]));
            x = end;
        }
    }
}

int Presenter::bandRows(int width) const {
    // Rows of `width` pixels of at most 32 bits, each padded to 32 bits, per request.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t room = maxRequestBytes_ > kRequestHeaderBytes ? maxRequestBytes_ - kRequestHeaderBytes : 0;
    return static_cast<int>(std::clamp<std::size_t>(room / std::max<std::size_t>(rowBytes, 1), 1, INT_MAX));
}

void Presenter::putPlain(const graphics::Surface& frame, graphics::RectI area) {
    const int rows = bandRows(area.width);
    const auto makeImage = [&](int width, int height) {
        BorrowedImage image;
        connection_.send([&](Display* display) {
            image.reset(XCreateImage(display, visual_, depth_, ZPixmap, 0, nullptr, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 32, 0));
        });
        if (image != nullptr) {
            // Our pixels are in host order; Xlib swaps them for a server of the other order.
            image->byte_order = kHostByteOrder;
            image->bitmap_bit_order = kHostByteOrder;
        }
        return image;
    };
    BorrowedImage image = makeImage(frame.width(), frame.height());
    if (image == nullptr) return;
    if (format_.isArgb() && image->bits_per_pixel == 32 && image->bytes_per_line == frame.width() * 4) {
        // The frame itself is the image's pixel store: Xlib copies straight from it.
        image->data = reinterpret_cast<char*>(const_cast<graphics::ARGB*>(frame.row(0)));
        for (int y = area.y; y < area.bottom(); y += rows) {
            const int h = std::min(rows, area.bottom() - y);
            const bool sent = connection_.send([&](Display* display) {
                XPutImage(display, window_, gc_, image.get(), area.x, y, area.x, y, static_cast<unsigned>(area.width),
                          static_cast<unsigned>(h));
            });
            if (!sent) break;
        }
        return;
    }
    image = makeImage(area.width, std::min(rows, area.height));
    if (image == nullptr) return;
    format_.learn(frame, area);
    band_.assign(static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height), 0);
    image->data = band_.data();
    for (int y = area.y; y < area.bottom(); y += rows) {
        const int h = std::min(rows, area.bottom() - y);
        convert(frame, {area.x, y, area.width, h}, image.get(), {0, 0});
        const bool sent = connection_.send([&](Display* display) {
            XPutImage(display, window_, gc_, image.get(), 0, 0, area.x, y, static_cast<unsigned>(area.width),
                      static_cast<unsigned>(h));
        });
        if (!sent) break;
    }
    image.reset();
    // A band of a huge frame is large: keep no more than a small one's worth between frames.
    if (band_.capacity() > (std::size_t{1} << 20)) band_ = {};
}


void Presenter::fill(graphics::RectI area, graphics::ARGB colour) {
    if (area.isEmpty()) return;
    const unsigned long pixel = format_.pixel(colour);
    connection_.send([&](Display* display) {
        XSetForeground(display, gc_, pixel);
        XFillRectangle(display, window_, gc_, area.x, area.y, static_cast<unsigned>(area.width),
                       static_cast<unsigned>(area.height));
    });
}

void Presenter::setWindowBackground(graphics::ARGB colour) {
    const unsigned long pixel = format_.pixel(colour);
    connection_.send([&](Display* display) { XSetWindowBackground(display, window_, pixel); });
}

} // namespace backends::x11
