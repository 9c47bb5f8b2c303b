#pragma once

#include <optional>
#include <span>
#include <string>

namespace toolkit {

// A function a library is to supply: its name, and the function pointer that is to hold its
// address.
struct LibraryFunction {
    const char* name;
    void* pointer;   // the address of a function pointer variable
};

// The entry of the function pointer variable `name`, named like the function it holds.
#define REGION_DEMO_LIBRARY_FUNCTION(name) ::toolkit::LibraryFunction{#name, &name},

// Loads the library `file` (a soname, looked up as the dynamic loader looks up the program's
// own libraries, never in the current directory) for the rest of the process and, once all
// are found, sets every pointer of `functions`. nullopt when all are there; else, with no
// pointer changed, the loader's own words, which name the file and what it lacks. Nothing it
// loads is ever unloaded: what a library keeps lives to the end, and the leak checker would
// lose the names of what it holds.
[[nodiscard]] std::optional<std::string> loadLibrary(const char* file, std::span<const LibraryFunction> functions);

} // namespace toolkit
