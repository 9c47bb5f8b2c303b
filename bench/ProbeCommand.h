#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// The command line every probe takes: `NAME MODE COUNT PROGRAM`, the mode one of the probe's,
// the count at least 1.
struct ProbeCommand {
    std::string mode;
    int count = 1;
    std::string program;
};

// Reads it; nullopt, with the usage on stderr, for any other command line.
inline std::optional<ProbeCommand> probeCommand(const char* name, std::initializer_list<const char*> modes, int argc,
                                                char** argv) {
    bool known = false;
    std::string usage;
    for (const char* mode : modes) {
        if (!usage.empty()) usage += '|';
        usage += mode;
        known = known || (argc == 4 && std::string_view(argv[1]) == mode);
    }
    if (!known) {
        std::fprintf(stderr, "usage: %s %s <count> <program>\n", name, usage.c_str());
        return std::nullopt;
    }
    return ProbeCommand{argv[1], std::max(1, std::atoi(argv[2])), argv[3]};
}
