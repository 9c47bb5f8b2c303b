#include "shell/SnapshotFile.h"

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
#include <variant>

namespace shell {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kMaxLinks = 40;   // as the kernel follows them

std::string reason(int error) { return std::strerror(error); }

// The temporary file a signal handler removes: a plain buffer, since all it may do is unlink.
std::array<char, PATH_MAX> gTemporary{};
volatile sig_atomic_t gHaveTemporary = 0;

extern "C" void removeTemporaryAndDie(int signal) {
    if (gHaveTemporary) ::unlink(gTemporary.data());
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

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }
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

// What writing to one path amounts to, found without changing anything.
struct Plan {
    std::string target;   // the path with its symbolic links followed
    std::string directory;
    bool exists = false;
    mode_t mode = 0;      // the existing file's permission bits
    bool replace = false; // through a temporary file (the directory is writable); else in place
};

std::variant<Plan, std::string> plan(const std::string& path) {
    if (path.empty()) return reason(ENOENT);
    Plan p;
    p.target = path;
    struct stat status {};
    for (int links = 0;; ++links) {
        if (::lstat(p.target.c_str(), &status) != 0) {
            if (errno != ENOENT) return reason(errno);
            break;
        }
        if (!S_ISLNK(status.st_mode)) {
            p.exists = true;
            break;
        }
        if (links == kMaxLinks) return reason(ELOOP);
        std::array<char, PATH_MAX> link{};
        const ssize_t n = ::readlink(p.target.c_str(), link.data(), link.size());
        if (n < 0) return reason(errno);
        if (static_cast<std::size_t>(n) == link.size()) return reason(ENAMETOOLONG);
        const std::string to(link.data(), static_cast<std::size_t>(n));
        p.target = to.front() == '/' ? to : parentOf(p.target) + '/' + to;
    }
    p.directory = parentOf(p.target);
    if (p.exists) {
        if (!S_ISREG(status.st_mode)) return "is " + kindOf(status.st_mode) + ", not a regular file";
        if (::access(p.target.c_str(), W_OK) != 0) return reason(errno);
        p.mode = status.st_mode & 0777;
    }
    p.replace = ::access(p.directory.c_str(), W_OK | X_OK) == 0;
    if (!p.replace && !p.exists) return reason(errno);
    return p;
}

// A name beside the target that says whose it is and what it holds, new (O_EXCL).
std::variant<int, std::string> createTemporary(const Plan& p, std::string& name) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string suffix = ".region-demo-XXXXXX.part";
    std::string base = baseOf(p.target);
    if (base.size() + suffix.size() > NAME_MAX) base.resize(NAME_MAX - suffix.size());
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6] = {};
        if (::getrandom(random, sizeof random, 0) != sizeof random) return reason(errno);
        std::string letters(6, 'X');
        for (std::size_t i = 0; i < letters.size(); ++i) letters[i] = kLetters[random[i] % (sizeof kLetters - 1)];
        name = p.directory + '/' + base + ".region-demo-" + letters + ".part";
        if (name.size() >= gTemporary.size()) return reason(ENAMETOOLONG);
        // Created and recorded for the signal handler as one step.
        const HeldSignals held;
        // A new file gets the umask's bits from 0666; one that replaces a file gets its bits below.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, p.exists ? 0600 : 0666);
        if (fd >= 0) {
            std::memcpy(gTemporary.data(), name.c_str(), name.size() + 1);
            gHaveTemporary = 1;
            return fd;
        }
        if (errno != EEXIST) return reason(errno);
    }
    return reason(EEXIST);
}

void forgetTemporary(bool remove) {
    const HeldSignals held;
    if (remove) ::unlink(gTemporary.data());
    gHaveTemporary = 0;
}

std::optional<std::string> replaceThroughTemporary(const Plan& p, std::span<const std::uint8_t> bytes,
                                                   const WriteProgress& progress) {
    const SignalCleanup cleanup;
    std::string name;
    auto created = createTemporary(p, name);
    if (auto* error = std::get_if<std::string>(&created)) return *error;
    FileDescriptor file(std::get<int>(created));
    std::optional<std::string> error;
    if (p.exists && ::fchmod(file.get(), p.mode) != 0) error = reason(errno);
    if (!error) error = writeAll(file.get(), bytes, progress);
    if (!error && ::fsync(file.get()) != 0) error = reason(errno);
    if (!error) error = file.close();
    if (error) {
        forgetTemporary(true);
        return error;
    }
    {
        const HeldSignals held;
        if (::rename(name.c_str(), p.target.c_str()) != 0) {
            error = reason(errno);
            ::unlink(name.c_str());
        }
        gHaveTemporary = 0;
    }
    if (error) return error;
    // The rename itself reaches the disk with the directory; the picture is there either way.
    if (const int dir = ::open(p.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

std::optional<std::string> writeInPlace(const Plan& p, std::span<const std::uint8_t> bytes,
                                        const WriteProgress& progress) {
    // Non-blocking: should a FIFO have taken the file's place since the check, the open must
    // not wait for a reader.
    FileDescriptor file(::open(p.target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return reason(errno);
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

std::string snapshotTargetName(const std::string& path) { return path == "-" ? "standard output" : path; }

std::optional<std::string> snapshotTargetProblem(const std::string& path) {
    if (path == "-") {
        const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
        if (flags < 0) return reason(errno);
        if ((flags & O_ACCMODE) == O_RDONLY) return reason(EBADF);
        return std::nullopt;
    }
    auto p = plan(path);
    if (auto* error = std::get_if<std::string>(&p)) return *error;
    return std::nullopt;
}

std::optional<std::string> writeSnapshotFile(const std::string& path, std::span<const std::uint8_t> bytes,
                                             const WriteProgress& progress) {
    if (path == "-") return writeStandardOutput(bytes, progress);
    auto p = plan(path);
    if (auto* error = std::get_if<std::string>(&p)) return *error;
    const Plan& target = std::get<Plan>(p);
    return target.replace ? replaceThroughTemporary(target, bytes, progress) : writeInPlace(target, bytes, progress);
}

} // namespace shell
