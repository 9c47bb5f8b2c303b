#include "backends/x11/XPresenter.h"

#include "graphics/Color.h"

#include <X11/Xutil.h>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace backends::x11 {

namespace {

constexpr int kHostByteOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
// A put request's own fields, with room to spare.
constexpr std::size_t kRequestHeaderBytes = 64;
// Colours remembered for a colour-mapped visual before the memo starts again.
constexpr std::size_t kMaxRememberedColours = std::size_t{1} << 16;

bool shmDisabledByEnvironment() {
    const char* value = std::getenv("REGION_DEMO_NO_SHM");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

int lowBit(unsigned long mask) { return mask == 0 ? 0 : std::countr_zero(mask); }
int bitCount(unsigned long mask) { return std::popcount(mask); }

unsigned long channel(unsigned value8, unsigned long mask) {
    const int bits = bitCount(mask);
    const unsigned long v = bits >= 8 ? (static_cast<unsigned long>(value8) << (bits - 8))
                                      : (static_cast<unsigned long>(value8) >> (8 - bits));
    return (v << lowBit(mask)) & mask;
}

const char* className(int visualClass) {
    switch (visualClass) {
    case StaticGray: return "StaticGray";
    case GrayScale: return "GrayScale";
    case StaticColor: return "StaticColor";
    case PseudoColor: return "PseudoColor";
    case TrueColor: return "TrueColor";
    case DirectColor: return "DirectColor";
    default: return "unknown";
    }
}

// What the program draws (the scene, the form, the text's anti-aliasing, the error box), then
// a grey ramp and a colour cube for whatever else comes.
std::vector<graphics::ARGB> paletteColours() {
    std::vector<graphics::ARGB> colours = {0xFFFFFFFF, 0xFF000000, 0xFFADD8E6, 0xFF008000, 0xFFF0F0F0,
                                           0xFFE1E1E1, 0xFFCCE4F7, 0xFFADADAD, 0xFF005499};
    for (unsigned level = 0; level <= 256; level += 16) {
        const unsigned v = std::min(level, 255u);
        colours.push_back(0xFF000000u | (v << 16) | (v << 8) | v);
    }
    constexpr unsigned kSteps[] = {0, 64, 128, 191, 255};
    for (unsigned r : kSteps) {
        for (unsigned g : kSteps) {
            for (unsigned b : kSteps) colours.push_back(0xFF000000u | (r << 16) | (g << 8) | b);
        }
    }
    return colours;
}

} // namespace

PixelFormat::PixelFormat(Connection& connection, Visual* visual, unsigned depth)
    : connection_(connection), visual_(visual) {
    const int visualClass = visual->c_class;
    const auto unsupported = [&] {
        return std::runtime_error(connection_.program() + ": the display " + connection_.name() + " has a " +
                                  className(visualClass) + " visual of depth " + std::to_string(depth) +
                                  ", which this program cannot show; use a TrueColor display");
    };
    if (visualClass == TrueColor) {
        trueColor_ = true;
        argb_ = visual->red_mask == 0xFF0000 && visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF;
        if (visual->red_mask == 0 || visual->green_mask == 0 || visual->blue_mask == 0) throw unsupported();
        return;
    }
    // A DirectColor colormap may hold anything; the colour-mapped classes get a palette.
    if (visualClass == DirectColor || connection_.isLost()) throw unsupported();
    Display* display = connection_.display();
    colormap_ = DefaultColormap(display, connection_.screen());
    for (const graphics::ARGB c : paletteColours()) {
        XColor colour{};
        colour.red = static_cast<unsigned short>(graphics::redOf(c) * 0x101u);
        colour.green = static_cast<unsigned short>(graphics::greenOf(c) * 0x101u);
        colour.blue = static_cast<unsigned short>(graphics::blueOf(c) * 0x101u);
        colour.flags = DoRed | DoGreen | DoBlue;
        if (XAllocColor(display, colormap_, &colour) == 0) continue;
        const bool known = std::any_of(palette_.begin(), palette_.end(),
                                       [&](const Entry& e) { return e.pixel == colour.pixel; });
        if (known) {
            XFreeColors(display, colormap_, &colour.pixel, 1, 0);  // one reference each
            continue;
        }
        palette_.push_back({colour.red >> 8, colour.green >> 8, colour.blue >> 8, colour.pixel});
    }
    if (palette_.empty()) throw unsupported();
}

PixelFormat::~PixelFormat() {
    if (palette_.empty() || connection_.isLost()) return;
    std::vector<unsigned long> pixels;
    for (const Entry& e : palette_) pixels.push_back(e.pixel);
    XFreeColors(connection_.display(), colormap_, pixels.data(), static_cast<int>(pixels.size()), 0);
}

unsigned long PixelFormat::pixel(graphics::ARGB c) {
    if (trueColor_) {
        return channel(graphics::redOf(c), visual_->red_mask) | channel(graphics::greenOf(c), visual_->green_mask) |
               channel(graphics::blueOf(c), visual_->blue_mask);
    }
    c |= 0xFF000000u;
    if (const auto found = nearest_.find(c); found != nearest_.end()) return found->second;
    const int r = static_cast<int>(graphics::redOf(c)), g = static_cast<int>(graphics::greenOf(c)),
              b = static_cast<int>(graphics::blueOf(c));
    long best = std::numeric_limits<long>::max();
    unsigned long chosen = palette_.front().pixel;
    for (const Entry& e : palette_) {
        // The eye weighs green most and blue least.
        const long d = 2L * (e.r - r) * (e.r - r) + 4L * (e.g - g) * (e.g - g) + 3L * (e.b - b) * (e.b - b);
        if (d < best) best = d, chosen = e.pixel;
    }
    if (nearest_.size() >= kMaxRememberedColours) nearest_.clear();
    nearest_.emplace(c, chosen);
    return chosen;
}

Presenter::Presenter(Connection& connection, Window window, bool useShm)
    : connection_(connection), window_(window),
      visual_(DefaultVisual(connection.display(), connection.screen())),
      depth_(static_cast<unsigned>(DefaultDepth(connection.display(), connection.screen()))),
      format_(connection, visual_, depth_), shmWanted_(useShm && !shmDisabledByEnvironment()) {
    Display* display = connection_.display();
    const long extended = XExtendedMaxRequestSize(display);
    maxRequestBytes_ = static_cast<std::size_t>(extended > 0 ? extended : XMaxRequestSize(display)) * 4;
    XGCValues values{};
    values.graphics_exposures = False;
    gc_ = XCreateGC(display, window_, GCGraphicsExposures, &values);
    if (shmWanted_ && !connection_.isLost()) {
        int major = 0, minor = 0;
        Bool pixmaps = False;
        shmWanted_ = XShmQueryVersion(display, &major, &minor, &pixmaps) == True;
        completionType_ = XShmGetEventBase(display) + ShmCompletion;
    }
}

void BorrowedImageDeleter::operator()(XImage* image) const noexcept {
    image->data = nullptr;
    XDestroyImage(image);
}

std::unique_ptr<ShmSegment> ShmSegment::attach(Connection& connection, std::size_t bytes,
                                               std::optional<std::string>& refusal) {
    refusal.reset();
    if (bytes == 0 || connection.isLost()) return nullptr;
    std::unique_ptr<ShmSegment> segment(new ShmSegment(connection, bytes));
    XShmSegmentInfo& info = segment->info_;
    info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info.shmid < 0) return nullptr;
    void* address = shmat(info.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(info.shmid, IPC_RMID, nullptr);
        info.shmid = -1;
        return nullptr;
    }
    info.shmaddr = static_cast<char*>(address);
    info.readOnly = False;
#ifdef __linux__
    // Linux lets the server attach a segment already marked for removal, so mark it now:
    // then only the instant since shmget() could leave it behind if we died (by SIGKILL).
    shmctl(info.shmid, IPC_RMID, nullptr);
#endif
    {
        ErrorTrap trap(connection);
        XShmAttach(connection.display(), &info);
        refusal = trap.check();
    }
#ifndef __linux__
    // Attached (or refused): either way the segment must vanish with its last user.
    shmctl(info.shmid, IPC_RMID, nullptr);
#endif
    if (refusal || connection.isLost()) return nullptr;
    segment->attached_ = true;
    return segment;
}

