#include "toolkit/SharedLibrary.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

namespace toolkit {

namespace {

// dlerror()'s text, which names the file, or `fallback` when it has none.
std::string loaderError(const std::string& fallback) {
    const char* error = dlerror();
    return error != nullptr ? std::string(error) : fallback;
}

} // namespace

std::optional<std::string> loadLibrary(const char* file, std::span<const LibraryFunction> functions) {
    // Bound lazily, as the libraries a program is linked with are: binding all of a library's
    // own references at once costs start-up time for calls that never come. What we call is
    // looked up below, so a library without it is refused here. RTLD_LOCAL: no later library
    // binds to its symbols.
    void* library = dlopen(file, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return loaderError(std::string(file) + ": could not be loaded");
    static_assert(sizeof(void*) == sizeof(void (*)()), "dlsym hands functions back as data pointers");
    std::vector<void*> addresses;
    addresses.reserve(functions.size());
    for (const LibraryFunction& function : functions) {
        addresses.push_back(dlsym(library, function.name));
        if (addresses.back() == nullptr) return loaderError(std::string(file) + ": no " + function.name);
    }
    // All or none: a pointer keeps what it held (null, or what loads the library on its first
    // call) unless every function is there.
    for (std::size_t i = 0; i < functions.size(); ++i) std::memcpy(functions[i].pointer, &addresses[i], sizeof addresses[i]);
    return std::nullopt;
}

} // namespace toolkit
