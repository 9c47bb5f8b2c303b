#pragma once

#include "toolkit/Accessibility.h"
#include "toolkit/Backend.h"

#include <functional>
#include <memory>
#include <string>

class TApplication;

namespace shell {

// What the platform does for a program before its entry: the manifest carried by the program
// picks the look (Common Controls 6: themed), and the main icon goes to the window.
void applyResources(TApplication& application);

// The program's name: what messages begin with when argv[0] names nothing, and its name on
// the accessibility bus.
inline constexpr const char* kProgramName = "region-demo";
// Its one application id (reverse DNS): the desktop entry's and the AppStream metadata's
// names, the icons', the Wayland app id of every window and the class of X11's WM_CLASS
// (the desktop entry's StartupWMClass), whose instance is the name the program was run by.
inline constexpr const char* kApplicationId = REGION_DEMO_APP_ID;

using BackendFactory = std::function<std::unique_ptr<toolkit::Backend>()>;
// Runs once the event loop has ended normally, while the main window and the backend still
// exist (a snapshot reads the last frame here); its result is the exit code.
using AfterRun = std::function<int()>;
using AccessibilityFactory = std::function<std::unique_ptr<toolkit::Accessibility>()>;
// Where a failure's one line goes (ending in a newline). A function rather than a stream:
// C++ streams set up their locale on first use, which costs a small program a fifth of its
// memory.
using ErrorSink = std::function<void(const std::string& line)>;

// The whole program: starts the graphics library, makes the backend, brings the application
// up with the main window Form1, runs it, destroys the windows (the regions are released) and
// shuts the graphics library down. `name` titles error boxes. Returns the exit code: 0, or 1
// after one line to `err` when start-up failed (no window system, a malformed window
// definition, the library did not start) or the window system failed while running; or what
// `afterRun` returns. `makeAccessibility`, if given, makes who publishes the windows to
// assistive technologies.
int runProgram(const BackendFactory& makeBackend, const ErrorSink& err, const std::string& name,
               const AfterRun& afterRun = {}, const AccessibilityFactory& makeAccessibility = {});

} // namespace shell
