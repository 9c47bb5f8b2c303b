#include "shell/SnapshotFile.h"

#include "toolkit/Quoted.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <variant>

namespace shell {

using toolkit::quoted;
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kMaxLinks = 40;   // as the kernel follows them

std::string reason(int error) { return std::strerror(error); }

// The temporary file a signal handler removes, a name in the directory it holds: a plain
// buffer, since all the handler may do is unlink.
std::array<char, NAME_MAX + 1> gTemporary{};
volatile sig_atomic_t gTemporaryDirectory = -1;
volatile sig_atomic_t gHaveTemporary = 0;

extern "C" void removeTemporaryAndDie(int signal) {
    if (gHaveTemporary) ::unlinkat(gTemporaryDirectory, gTemporary.data(), 0);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    // Delivered once this handler returns, now with the default action.
    ::raise(signal);
}

sigset_t interruptions() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kSignals) sigaddset(&set, s);
    return set;
}

// Holds SIGINT/SIGTERM/SIGHUP back on this thread while it lives. The process keeps its other
// threads' masks, so the signals may still land there: the handler is what makes that safe.
class HeldSignals {
public:
    HeldSignals() {
        const sigset_t set = interruptions();
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t old_{};
};

// While it lives, the three signals remove the temporary file first; an ignored one (nohup)
// stays ignored.
class SignalCleanup {
public:
    SignalCleanup() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            ::sigaction(kSignals[i], nullptr, &old_[i]);
            if (old_[i].sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = removeTemporaryAndDie;
            sigfillset(&action.sa_mask);
            ::sigaction(kSignals[i], &action, nullptr);
        }
    }
    ~SignalCleanup() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
    }
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

private:
    struct sigaction old_[std::size(kSignals)] {};
};

// While it lives, a write past the file size limit fails with EFBIG, which is said and
// cleaned up like any other failure, instead of ending the process by SIGXFSZ with the
// temporary file left behind.
class FileSizeLimitAsError {
public:
    FileSizeLimitAsError() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &old_);
    }
    ~FileSizeLimitAsError() { ::sigaction(SIGXFSZ, &old_, nullptr); }
    FileSizeLimitAsError(const FileSizeLimitAsError&) = delete;
    FileSizeLimitAsError& operator=(const FileSizeLimitAsError&) = delete;

private:
    struct sigaction old_ {};
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    [[nodiscard]] int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // close() reports what a deferred write (NFS) found; nullopt when all went well.
    std::optional<std::string> close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? std::nullopt : std::optional(reason(errno));
    }

private:
    int fd_;
};

std::optional<std::string> writeAll(int fd, std::span<const std::uint8_t> bytes, const WriteProgress& progress) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        if (progress) progress(written);
        const std::size_t piece = std::min(kPiece, bytes.size() - written);
        const ssize_t n = ::write(fd, bytes.data() + written, piece);
        if (n < 0) {
            if (errno == EINTR) continue;
            return reason(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

// The kernel's rule for links (fs.protected_symlinks), kept whatever the system's setting:
// in a sticky world-writable directory anyone may plant a link, so only the caller's own
// links and the directory owner's are followed there.
bool kernelWouldFollow(const struct stat& directory, const struct stat& link) {
    const bool shared = (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == directory.st_uid;
}

// The kernel's rule for removing or renaming over a name in a sticky directory: only the
// file's owner, the directory's, or a user who may act as any owner. There another user's
// file, writable all the same, is written in place.
bool mayReplace(const struct stat& directory, const struct stat& file) {
    const uid_t me = ::geteuid();
    return (directory.st_mode & S_ISVTX) == 0 || me == 0 || file.st_uid == me || directory.st_uid == me;
}

FileDescriptor openDirectory(int at, const std::string& path) {
    return FileDescriptor(::openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// A name beside the target that says whose it is and what it holds, new (O_EXCL).
std::variant<int, std::string> createTemporary(int directory, const std::string& target, bool exists, std::string& name) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string suffix = ".region-demo-XXXXXX.part";
    std::string base = target;
    if (base.size() + suffix.size() > NAME_MAX) base.resize(NAME_MAX - suffix.size());
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6] = {};
        if (::getrandom(random, sizeof random, 0) != sizeof random) return reason(errno);
        std::string letters(6, 'X');
        for (std::size_t i = 0; i < letters.size(); ++i) letters[i] = kLetters[random[i] % (sizeof kLetters - 1)];
        name = base + ".region-demo-" + letters + ".part";
        // Created and recorded for the signal handler as one step.
        const HeldSignals held;
        // A new file gets the umask's bits from 0666; one that replaces a file gets its bits later.
        const int fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                exists ? 0600 : 0666);
        if (fd >= 0) {
            std::memcpy(gTemporary.data(), name.c_str(), name.size() + 1);
            gTemporaryDirectory = directory;
            gHaveTemporary = 1;
            return fd;
        }
        if (errno != EEXIST) return reason(errno);
    }
    return reason(EEXIST);
}

void forgetTemporary(bool remove) {
    const HeldSignals held;
    if (remove) ::unlinkat(gTemporaryDirectory, gTemporary.data(), 0);
    gHaveTemporary = 0;
}

// Standard output is the caller's: nothing is renamed or removed, and a reader gone away is
// a write error rather than a silent death by SIGPIPE.
std::optional<std::string> writeStandardOutput(std::span<const std::uint8_t> bytes, const WriteProgress& progress) {
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    auto error = writeAll(STDOUT_FILENO, bytes, progress);
    ::sigaction(SIGPIPE, &old, nullptr);
    return error;
}

} // namespace

