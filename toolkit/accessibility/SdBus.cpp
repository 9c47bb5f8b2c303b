/*
 * Binds libsystemd's functions at run time and works out where the session bus listens. The
 * function pointers start null and are filled together by loadSdBus(), which has to return true
 * before any of them is called.
 */
#include "toolkit/accessibility/SdBus.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>

namespace toolkit::atspi {

#define REGION_DEMO_DEFINE(name) decltype(&::name) name = nullptr;
REGION_DEMO_SD_BUS_FUNCTIONS(REGION_DEMO_DEFINE)
#undef REGION_DEMO_DEFINE

bool loadSdBus() {
    // The static's initializer runs once, so a failure is remembered too and not tried again. The
    // library is never closed, which keeps the pointers valid.
    static const bool loaded = [] {
        void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return false;
#define REGION_DEMO_LOAD(name)                                                \
        name = reinterpret_cast<decltype(name)>(dlsym(library, #name));       \
        if (name == nullptr) return false;
        REGION_DEMO_SD_BUS_FUNCTIONS(REGION_DEMO_LOAD)
#undef REGION_DEMO_LOAD
        return true;
    }();
    return loaded;
}

std::string sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st{};
    // Without a socket at that path there is no address to try.
    if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    // An address escapes what is not plain in a path.
    std::string escaped = "unix:path=";
    constexpr char kHex[] = "0123456789abcdef";
    for (const char c : socket) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.') {
            escaped.push_back(c);
        } else {
            // For example, a space becomes "%20".
            escaped += {'%', kHex[u >> 4], kHex[u & 15]};
        }
    }
    return escaped;
}

} // namespace toolkit::atspi
