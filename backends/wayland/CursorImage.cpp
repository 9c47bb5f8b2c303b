/*
 * Finds a cursor by name in the installed themes and decodes the image whose nominal size is
 * nearest the one asked for. loadCursor joins the two halves: findCursorFile walks theme
 * directories through ThemeSearch, and each candidate's descriptor goes to readCursorFile, whose
 * failure sends the search on to the next candidate. The decoder knows the file only through a
 * read callback and a size, so the same code serves descriptors and memory. Counts and offsets
 * from the file are held against that size before memory is set aside or bytes are fetched.
 * cursorSearchPath supplies the directories, and inheritedThemes the parents to descend into.
 */
#include "backends/wayland/CursorImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace backends::wayland {

namespace {

constexpr std::uint32_t kFileMagic = 0x72756358;   // "Xcur", little-endian
constexpr std::uint32_t kFileHeaderBytes = 16;
constexpr std::uint32_t kTocEntryBytes = 12;
constexpr std::uint32_t kMaxTocEntries = 0x10000;
constexpr std::uint32_t kImageType = 0xfffd0002;
constexpr std::uint32_t kImageHeaderBytes = 36;
constexpr std::uint32_t kMaxSide = 0x7fff;
// A longer index.theme is cut at this length, not refused, so an Inherits line beyond it goes
// unseen.
constexpr std::size_t kMaxIndexThemeBytes = 64 * 1024;
constexpr int kMaxThemesVisited = 64;

// Built from single bytes, so the result depends neither on the host's byte order nor on the
// alignment of p; the caller guarantees four readable bytes.
std::uint32_t card32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Subtracts instead of adding, since offset + n could wrap. With fileSize 100 and offset 90, n may
// be at most 10; an offset of exactly 100 fits only n = 0.
bool fitsInside(std::uint64_t fileSize, std::uint64_t offset, std::uint64_t n) {
    return offset <= fileSize && n <= fileSize - offset;
}

// Reads `n` bytes at `offset` that must lie inside the file.
bool readInside(const CursorFileReader& read, std::uint64_t fileSize, std::uint64_t offset, void* to, std::size_t n) {
    return fitsInside(fileSize, offset, n) && read(offset, to, n);
}

// Owns the descriptor for one scope and accepts -1 for a failed open. Copying is barred because
// two owners would close the same number twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// A regular file opened for reading: O_NONBLOCK so that a FIFO put where a theme file should
// be cannot hold the open, and no terminal becomes ours. -1 for anything else.
int openRegular(const std::string& path, std::uint64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    // The check is made on the open descriptor, not the path, so it describes the very file that
    // will be read even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return -1;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

// Loops because pread may return fewer bytes than asked. The descriptor's own position is neither
// used nor moved, so reads may come in any order.
bool preadAll(int fd, std::uint64_t offset, void* to, std::size_t n) {
    auto* at = static_cast<std::uint8_t*>(to);
    while (n > 0) {
        const ssize_t got = ::pread(fd, at, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;   // an error, or the file shrank under us
        at += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Any failure gives an empty text, which inheritedThemes turns into no parents, the same as a
// theme without an index.
std::string readIndexTheme(const std::string& path) {
    std::uint64_t size = 0;
    const Fd file(openRegular(path, size));
    if (file.fd < 0) return {};
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxIndexThemeBytes)), '\0');
    if (!preadAll(file.fd, 0, text.data(), text.size())) return {};
    return text;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A name becomes a single path component, so it may not climb or descend. A NUL is refused because
// c_str() would end the path there and open a different file.
bool isThemeName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// One search, whose seen themes and visit count last across calls to scan. It keeps references to
// the path and the callback, so both must outlive it.
class ThemeSearch {
public:
    ThemeSearch(const std::vector<std::string>& path, std::span<const std::string_view> names,
                const std::function<bool(int, std::uint64_t)>& read)
        : path_(path), names_(names), read_(read) {}

    bool scan(std::string_view theme, int depth) {
        if (depth > kMaxThemeDepth || !isThemeName(theme) || visited_ >= kMaxThemesVisited) return false;
        if (std::find(seen_.begin(), seen_.end(), theme) != seen_.end()) return false;
        // Marked before its parents are scanned, so a cycle ends: if A inherits B and B inherits
        // A, the second visit to A returns false.
        seen_.emplace_back(theme);
        ++visited_;
        // Directories are the outer loop: with names {a, b}, a file b in the first directory is
        // tried before a file a in the second.
        for (const std::string& dir : path_) {
            const std::string cursors = dir + '/' + std::string(theme) + "/cursors/";
            for (std::string_view name : names_) {
                if (!isThemeName(name)) continue;
                std::uint64_t size = 0;
                const Fd file(openRegular(cursors + std::string(name), size));
                // A file that is missing, too large or turned down by the callback only moves the
                // search on. The descriptor closes at the end of this pass, so the callback must
                // not keep it.
                if (file.fd >= 0 && size <= kMaxCursorFileBytes && read_(file.fd, size)) return true;
            }
        }
        for (const std::string& dir : path_) {
            const std::vector<std::string> parents = inheritedThemes(readIndexTheme(dir + '/' + std::string(theme) + "/index.theme"));
            if (parents.empty()) continue;
            for (const std::string& parent : parents)
                if (scan(parent, depth + 1)) return true;
            // The first directory whose index names parents decides; later ones are not consulted
            // even if none of those parents had the cursor.
            break;
        }
        return false;
    }

private:
    const std::vector<std::string>& path_;
    std::span<const std::string_view> names_;
    const std::function<bool(int, std::uint64_t)>& read_;
    std::vector<std::string> seen_;
    int visited_ = 0;
};

} // namespace

std::optional<CursorImage> readCursorFile(std::uint64_t fileSize, const CursorFileReader& read, int size) {
    if (fileSize > kMaxCursorFileBytes) return std::nullopt;
    std::uint8_t header[kFileHeaderBytes];
    if (!readInside(read, fileSize, 0, header, sizeof header) || card32(header) != kFileMagic) return std::nullopt;
    // The table starts where the header says it ends, which may be beyond the 16 bytes read here.
    const std::uint32_t headerBytes = card32(header + 4);
    const std::uint32_t entries = card32(header + 12);
    if (headerBytes < kFileHeaderBytes || entries == 0 || entries > kMaxTocEntries) return std::nullopt;
    // Every count is held to the file before anything is made for it: a few bytes that claim
    // the largest table or image must cost no more than they are.
    const std::size_t tocBytes = static_cast<std::size_t>(entries) * kTocEntryBytes;
    if (!fitsInside(fileSize, headerBytes, tocBytes)) return std::nullopt;
    std::vector<std::uint8_t> toc(tocBytes);
    if (!readInside(read, fileSize, headerBytes, toc.data(), toc.size())) return std::nullopt;

    // The nominal size nearest the one asked for; of equals, the first in the table.
    const std::uint8_t* best = nullptr;
    std::int64_t bestDistance = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = toc.data() + static_cast<std::size_t>(i) * kTocEntryBytes;
        if (card32(entry) != kImageType) continue;
        // Signed 64-bit, because an unsigned difference would wrap for sizes below the one asked.
        // Asked for 30 among 24, 32 and 48, the distances are 6, 2 and 18, so 32 wins; asked for
        // 28, 24 and 32 tie at 4 and the earlier entry stays.
        const std::int64_t distance = std::llabs(static_cast<std::int64_t>(card32(entry + 4)) - size);
        if (best == nullptr || distance < bestDistance) {
            best = entry;
            bestDistance = distance;
        }
    }
    if (best == nullptr) return std::nullopt;

    // Widened to 64 bits so that position + chunkBytes below cannot wrap.
    const std::uint64_t position = card32(best + 8);
    std::uint8_t chunk[kImageHeaderBytes];
    if (!readInside(read, fileSize, position, chunk, sizeof chunk)) return std::nullopt;
    const std::uint32_t chunkBytes = card32(chunk);
    const std::uint32_t width = card32(chunk + 16), height = card32(chunk + 20);
    const std::uint32_t hotX = card32(chunk + 24), hotY = card32(chunk + 28);
    // The chunk must repeat the type and nominal size of its table entry; otherwise the entry
    // points at something else.
    if (chunkBytes < kImageHeaderBytes || card32(chunk + 4) != kImageType || card32(chunk + 8) != card32(best + 4))
        return std::nullopt;
    // Zero sides are refused here, which also keeps width - 1 and height - 1 below from wrapping.
    // Both limits are needed: 32767 by 200 passes the side limit but, at 6553400 pixels, exceeds
    // the 4194304 allowed.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        static_cast<std::int64_t>(width) * height > kMaxCursorPixels || hotX > width || hotY > height)
        return std::nullopt;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    // Checked before the pixel vector is sized, at four bytes a pixel.
    if (!fitsInside(fileSize, position + chunkBytes, count * 4)) return std::nullopt;

    CursorImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    // A hotspot on the far edge, which some themes' files have, is held to the image.
    image.hotX = static_cast<int>(std::min(hotX, width - 1));
    image.hotY = static_cast<int>(std::min(hotY, height - 1));
    image.pixels.resize(count);
    if (!readInside(read, fileSize, position + chunkBytes, image.pixels.data(), count * 4)) return std::nullopt;
    // Each pixel is put in host order where it was read, which needs no second copy.
    for (std::uint32_t& pixel : image.pixels) {
        std::uint8_t bytes[4];
        std::memcpy(bytes, &pixel, sizeof bytes);
        pixel = card32(bytes);
    }
    return image;
}

std::optional<CursorImage> readCursorFile(std::span<const std::uint8_t> file, int size) {
    // Needs no bounds check of its own: readCursorFile calls it only through readInside, which has
    // already held the range to file.size().
    return readCursorFile(file.size(), [&](std::uint64_t offset, void* to, std::size_t n) {
        std::memcpy(to, file.data() + offset, n);
        return true;
    }, size);
}

std::vector<std::string> cursorSearchPath(const char* xcursorPath, const char* home, const char* dataHome) {
    std::vector<std::string> dirs;
    const auto add = [&](std::string_view dir) {
        if (dir.empty()) return;
        std::string full;
        if (dir.front() == '~') {
            if (home == nullptr || *home == '\0') return;
            full = std::string(home) + std::string(dir.substr(1));
        } else {
            full = dir;
        }
        // A repeated directory keeps its first place, so it is not searched twice.
        if (std::find(dirs.begin(), dirs.end(), full) == dirs.end()) dirs.push_back(std::move(full));
    };
    // A non-empty xcursorPath replaces the default directories entirely. Empty parts are dropped:
    // "/a::/b" gives /a and /b.
    if (xcursorPath != nullptr && *xcursorPath != '\0') {
        std::string_view rest = xcursorPath;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            add(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
        return dirs;
    }
    // XDG_DATA_HOME counts only as an absolute path, as the base directory rules say.
    if (dataHome != nullptr && *dataHome == '/') add(std::string(dataHome) + "/icons");
    else add("~/.local/share/icons");
    for (const char* dir : {"~/.icons", "/usr/share/icons", "/usr/share/pixmaps"}) add(dir);
    return dirs;
}

// Section headings are not looked at; the first line that has the key followed by '=' is used.
// "Inherits = A, B;A" gives A and B.
std::vector<std::string> inheritedThemes(std::string_view text) {
    std::vector<std::string> themes;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.substr(0, 8) != "Inherits") continue;
        line = trimmed(line.substr(8));
        // Also rejects longer keys that merely begin with the same letters: "InheritsX=A" leaves
        // "X=A", which does not start with '='.
        if (line.empty() || line.front() != '=') continue;
        line.remove_prefix(1);
        while (!line.empty()) {
            const std::size_t sep = line.find_first_of(",;:");
            const std::string_view name = trimmed(line.substr(0, sep));
            if (isThemeName(name) && std::find(themes.begin(), themes.end(), name) == themes.end()) themes.emplace_back(name);
            line = sep == std::string_view::npos ? std::string_view{} : line.substr(sep + 1);
        }
        // Later Inherits lines are ignored, even when this one gave no usable name.
        break;
    }
    return themes;
}

bool findCursorFile(const std::vector<std::string>& path, const char* theme, std::span<const std::string_view> names,
                    const std::function<bool(int fd, std::uint64_t size)>& read) {
    // Both scans share one search, so a "default" already reached through inheritance is not
    // looked in again, and the limit on visited themes covers the two together.
    ThemeSearch search(path, names, read);
    if (theme != nullptr && *theme != '\0' && search.scan(theme, 0)) return true;
    return search.scan("default", 0);
}

std::optional<CursorImage> loadCursor(const std::vector<std::string>& path, const char* theme,
                                      std::span<const std::string_view> names, int size) {
    std::optional<CursorImage> image;
    findCursorFile(path, theme, names, [&](int fd, std::uint64_t fileSize) {
        image = readCursorFile(fileSize, [fd](std::uint64_t offset, void* to, std::size_t n) { return preadAll(fd, offset, to, n); }, size);
        // Answering false for a file that does not decode keeps the search going, so a broken file
        // in one theme does not hide a good one further on.
        return image.has_value();
    });
    return image;
}

} // namespace backends::wayland