ShmSegment::~ShmSegment() {
    // The server handles the detach after every put before it, so nothing it still reads goes.
    if (attached_ && !connection_.isLost()) XShmDetach(connection_.display(), &info_);
    if (info_.shmaddr != nullptr) shmdt(info_.shmaddr);
}

bool ShmSegment::discardFrom(std::size_t from) {
#ifdef MADV_REMOVE
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t start = (from + page - 1) / page * page;
    if (start >= capacity_) return true;
    return madvise(info_.shmaddr + start, capacity_ - start, MADV_REMOVE) == 0;
#else
    (void)from;
    return false;
#endif
}

Presenter::~Presenter() {
    releaseShm();
    connection_.releaseGC(gc_);
}

void Presenter::releaseShm() {
    drawn_.view(nullptr, 0, 0);
    image_.reset();
    imageSize_ = {};
    segment_.reset();
    touchedBytes_ = 0;
    putPending_ = false;
}

void Presenter::awaitServerRead() {
    if (!putPending_) return;
    putPending_ = false;
    Display* display = connection_.display();
    // The put asked for a completion event, so the answer comes without a round trip of ours;
    // Xlib notes the request number of every event it reads. XCheckIfEvent reads what has
    // arrived (unlike XPending, which reads nothing while events are queued) and takes only
    // our completions, which no loop needs.
    struct Wanted { int type; Drawable drawable; };
    Wanted wanted{completionType_, window_};
    const auto isCompletion = [](Display*, XEvent* event, XPointer arg) -> Bool {
        const auto* w = reinterpret_cast<const Wanted*>(arg);
        return event->type == w->type && event->xany.window == w->drawable ? True : False;
    };
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    XEvent event{};
    while (!connection_.isLost() && LastKnownRequestProcessed(display) < putSerial_) {
        while (!connection_.isLost() && XCheckIfEvent(display, &event, isCompletion, reinterpret_cast<XPointer>(&wanted))) {
        }
        if (connection_.isLost() || LastKnownRequestProcessed(display) >= putSerial_) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;  // a server this slow tears a frame rather than hang us
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left));
    }
}

