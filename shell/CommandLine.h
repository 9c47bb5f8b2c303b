#pragma once

#include "graphics/Geometry.h"
#include "graphics/Surface.h"

#include <optional>
#include <span>
#include <string>
#include <variant>

namespace shell {

// Automatic: the window system the environment offers (see WindowSystemChoice.h).
enum class BackendChoice { Automatic, Wayland, X11, Offscreen };

// What the command line asks for. Parsing only: the composition root (main.cpp) acts on it.
// --snapshot implies the offscreen backend; --pointer and --size script that backend;
// --display names the X server (and so asks for X11). Pointer coordinates are client coordinates of the window
// at its (possibly resized) client size; whether they fall inside it is known only once the
// window exists, so the parser checks them against --size or kMaxClientSide alone.
struct CommandLine {
    bool help = false;
    bool version = false;
    BackendChoice backend = BackendChoice::Automatic;
    std::optional<std::string> display;
    std::optional<std::string> snapshot;     // PNG path
    std::optional<graphics::PointI> pointer;
    std::optional<graphics::SizeI> size;
    // The device scale of the offscreen window: its picture has scale x scale device pixels a
    // client pixel; --size and --pointer stay in client (logical) pixels.
    int scale = 1;
};

// A bad command line: one line naming the option or argument, without the program's name.
struct UsageError {
    std::string message;
};

// The largest client size --size takes, per side.
constexpr int kMaxClientSide = 8192;
// The largest --scale, and the most device pixels a side of the picture may have at it: as
// many as a surface can hold.
constexpr int kMaxScale = 4;
constexpr int kMaxDeviceSide = graphics::Surface::kMaxDimension;

// Parses argv with getopt_long (resets its state first, so it may be called again).
[[nodiscard]] std::variant<CommandLine, UsageError> parseCommandLine(int argc, char* argv[]);

// One option as --help and the manual page describe it (the page is made from this table).
struct OptionHelp {
    char shortName;          // 0: none
    const char* longName;    // without the dashes
    const char* argument;    // nullptr: takes none
    const char* summary;     // --help's column, lines apart by '\n'
    const char* more;        // the manual's further sentences, or nullptr
};
struct EnvironmentHelp {
    const char* name;
    const char* value;       // the value --help shows it with, or nullptr
    const char* summary;
    const char* more;
};
[[nodiscard]] std::span<const OptionHelp> optionHelp();
[[nodiscard]] std::span<const EnvironmentHelp> environmentHelp();

// The --help text: usage, options, the environment variables that matter.
[[nodiscard]] std::string usage(const std::string& program);

// The line after a usage error that points at --help.
[[nodiscard]] std::string usageHint(const std::string& program);

} // namespace shell
