/*
 * Turns ARGB colours into the pixel values a visual expects, by shifting into channel masks on
 * TrueColor and through allocated cells of the default colormap on colour-mapped visuals. The
 * constructor picks the path and, for a colormap, first fills palette_ with fallback colours.
 * After that learn() can hand cells to a frame's commonest colours before pixel() is asked for
 * them one by one. Both end in pixel(), which remembers each answer in known_ and falls back to
 * nearest() once full_ is set or the quota in ownColours_ is used up.
 */
#include "backends/x11/XPixelFormat.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace backends::x11 {

namespace {

// Colours remembered for a colour-mapped visual before the memo starts again.
constexpr std::size_t kMaxRememberedColours = std::size_t{1} << 16;

// An empty mask gives 0 because countr_zero would return the full width of the type, and shifting
// by that is undefined.
int lowBit(unsigned long mask) { return mask == 0 ? 0 : std::countr_zero(mask); }
int bitCount(unsigned long mask) { return std::popcount(mask); }

// Fits an 8-bit value to the mask's width, then moves it into place. For mask 0xF800 (5 bits from
// bit 11), 255 becomes 31 and then 0xF800. The mask's bits must be contiguous.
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

// What any colour falls back to once the colormap is full: a grey ramp and a colour cube.
std::vector<graphics::ARGB> fallbackColours() {
    std::vector<graphics::ARGB> colours;
    // Runs to 256 so that the clamp below ends the ramp on pure white: 0, 16, ... 240, 255, which
    // is 17 greys.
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
    // The masks are enough here, so colormap_ stays None and palette_ empty, which leaves the
    // destructor nothing to free.
    if (visualClass == TrueColor) {
        trueColor_ = true;
        argb_ = visual->red_mask == 0xFF0000 && visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF;
        if (visual->red_mask == 0 || visual->green_mask == 0 || visual->blue_mask == 0) throw unsupported();
        return;
    }
    // A DirectColor colormap may hold anything; the colour-mapped classes get a palette.
    if (visualClass == DirectColor || connection_.isLost()) throw unsupported();
    colormap_ = connection_.defaultColormap();
    unsigned long pixel = 0;
    // Goes on after a refusal, since a full colormap can still share an existing cell that matches
    // a later colour.
    for (const graphics::ARGB c : fallbackColours()) (void)allocate(c, pixel);
    full_ = false;   // a cube that did not fit whole leaves no less room for the colours shown
    // nearest() reads palette_.front(), so a colour-mapped format must not exist without at least
    // one cell.
    if (palette_.empty()) throw unsupported();
}

PixelFormat::~PixelFormat() {
    if (palette_.empty()) return;
    std::vector<unsigned long> pixels;
    // Each pixel is in palette_ once and holds one reference, so a single free per entry balances
    // the allocations.
    for (const Entry& e : palette_) pixels.push_back(e.pixel);
    connection_.send([&](Display* display) {
        XFreeColors(display, colormap_, pixels.data(), static_cast<int>(pixels.size()), 0);
    });
}

bool PixelFormat::allocate(graphics::ARGB c, unsigned long& pixel) {
    XColor colour{};
    // Multiplying by 0x101 spreads 8 bits over X's 16: 0x80 becomes 0x8080 and 0xFF becomes
    // 0xFFFF.
    colour.red = static_cast<unsigned short>(graphics::redOf(c) * 0x101u);
    colour.green = static_cast<unsigned short>(graphics::greenOf(c) * 0x101u);
    colour.blue = static_cast<unsigned short>(graphics::blueOf(c) * 0x101u);
    colour.flags = DoRed | DoGreen | DoBlue;
    bool allocated = false;
    connection_.send([&](Display* display) {
        // On success the server writes back the colour it really gave, so palette_ records what is
        // displayed rather than what was asked for.
        if (XAllocColor(display, colormap_, &colour) == 0) {
            full_ = true;
            return;
        }
        allocated = true;
        pixel = colour.pixel;
        const bool known = std::any_of(palette_.begin(), palette_.end(), [&](const Entry& e) { return e.pixel == pixel; });
        if (known) XFreeColors(display, colormap_, &colour.pixel, 1, 0);  // one reference each
        else palette_.push_back({colour.red >> 8, colour.green >> 8, colour.blue >> 8, colour.pixel});
    });
    return allocated;
}

unsigned long PixelFormat::nearest(graphics::ARGB c) const {
    const int r = static_cast<int>(graphics::redOf(c)), g = static_cast<int>(graphics::greenOf(c)),
              b = static_cast<int>(graphics::blueOf(c));
    long best = std::numeric_limits<long>::max();
    unsigned long chosen = palette_.front().pixel;
    for (const Entry& e : palette_) {
        // The eye weighs green most and blue least.
        const long d = 2L * (e.r - r) * (e.r - r) + 4L * (e.g - g) * (e.g - g) + 3L * (e.b - b) * (e.b - b);
        // The strict comparison keeps the earliest entry on a tie.
        if (d < best) best = d, chosen = e.pixel;
    }
    return chosen;
}

unsigned long PixelFormat::pixel(graphics::ARGB c) {
    if (trueColor_) {
        return channel(graphics::redOf(c), visual_->red_mask) | channel(graphics::greenOf(c), visual_->green_mask) |
               channel(graphics::blueOf(c), visual_->blue_mask);
    }
    // Alpha is forced opaque so that words differing only in alpha share one memo entry; learn()
    // does the same.
    c |= 0xFF000000u;
    if (const auto found = known_.find(c); found != known_.end()) return found->second;
    unsigned long chosen = 0;
    if (full_ || ownColours_ >= kMaxOwnColours || !allocate(c, chosen)) chosen = nearest(c);
    else ++ownColours_;
    // Bounds the memo alone: cells stay in palette_, where nearest() can still find them for a
    // forgotten colour.
    if (known_.size() >= kMaxRememberedColours) known_.clear();
    known_.emplace(c, chosen);
    return chosen;
}

void PixelFormat::learn(const graphics::Surface& frame, graphics::RectI area) {
    if (trueColor_ || full_ || ownColours_ >= kMaxOwnColours) return;
    // Clipping keeps the row reads below inside the frame.
    area = area.intersected(frame.bounds());
    // Runs of one colour are the rule: a run is counted once, by its length.
    std::unordered_map<graphics::ARGB, std::size_t> uses;
    for (int y = area.y; y < area.bottom(); ++y) {
        const graphics::ARGB* row = frame.row(y);
        for (int x = area.x; x < area.right();) {
            const graphics::ARGB c = row[x] | 0xFF000000u;
            int end = x + 1;
            while (end < area.right() && (row[end] | 0xFF000000u) == c) ++end;
            if (!known_.contains(c)) uses[c] += static_cast<std::size_t>(end - x);
            x = end;
        }
    }
    std::vector<std::pair<graphics::ARGB, std::size_t>> byUse(uses.begin(), uses.end());
    std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) {
        // Equal counts are ordered by colour value, so which colours get the last cells does not
        // depend on hash order.
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    for (const auto& [c, n] : byUse) {
        // Colours left over here get their nearest match when pixel() is called for them.
        if (full_ || ownColours_ >= kMaxOwnColours) break;
        (void)pixel(c);
    }
}

} // namespace backends::x11
