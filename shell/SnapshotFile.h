#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace shell {

// Where --snapshot puts its picture, written so that a failure never costs the user what was
// at the path. "-" is standard output. Any other path is followed through symbolic links to
// the file they name (the links stay); that target must be a regular file we may write, or
// not exist yet in a directory we may write. With a writable directory the bytes go to a new
// file beside the target ("<name>.region-demo-XXXXXX.part", the old file's permission bits
// or else the umask's), flushed to disk and then renamed over it: until then the old file is
// untouched, and on a failure or SIGINT/SIGTERM/SIGHUP only the new file is removed (the
// signal then takes its course). With only the file writable it is overwritten in place, the
// space reserved first and those signals held until the bytes are all written.
// Failures are the reason alone ("Permission denied"), for the caller to prefix.

// Checks the target without touching it: nullopt when a picture could be written there.
[[nodiscard]] std::optional<std::string> snapshotTargetProblem(const std::string& path);

// Called before each piece of the write with the bytes written so far (tests interrupt it).
using WriteProgress = std::function<void(std::size_t written)>;

// Writes `bytes` as the whole new content of `path`; nullopt on success.
[[nodiscard]] std::optional<std::string> writeSnapshotFile(const std::string& path, std::span<const std::uint8_t> bytes,
                                                           const WriteProgress& progress = {});

// How messages name `path`: "standard output" for "-".
[[nodiscard]] std::string snapshotTargetName(const std::string& path);

} // namespace shell