bool Presenter::ensureShmImage(graphics::SizeI size) {
    if (image_ != nullptr && imageSize_ == size) return true;
    drawn_.view(nullptr, 0, 0);
    image_.reset();
    imageSize_ = {};
    if (size.isEmpty() || connection_.isLost()) return false;
    if (static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4 > kMaxShmBytes) {
        releaseShm();  // a frame too large for a segment keeps none alive
        return false;
    }
    Display* display = connection_.display();
    // Xlib works out the layout (row padding, bits per pixel) of an image of this size; its
    // pixels are then placed in the segment, made or grown first if it has no room.
    XShmSegmentInfo* info = segment_ != nullptr ? segment_->info() : nullptr;
    XShmSegmentInfo layoutOnly{};
    BorrowedImage image(XShmCreateImage(display, visual_, depth_, ZPixmap, nullptr, info != nullptr ? info : &layoutOnly,
                                        static_cast<unsigned>(size.width), static_cast<unsigned>(size.height)));
    if (image == nullptr || image->bytes_per_line <= 0) return false;
    const auto perLine = static_cast<std::size_t>(image->bytes_per_line);
    const std::size_t bytes = perLine * static_cast<std::size_t>(image->height);
    if (bytes > kMaxShmBytes) {
        releaseShm();
        return false;
    }
    // Shrunk well below what a larger size touched: those pages go back, the segment stays.
    constexpr std::size_t kKeptBytes = std::size_t{8} << 20;
    if (segment_ != nullptr && bytes <= segment_->capacity() && touchedBytes_ > kKeptBytes &&
        bytes < touchedBytes_ / 2) {
        awaitServerRead();
        if (segment_->discardFrom(bytes)) touchedBytes_ = bytes;
        else releaseShm();  // remade below at the size it needs now
    }
    if (segment_ == nullptr || segment_->capacity() < bytes) {
        // Double the last room: a drag-resize then makes a few segments at most, whatever
        // sizes it passes. The first is only as large as the frame: segments are made in a
        // window (between shmget and the removal mark) that a kill must not find long.
        const std::size_t doubled = segment_ != nullptr ? segment_->capacity() * 2 : 0;
        const std::size_t capacity = std::min(kMaxShmBytes, std::max(bytes, doubled));
        // The server handles the old segment's detach after the puts that read it.
        releaseShm();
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
            return false;
        }
    }
    image->obdata = reinterpret_cast<char*>(segment_->info());
    image->data = segment_->data();
    image_ = std::move(image);
    imageSize_ = size;
    touchedBytes_ = std::max(touchedBytes_, bytes);
    return true;
}

