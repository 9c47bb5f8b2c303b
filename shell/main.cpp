#include "backends/x11/X11Backend.h"
#include "shell/Program.h"

#include <iostream>
#include <string>

int main(int argc, char* argv[]) {
    std::string name = argc > 0 && argv[0] && *argv[0] ? argv[0] : "region-demo";
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
    return shell::runProgram([&name] { return backends::makeX11Backend({name}); }, std::cerr, name);
}
