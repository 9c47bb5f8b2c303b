// Writes the client area of a program's window on $DISPLAY to a PNG file, optionally after
// moving the pointer to a client point: x11_snapshot <pid> <out.png> [x y]
#include "graphics/Png.h"
#include "graphics/Surface.h"

#include "XTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: x11_snapshot <pid> <out.png> [x y]\n");
        return 2;
    }
    const auto connection = x11test::clientOfDisplay("x11_snapshot");
    if (!connection) return 1;
    x11test::Client& client = *connection;
    const auto window = client.findWindow(static_cast<pid_t>(std::atol(argv[1])));
    if (!window) {
        std::fprintf(stderr, "x11_snapshot: no window of process %s on %s\n", argv[1], std::getenv("DISPLAY"));
        return 1;
    }
    if (argc == 5) {
        client.movePointer(*window, std::atoi(argv[3]), std::atoi(argv[4]));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const auto g = client.geometry(*window);
    const auto pixels = client.capture(*window, 0, 0, g.width, g.height);
    graphics::Surface shot(g.width, g.height);
    std::copy(pixels.begin(), pixels.end(), shot.pixels().begin());
    std::string error;
    if (!graphics::writePng(shot, argv[2], &error)) {
        std::fprintf(stderr, "x11_snapshot: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