void Presenter::convert(const graphics::Surface& frame, graphics::RectI area, XImage* image, graphics::PointI to) {
    if (format_.isArgb() && image->bits_per_pixel == 32 && image->byte_order == kHostByteOrder) {
        const auto rowBytes = static_cast<std::size_t>(area.width) * sizeof(graphics::ARGB);
        const auto perLine = static_cast<std::size_t>(image->bytes_per_line);
        for (int y = area.y; y < area.bottom(); ++y) {
            char* into = image->data + static_cast<std::size_t>(to.y + y - area.y) * perLine +
                         static_cast<std::size_t>(to.x) * sizeof(graphics::ARGB);
            std::memcpy(into, frame.row(y) + area.x, rowBytes);
        }
        return;
    }
    // Any other layout: slow, but only on displays that are rare today. Runs of one colour
    // are the rule, so the last conversion is kept.
    graphics::ARGB last = 0;
    unsigned long lastPixel = format_.pixel(last);
    for (int y = area.y; y < area.bottom(); ++y) {
        const graphics::ARGB* from = frame.row(y);
        for (int x = area.x; x < area.right(); ++x) {
            if (from[x] != last) last = from[x], lastPixel = format_.pixel(last);
            XPutPixel(image, to.x + x - area.x, to.y + y - area.y, lastPixel);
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
    Display* display = connection_.display();
    const int rows = bandRows(area.width);
    const auto makeImage = [&](int width, int height) {
        BorrowedImage image(XCreateImage(display, visual_, depth_, ZPixmap, 0, nullptr, static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), 32, 0));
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
        for (int y = area.y; y < area.bottom() && !connection_.isLost(); y += rows) {
            const int h = std::min(rows, area.bottom() - y);
            XPutImage(display, window_, gc_, image.get(), area.x, y, area.x, y, static_cast<unsigned>(area.width),
                      static_cast<unsigned>(h));
        }
        return;
    }
    image = makeImage(area.width, std::min(rows, area.height));
    if (image == nullptr) return;
    band_.assign(static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height), 0);
    image->data = band_.data();
    for (int y = area.y; y < area.bottom() && !connection_.isLost(); y += rows) {
        const int h = std::min(rows, area.bottom() - y);
        convert(frame, {area.x, y, area.width, h}, image.get(), {0, 0});
        XPutImage(display, window_, gc_, image.get(), 0, 0, area.x, y, static_cast<unsigned>(area.width),
                  static_cast<unsigned>(h));
    }
    image.reset();
    // A band of a huge frame is large: keep no more than a small one's worth between frames.
    if (band_.capacity() > (std::size_t{1} << 20)) band_ = {};
}

void Presenter::putShm(graphics::RectI area) {
    Display* display = connection_.display();
    putSerial_ = NextRequest(display);
    XShmPutImage(display, window_, gc_, image_.get(), area.x, area.y, area.x, area.y, static_cast<unsigned>(area.width),
                 static_cast<unsigned>(area.height), True);
    putPending_ = true;
    XFlush(display);
}

void Presenter::present(const graphics::Surface& frame, graphics::RectI changed) {
    if (connection_.isLost()) return;
    const graphics::RectI area = changed.intersected(frame.bounds());
    if (area.isEmpty()) return;
    if (shmWanted_ && ensureShmImage(frame.size())) {
        awaitServerRead();
        if (connection_.isLost()) return;
        drawn_.view(nullptr, 0, 0);  // what was drawn there is overwritten now
        convert(frame, area, image_.get(), {area.x, area.y});
        putShm(area);
        return;
    }
    releaseShm();  // a frame too large for the segment keeps none alive
    // The attach may have been what found the server gone.
    if (connection_.isLost()) return;
    putPlain(frame, area);
    if (!connection_.isLost()) XFlush(connection_.display());
}

graphics::Surface* Presenter::beginFrame(graphics::SizeI size) {
    if (!shmWanted_ || !format_.isArgb() || connection_.isLost()) return nullptr;
    if (!ensureShmImage(size)) return nullptr;
    if (image_->bits_per_pixel != 32 || image_->byte_order != kHostByteOrder ||
        image_->bytes_per_line != size.width * 4)
        return nullptr;
    awaitServerRead();
    if (connection_.isLost()) return nullptr;
    if (drawn_.size() != size || drawn_.isEmpty())
        drawn_.view(reinterpret_cast<graphics::ARGB*>(image_->data), size.width, size.height);
    return &drawn_;
}

void Presenter::endFrame(graphics::RectI changed) {
    if (connection_.isLost() || image_ == nullptr || drawn_.isEmpty()) return;
    drawn_.settle();
    const graphics::RectI area = changed.intersected(drawn_.bounds());
    if (area.isEmpty()) return;
    putShm(area);
}

void Presenter::fill(graphics::RectI area, graphics::ARGB colour) {
    if (connection_.isLost() || area.isEmpty()) return;
    Display* display = connection_.display();
    XSetForeground(display, gc_, format_.pixel(colour));
    XFillRectangle(display, window_, gc_, area.x, area.y, static_cast<unsigned>(area.width),
                   static_cast<unsigned>(area.height));
}

void Presenter::setWindowBackground(graphics::ARGB colour) {
    if (connection_.isLost()) return;
    XSetWindowBackground(connection_.display(), window_, format_.pixel(colour));
}

} // namespace backends::x11
