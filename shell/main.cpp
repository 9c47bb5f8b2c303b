#include "backends/offscreen/OffscreenBackend.h"
#include "backends/wayland/WaylandBackend.h"
#include "backends/x11/X11Backend.h"
#include "graphics/Png.h"
#include "shell/CommandLine.h"
#include "shell/Program.h"
#include "shell/SnapshotFile.h"
#include "shell/Unit1.h"
#include "shell/WindowSystemChoice.h"
#include "toolkit/accessibility/AtspiPublisher.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#ifndef REGION_DEMO_VERSION
#error "REGION_DEMO_VERSION comes from the build"
#endif

namespace {

// No C++ streams here: see shell::ErrorSink.
void print(std::FILE* to, const std::string& text) { std::fputs(text.c_str(), to); }
void printError(const std::string& line) { print(stderr, line); }

// Writing is not a usage error: one line, no hint.
int snapshotFailed(const std::string& name, const std::string& path, const std::string& reason) {
    printError(name + ": --snapshot: " + shell::snapshotTargetName(path) + ": " + reason + '\n');
    return 1;
}

// --help and --version: output that could not be written is a failure, as a pipe's reader
// or a full disk would otherwise never know the text is incomplete.
int printResult(const std::string& name, const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        printError(name + ": write error: " + std::strerror(errno) + '\n');
        return 1;
    }
    return 0;
}

// A snapshot: the offscreen window gets its first expose, then the scripted resize and
// pointer move, each painted as the loop paints it; the last frame goes to the file.
// `target` is where the picture goes, opened before anything is drawn.
int runOffscreen(const shell::CommandLine& line, const std::string& name, const shell::SnapshotTarget* target) {
    backends::OffscreenBackend* offscreen = nullptr;
    const auto make = [&]() -> std::unique_ptr<toolkit::Backend> {
        backends::OffscreenBackend::Options options;
        options.keepFrames = false;
        options.scale = graphics::DeviceScale::integer(line.scale);
        auto backend = std::make_unique<backends::OffscreenBackend>(options);
        if (line.size) backend->postResize(*line.size);
        if (line.pointer) backend->postMove(*line.pointer);
        offscreen = backend.get();
        return backend;
    };
    const auto finish = [&]() -> int {
        if (line.pointer && !Form1->ClientRect().contains(*line.pointer)) {
            const graphics::RectI client = Form1->ClientRect();
            print(stderr, name + ": --pointer: " + std::to_string(line.pointer->x) + ',' +
                              std::to_string(line.pointer->y) + " lies outside the " + std::to_string(client.width) +
                              'x' + std::to_string(client.height) + " client area\n" + shell::usageHint(name));
            return 2;
        }
        if (target == nullptr) return 0;
        // Encoded whole before anything at the path is touched.
        std::string error;
        const auto png = graphics::encodePng(offscreen->client(), &error);
        if (!png) return snapshotFailed(name, *line.snapshot, error);
        if (auto problem = target->write(*png)) return snapshotFailed(name, *line.snapshot, *problem);
        return 0;
    };
    return shell::runProgram(make, printError, name, finish);
}

// The window systems within reach, as the command line narrows them.
shell::WindowSystemEnvironment windowSystemEnvironment(const shell::CommandLine& line) {
    shell::WindowSystemEnvironment environment = shell::currentEnvironment();
    if (line.backend == shell::BackendChoice::Wayland) environment.forced = "wayland";
    if (line.backend == shell::BackendChoice::X11 || line.display) environment.forced = "x11";
    return environment;
}

// A window on Wayland or X11: the one the command line or REGION_DEMO_BACKEND names, else
// the one the environment offers.
std::unique_ptr<toolkit::Backend> makeWindowBackend(const shell::CommandLine& line, const std::string& name) {
    const toolkit::ProgramIdentity identity{name, shell::kApplicationId};
    const shell::WindowSystemEnvironment environment = windowSystemEnvironment(line);
    // The compositor that answers the probe is the one the program then uses.
    std::unique_ptr<toolkit::Backend> wayland;
    const auto probe = [&]() -> std::optional<std::string> {
        try {
            wayland = backends::makeWaylandBackend({identity});
            return std::nullopt;
        } catch (const std::runtime_error& e) {
            std::string why = e.what();
            if (why.rfind(name + ": ", 0) == 0) why.erase(0, name.size() + 2);
            return why;
        }
    };
    const shell::WindowSystemChoice choice = shell::chooseWindowSystem(environment, probe, name);
    if (!choice.kind) throw std::runtime_error(name + ": " + choice.error);
    if (*choice.kind == shell::WindowSystem::X11) {
        backends::X11Options x11{identity};
        if (line.display) x11.displayOrigin = "--display";
        return backends::makeX11Backend(x11);
    }
    return wayland != nullptr ? std::move(wayland) : backends::makeWaylandBackend({identity});
}

} // namespace

// The composition root: the command line picks the backend, and only here are backends named.
int main(int argc, char* argv[]) {
    std::string name = argc > 0 && argv[0] && *argv[0] ? argv[0] : shell::kProgramName;
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);

    const auto parsed = shell::parseCommandLine(argc, argv);
    if (const auto* error = std::get_if<shell::UsageError>(&parsed)) {
        print(stderr, name + ": " + error->message + '\n' + shell::usageHint(name));
        return 2;
    }
    const auto& line = std::get<shell::CommandLine>(parsed);
    if (line.help) return printResult(name, shell::usage(name));
    if (line.version) return printResult(name, name + ' ' + REGION_DEMO_VERSION + '\n');
    // A path that can never take the picture is refused before anything is drawn; the one
    // that can is resolved here, once.
    std::optional<shell::SnapshotTarget> target;
    if (line.snapshot) {
        auto opened = shell::SnapshotTarget::open(*line.snapshot);
        if (const auto* problem = std::get_if<std::string>(&opened)) return snapshotFailed(name, *line.snapshot, *problem);
        target.emplace(std::move(std::get<shell::SnapshotTarget>(opened)));
    }
    if (line.backend == shell::BackendChoice::Offscreen) return runOffscreen(line, name, target ? &*target : nullptr);
    // Xlib reads the display's name from the environment; the option takes its place.
    if (line.display) setenv("DISPLAY", line.display->c_str(), 1);
    return shell::runProgram([&] { return makeWindowBackend(line, name); }, printError, name, {},
                             [] { return toolkit::makeAtspiPublisher(shell::kProgramName); });
}
