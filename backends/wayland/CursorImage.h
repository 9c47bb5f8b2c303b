#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace backends::wayland {

// One cursor image: premultiplied ARGB pixels, rows top to bottom, and the hotspot, within
// the image.
struct CursorImage {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<std::uint32_t> pixels;
};

// What the reader takes from a cursor file, whoever wrote it: a file larger than
// kMaxCursorFileBytes is refused unread, and an image larger than kMaxCursorPixels (or a side
// beyond the format's 0x7fff) is no image.
inline constexpr std::uint64_t kMaxCursorFileBytes = 64u << 20;
inline constexpr std::int64_t kMaxCursorPixels = 2048 * 2048;

// Reads `bytes` at `offset` of a file into `to`: false when it cannot (past the end, an error).
using CursorFileReader = std::function<bool(std::uint64_t offset, void* to, std::size_t bytes)>;

// The image of an Xcursor file (header, table of contents, image chunks) whose nominal size is
// nearest `size`, the first of the table's of that size where several are (an animation's
// first frame); nullopt when the file holds none, or is no such file, or is broken: a count,
// offset or size that does not fit the file `fileSize` bytes long, or a chunk whose header
// disagrees with the table. Reads the header, the table and the one image, nothing more.
[[nodiscard]] std::optional<CursorImage> readCursorFile(std::uint64_t fileSize, const CursorFileReader& read, int size);
[[nodiscard]] std::optional<CursorImage> readCursorFile(std::span<const std::uint8_t> file, int size);

// Where cursor themes are looked for, in order: the directories of XCURSOR_PATH (`xcursorPath`,
// colon-separated), else $XDG_DATA_HOME/icons (`dataHome`, else ~/.local/share/icons), ~/.icons,
// /usr/share/icons and /usr/share/pixmaps. A leading ~ is `home`; with no home, such a
// directory is left out.
[[nodiscard]] std::vector<std::string> cursorSearchPath(const char* xcursorPath, const char* home, const char* dataHome);

// The themes an index.theme's text names in its Inherits key, in order: separated by commas,
// semicolons or colons, without the blanks around them; a name that could leave the
// directory of themes (a slash, "." or "..") is left out.
[[nodiscard]] std::vector<std::string> inheritedThemes(std::string_view indexTheme);

// The cursor of the first of `names` the theme `theme` (null or empty: "default") has, as
// libXcursor looks for one: in each directory of `path`, `<dir>/<theme>/cursors/<name>`; else
// the same in the themes its first index.theme with an Inherits key names, depth first (a
// theme seen already, or deeper than kMaxThemeDepth, is not looked in again); and after all of
// those, the "default" theme the same way. Of the files found, in that order, the first that
// `read` reads: it gets the file's descriptor and size, and the search ends once it answers
// true. Files are opened read-only, followed through links, and must be regular files of at
// most kMaxCursorFileBytes.
inline constexpr int kMaxThemeDepth = 16;
bool findCursorFile(const std::vector<std::string>& path, const char* theme, std::span<const std::string_view> names,
                    const std::function<bool(int fd, std::uint64_t size)>& read);

// The first of `names` that the theme `theme` has, through findCursorFile, at the nominal size
// nearest `size`; nullopt where no installed theme has one.
[[nodiscard]] std::optional<CursorImage> loadCursor(const std::vector<std::string>& path, const char* theme,
                                                    std::span<const std::string_view> names, int size);

} // namespace backends::wayland
