#pragma once

#include "graphics/Status.h"

#include <cstdint>
#include <functional>

// Start-up and shutdown of the graphics library, and an account of its live objects.
// Wrapper objects may only be created between a successful GdiplusStartup and the
// matching GdiplusShutdown; created outside it they are inert and report NotInitialized.

using ULONG_PTR = std::uintptr_t;

struct GdiplusStartupInput {
    std::uint32_t GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    bool SuppressBackgroundThread = false;
    bool SuppressExternalCodecs = false;
};

struct GdiplusStartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};

// Version must be 1. Output may be null. Sets *token to a value that GdiplusShutdown takes.
graphics::Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                                GdiplusStartupOutput* output);
// Ignores a token it did not hand out.
void GdiplusShutdown(ULONG_PTR token);

namespace graphics {

// The library started for as long as the guard lives (version 1, no callback, nothing
// suppressed) and shut down when it goes. After a failed start-up the token is 0, which
// GdiplusShutdown ignores.
class LibraryGuard {
public:
    LibraryGuard() {
        const GdiplusStartupInput input;
        status_ = GdiplusStartup(&token_, &input, nullptr);
    }
    ~LibraryGuard() { GdiplusShutdown(token_); }
    LibraryGuard(const LibraryGuard&) = delete;
    LibraryGuard& operator=(const LibraryGuard&) = delete;
    [[nodiscard]] Status status() const { return status_; }

private:
    ULONG_PTR token_ = 0;
    Status status_ = Status::GenericError;
};

struct LiveObjects {
    int graphics = 0;
    int paths = 0;
    int regions = 0;
    int brushes = 0;
    friend constexpr bool operator==(const LiveObjects&, const LiveObjects&) = default;
};

[[nodiscard]] bool isStarted();
[[nodiscard]] LiveObjects liveObjects();
// What was still alive when GdiplusShutdown last ran (all zero if it never ran).
[[nodiscard]] LiveObjects liveObjectsAtLastShutdown();

// A hook for tests: called after every wrapper object is created or destroyed, with the
// account as it stands then. Every wrapper is counted, also one made while the library is
// not started. An empty function removes the observer.
enum class ObjectKind { Graphics, Path, Region, Brush };
enum class ObjectEvent { Created, Destroyed };
using ObjectObserver = std::function<void(ObjectKind, ObjectEvent, const LiveObjects&)>;
void setObjectObserver(ObjectObserver observer);

// For the wrappers' constructors and destructors.
void noteObject(ObjectKind kind, ObjectEvent event);

} // namespace graphics
