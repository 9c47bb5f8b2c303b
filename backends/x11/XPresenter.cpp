#include "backends/x11/XPresenter.h"

#include <X11/Xutil.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace backends::x11 {

namespace {

constexpr int kHostByteOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

bool shmDisabledByEnvironment() {
    const char* value = std::getenv("REGION_DEMO_NO_SHM");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// Bytes of an image of `rows` rows of `bytesPerLine`, or 0 when it would exceed the bound.
std::size_t imageBytes(int bytesPerLine, int rows) {
    if (bytesPerLine <= 0 || rows <= 0) return 0;
    const auto perLine = static_cast<std::size_t>(bytesPerLine);
    const auto count = static_cast<std::size_t>(rows);
    if (perLine > Presenter::kMaxImageBytes / count) return 0;
    return perLine * count;
}

int lowBit(unsigned long mask) { return mask == 0 ? 0 : std::countr_zero(mask); }
int bitCount(unsigned long mask) { return std::popcount(mask); }

unsigned long channel(unsigned value8, unsigned long mask) {
    const int bits = bitCount(mask);
    const unsigned long v = bits >= 8 ? (static_cast<unsigned long>(value8) << (bits - 8))
                                      : (static_cast<unsigned long>(value8) >> (8 - bits));
    return (v << lowBit(mask)) & mask;
}

} // namespace

Presenter::Presenter(Connection& connection, Window window, bool useShm)
    : connection_(connection), window_(window),
      visual_(DefaultVisual(connection.display(), connection.screen())),
      depth_(static_cast<unsigned>(DefaultDepth(connection.display(), connection.screen()))),
      shmWanted_(useShm && !shmDisabledByEnvironment()) {
    XGCValues values{};
    values.graphics_exposures = False;
    gc_ = XCreateGC(connection_.display(), window_, GCGraphicsExposures, &values);
    if (shmWanted_) {
        int major = 0, minor = 0;
        Bool pixmaps = False;
        shmWanted_ = XShmQueryVersion(connection_.display(), &major, &minor, &pixmaps) == True;
    }
}

Presenter::~Presenter() {
    destroyImage();
    connection_.releaseGC(gc_);
}

void Presenter::destroyImage() {
    if (image_ == nullptr) return;
    if (shmAttached_) {
        if (!connection_.isLost()) XShmDetach(connection_.display(), &shm_);
        shmdt(shm_.shmaddr);
        shmAttached_ = false;
        shm_ = {};
    }
    image_->data = nullptr;  // never Xlib's to free: shared memory, a frame, or ownPixels_
    XDestroyImage(image_);
    image_ = nullptr;
    imageSize_ = {};
    ownPixels_.clear();
}

bool Presenter::createShmImage(graphics::SizeI size) {
    Display* display = connection_.display();
    // The image keeps a pointer to shm_ for every later put: it must live in the member.
    shm_ = {};
    XImage* image = XShmCreateImage(display, visual_, depth_, ZPixmap, nullptr, &shm_,
                                    static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
    if (image == nullptr) return false;
    const std::size_t bytes = imageBytes(image->bytes_per_line, image->height);
    shm_.shmid = bytes == 0 ? -1 : shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm_.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    shm_.shmaddr = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    image->data = shm_.shmaddr;
    shm_.readOnly = False;

#ifdef __linux__
    // Linux lets the server attach a segment already marked for removal, so mark it now:
    // then only the instant since shmget() could leave it behind if we died (by SIGKILL).
    shmctl(shm_.shmid, IPC_RMID, nullptr);
#endif
    std::optional<std::string> error;
    {
        ErrorTrap trap(connection_);
        XShmAttach(display, &shm_);
        error = trap.check();
    }
#ifndef __linux__
    // Attached (or refused): either way the segment must vanish with its last user.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
#endif
    if (error) {
        shmdt(shm_.shmaddr);
        shm_ = {};
        image->data = nullptr;
        XDestroyImage(image);
        shmWanted_ = false;  // a server that refused once (remote, other IPC namespace) refuses again
        if (!connection_.isLost()) {
            std::fprintf(stderr, "%s: MIT-SHM attach failed on %s (%s); presenting without shared memory\n",
                         connection_.program().c_str(), connection_.name().c_str(), error->c_str());
        }
        return false;
    }
    image_ = image;
    shmAttached_ = true;
    return true;
}

bool Presenter::createPlainImage(graphics::SizeI size) {
    XImage* image = XCreateImage(connection_.display(), visual_, depth_, ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(size.width), static_cast<unsigned>(size.height), 32, 0);
    if (image == nullptr) return false;
    // Our pixels are in host order; Xlib swaps them for a server of the other order.
    image->byte_order = kHostByteOrder;
    image->bitmap_bit_order = kHostByteOrder;
    image_ = image;
    return true;
}

bool Presenter::ensureImage(graphics::SizeI size) {
    if (image_ != nullptr && imageSize_ == size) return true;
    destroyImage();
    if (size.isEmpty()) return false;
    if (!(shmWanted_ && createShmImage(size)) && !createPlainImage(size)) return false;
    imageSize_ = size;
    direct_ = image_->bits_per_pixel == 32 && image_->byte_order == kHostByteOrder &&
              visual_->red_mask == 0xFF0000 && visual_->green_mask == 0x00FF00 && visual_->blue_mask == 0x0000FF &&
              image_->bytes_per_line == size.width * 4;
    if (!shmAttached_ && !direct_) {
        const std::size_t bytes = imageBytes(image_->bytes_per_line, image_->height);
        if (bytes == 0) {
            destroyImage();
            return false;
        }
        ownPixels_.assign(bytes, 0);
        image_->data = ownPixels_.data();
    }
    return true;
}

void Presenter::copyPixels(const graphics::Surface& frame, graphics::RectI area) {
    if (direct_) {
        const auto rowBytes = static_cast<std::size_t>(area.width) * sizeof(graphics::ARGB);
        const auto perLine = static_cast<std::size_t>(image_->bytes_per_line);
        for (int y = area.y; y < area.bottom(); ++y) {
            char* to = image_->data + static_cast<std::size_t>(y) * perLine +
                       static_cast<std::size_t>(area.x) * sizeof(graphics::ARGB);
            std::memcpy(to, frame.row(y) + area.x, rowBytes);
        }
        return;
    }
    // Any other TrueColor layout: slow, but only on displays that are rare today.
    for (int y = area.y; y < area.bottom(); ++y) {
        const graphics::ARGB* from = frame.row(y);
        for (int x = area.x; x < area.right(); ++x) {
            const graphics::ARGB c = from[x];
            XPutPixel(image_, x, y, channel(graphics::redOf(c), visual_->red_mask) |
                                        channel(graphics::greenOf(c), visual_->green_mask) |
                                        channel(graphics::blueOf(c), visual_->blue_mask));
        }
    }
}

void Presenter::present(const graphics::Surface& frame, graphics::RectI changed) {
    if (connection_.isLost()) return;
    const graphics::RectI area = changed.intersected(frame.bounds());
    if (area.isEmpty() || !ensureImage(frame.size())) return;
    Display* display = connection_.display();
    const auto w = static_cast<unsigned>(area.width), h = static_cast<unsigned>(area.height);
    if (shmAttached_) {
        copyPixels(frame, area);
        XShmPutImage(display, window_, gc_, image_, area.x, area.y, area.x, area.y, w, h, False);
    } else if (direct_) {
        // The frame itself is the image's pixel store: Xlib copies straight from it.
        image_->data = reinterpret_cast<char*>(const_cast<graphics::ARGB*>(frame.row(0)));
        XPutImage(display, window_, gc_, image_, area.x, area.y, area.x, area.y, w, h);
        image_->data = nullptr;
    } else {
        copyPixels(frame, area);
        XPutImage(display, window_, gc_, image_, area.x, area.y, area.x, area.y, w, h);
    }
    XFlush(display);
}

} // namespace backends::x11
