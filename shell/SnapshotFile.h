#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace shell {

// Called before each piece of the write with the bytes written so far (tests interrupt it).
using WriteProgress = std::function<void(std::size_t written)>;

// Where --snapshot puts its picture, written so that a failure never costs the user what was
// at the path. "-" is standard output, which may not be a terminal. Any other path is
// resolved once, when the target is opened: a symbolic link at its last component is
// followed (the link stays) only where the kernel would follow it, which in a sticky
// world-writable directory (/tmp) is a link owned by the caller or by the directory's owner.
// From then on the target is the directory it resolved to, held open, and a name in it: what
// is renamed or linked in meanwhile, the directory's path included, is never followed.
// The target must be a regular file we may write, or not exist yet in a directory we may
// write. With a writable directory the bytes go to a new file beside the target
// ("<name>.region-demo-XXXXXX.part", the old file's permission bits or else the umask's),
// flushed to disk and then renamed over it: until then the old file is untouched, and on a
// failure or SIGINT/SIGTERM/SIGHUP only the new file is removed (the signal then takes its
// course). With only the file writable, or where a sticky directory keeps it from being
// replaced (another user's file), it is overwritten in place, the space reserved first
// and those signals held until the bytes are all written. A file size limit (RLIMIT_FSIZE)
// is a failure like a full disk, never a death by SIGXFSZ.
// Failures are the reason alone ("Permission denied", "is a FIFO, not a regular file"), for
// the caller to put after the target's name.
class SnapshotTarget {
public:
    // The target at `path`, checked without touching it; the reason when no picture could be
    // written there.
    [[nodiscard]] static std::variant<SnapshotTarget, std::string> open(const std::string& path);

    SnapshotTarget(SnapshotTarget&& other) noexcept;
    SnapshotTarget& operator=(SnapshotTarget&& other) noexcept;
    SnapshotTarget(const SnapshotTarget&) = delete;
    SnapshotTarget& operator=(const SnapshotTarget&) = delete;
    ~SnapshotTarget();

    // Writes `bytes` as the whole new content of the target; nullopt on success.
    [[nodiscard]] std::optional<std::string> write(std::span<const std::uint8_t> bytes,
                                                   const WriteProgress& progress = {}) const;

private:
    SnapshotTarget() = default;
    [[nodiscard]] std::optional<std::string> replaceThroughTemporary(std::span<const std::uint8_t> bytes,
                                                                     const WriteProgress& progress) const;
    [[nodiscard]] std::optional<std::string> writeInPlace(std::span<const std::uint8_t> bytes,
                                                          const WriteProgress& progress) const;

    bool standardOutput_ = false;
    int directory_ = -1;     // O_PATH, of the directory the path resolved to
    std::string name_;       // the last component there, never a link once resolved
    bool exists_ = false;
    mode_t mode_ = 0;        // the existing file's permission bits
    bool replace_ = false;   // through a temporary file (the directory is writable); else in place
};

// Opens and writes in one step: nullopt on success.
[[nodiscard]] std::optional<std::string> writeSnapshotFile(const std::string& path, std::span<const std::uint8_t> bytes,
                                                           const WriteProgress& progress = {});

// How messages name `path`: "standard output" for "-", else the path quoted (toolkit::quoted).
[[nodiscard]] std::string snapshotTargetName(const std::string& path);

} // namespace shell