std::string snapshotTargetName(const std::string& path) { return path == "-" ? "standard output" : quoted(path); }

std::variant<SnapshotTarget, std::string> SnapshotTarget::open(const std::string& path) {
    SnapshotTarget t;
    if (path == "-") {
        const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
        if (flags < 0) return reason(errno);
        if ((flags & O_ACCMODE) == O_RDONLY) return reason(EBADF);
        // As compressors refuse: the bytes would only garble the terminal.
        if (::isatty(STDOUT_FILENO) != 0) return "is a terminal, not a file or a pipe";
        t.standardOutput_ = true;
        return t;
    }
    if (path.empty()) return reason(ENOENT);
    FileDescriptor directory = openDirectory(AT_FDCWD, parentOf(path));
    if (directory.get() < 0) return reason(errno);
    std::string name = baseOf(path);
    struct stat status {};
    for (int links = 0;; ++links) {
        // "dir/", "dir/." and "dir/..": the path names a directory.
        if (name.empty() || name == "." || name == "..") return "is a directory, not a regular file";
        if (::fstatat(directory.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return reason(errno);
            break;
        }
        if (!S_ISLNK(status.st_mode)) {
            t.exists_ = true;
            break;
        }
        if (links == kMaxLinks) return reason(ELOOP);
        struct stat held {};
        if (::fstat(directory.get(), &held) != 0) return reason(errno);
        if (!kernelWouldFollow(held, status))
            return "is a symbolic link of another user's in a sticky world-writable directory; not followed";
        std::array<char, PATH_MAX> link{};
        const ssize_t n = ::readlinkat(directory.get(), name.c_str(), link.data(), link.size());
        if (n < 0) return reason(errno);
        if (static_cast<std::size_t>(n) == link.size()) return reason(ENAMETOOLONG);
        const std::string to(link.data(), static_cast<std::size_t>(n));
        FileDescriptor next = openDirectory(to.front() == '/' ? AT_FDCWD : directory.get(), parentOf(to));
        if (next.get() < 0) return reason(errno);
        directory = std::move(next);
        name = baseOf(to);
    }
    if (t.exists_) {
        if (!S_ISREG(status.st_mode)) return "is " + kindOf(status.st_mode) + ", not a regular file";
        if (::faccessat(directory.get(), name.c_str(), W_OK, 0) != 0) return reason(errno);
        t.mode_ = status.st_mode & 0777;
    }
    t.replace_ = ::faccessat(directory.get(), ".", W_OK | X_OK, 0) == 0;
    if (t.replace_ && t.exists_) {
        struct stat held {};
        if (::fstat(directory.get(), &held) != 0) return reason(errno);
        t.replace_ = mayReplace(held, status);
    }
    if (!t.replace_ && !t.exists_) return reason(errno);
    t.directory_ = directory.release();
    t.name_ = std::move(name);
    return t;
}

SnapshotTarget::SnapshotTarget(SnapshotTarget&& other) noexcept
    : standardOutput_(other.standardOutput_), directory_(std::exchange(other.directory_, -1)),
      name_(std::move(other.name_)), exists_(other.exists_), mode_(other.mode_), replace_(other.replace_) {}

SnapshotTarget& SnapshotTarget::operator=(SnapshotTarget&& other) noexcept {
    if (this != &other) {
        if (directory_ >= 0) ::close(directory_);
        standardOutput_ = other.standardOutput_;
        directory_ = std::exchange(other.directory_, -1);
        name_ = std::move(other.name_);
        exists_ = other.exists_;
        mode_ = other.mode_;
        replace_ = other.replace_;
    }
    return *this;
}

SnapshotTarget::~SnapshotTarget() {
    if (directory_ >= 0) ::close(directory_);
}

std::optional<std::string> SnapshotTarget::write(std::span<const std::uint8_t> bytes, const WriteProgress& progress) const {
    const FileSizeLimitAsError limit;
    if (standardOutput_) return writeStandardOutput(bytes, progress);
    return replace_ ? replaceThroughTemporary(bytes, progress) : writeInPlace(bytes, progress);
}

std::optional<std::string> SnapshotTarget::replaceThroughTemporary(std::span<const std::uint8_t> bytes,
                                                                   const WriteProgress& progress) const {
    const SignalCleanup cleanup;
    std::string name;
    auto created = createTemporary(directory_, name_, exists_, name);
    if (auto* error = std::get_if<std::string>(&created)) return *error;
    FileDescriptor file(std::get<int>(created));
    std::optional<std::string> error;
    if (exists_ && ::fchmod(file.get(), mode_) != 0) error = reason(errno);
    if (!error) error = writeAll(file.get(), bytes, progress);
    if (!error && ::fsync(file.get()) != 0) error = reason(errno);
    if (!error) error = file.close();
    if (error) {
        forgetTemporary(true);
        return error;
    }
    {
        // Over whatever has the name now, a link too: renameat replaces the entry, never
        // what a link names.
        const HeldSignals held;
        if (::renameat(directory_, name.c_str(), directory_, name_.c_str()) != 0) {
            error = reason(errno);
            ::unlinkat(directory_, name.c_str(), 0);
        }
        gHaveTemporary = 0;
    }
    if (error) return error;
    // The rename itself reaches the disk with the directory; the picture is there either way.
    if (const FileDescriptor dir(::openat(directory_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.get() >= 0)
        ::fsync(dir.get());
    return std::nullopt;
}

std::optional<std::string> SnapshotTarget::writeInPlace(std::span<const std::uint8_t> bytes,
                                                        const WriteProgress& progress) const {
    // Non-blocking: should a FIFO have taken the file's place since the check, the open must
    // not wait for a reader. A link that has taken it is not followed.
    FileDescriptor file(::openat(directory_, name_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (file.get() < 0) {
        if (errno == ELOOP) return "became a symbolic link after it was checked; not followed";
        return reason(errno);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return reason(errno);
    if (!S_ISREG(status.st_mode)) return "is " + kindOf(status.st_mode) + ", not a regular file";
    const off_t size = static_cast<off_t>(bytes.size());
    // The room first, the file's size unchanged: a full disk or a file size limit then leaves
    // the old picture whole.
    if (rlimit limit{}; ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                        static_cast<rlim_t>(size) > limit.rlim_cur)
        return reason(EFBIG);
    if (::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        return reason(errno);
    // Once the first byte is overwritten the old picture is gone: a signal waits for the new one.
    const HeldSignals held;
    if (auto error = writeAll(file.get(), bytes, progress)) return error;
    if (::ftruncate(file.get(), size) != 0 || ::fsync(file.get()) != 0) return reason(errno);
    return file.close();
}

std::optional<std::string> writeSnapshotFile(const std::string& path, std::span<const std::uint8_t> bytes,
                                             const WriteProgress& progress) {
    auto target = SnapshotTarget::open(path);
    if (auto* error = std::get_if<std::string>(&target)) return *error;
    return std::get<SnapshotTarget>(target).write(bytes, progress);
}

} // namespace shell
