// Writes the manual page from its template, with the OPTIONS and ENVIRONMENT sections made
// from the table that --help prints, so that the two cannot say different things.
// Usage: region-demo-manpage TEMPLATE OUTPUT (the template's lines @OPTIONS@ and
// @ENVIRONMENT@ are replaced).
#include "shell/CommandLine.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// Text for roff: a backslash and a hyphen-minus as themselves, no line taken for a request.
std::string roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    return out;
}

// The --help column as sentences: its lines joined, capitalised, with a full stop; then the
// manual's further sentences.
std::string paragraph(std::string_view summary, const char* more) {
    std::string text;
    for (const char c : summary) text += c == '\n' ? ' ' : c;
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (!text.empty() && text.back() != '.') text += '.';
    if (more) text += std::string(" ") + more;
    // One sentence a line, as roff sources are written.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '.' && i + 2 < text.size() && text[i + 1] == ' ' &&
            std::isupper(static_cast<unsigned char>(text[i + 2]))) {
            out += '\n';
            ++i;
        }
    }
    std::string escaped;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) escaped += "\\&";
        escaped += roff(line) + '\n';
    }
    return escaped;
}

std::string options() {
    std::string out;
    for (const shell::OptionHelp& o : shell::optionHelp()) {
        out += ".TP\n";
        const std::string name = "\\-\\-" + roff(o.longName);
        if (o.shortName && o.argument) out += ".BI \"\\-" + std::string(1, o.shortName) + ", " + name + "=\" " + roff(o.argument) + '\n';
        else if (o.shortName) out += ".BR \\-" + std::string(1, o.shortName) + " \", \" " + name + '\n';
        else if (o.argument) out += ".BI " + name + "= " + roff(o.argument) + '\n';
        else out += ".B " + name + '\n';
        out += paragraph(o.summary, o.more);
    }
    return out;
}

std::string environment() {
    std::string out;
    for (const shell::EnvironmentHelp& e : shell::environmentHelp()) {
        out += ".TP\n.B " + roff(e.name) + (e.value ? "=" + roff(e.value) : std::string()) + '\n';
        out += paragraph(e.summary, e.more);
    }
    return out;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: region-demo-manpage TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "region-demo-manpage: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string page;
    for (std::string line; std::getline(in, line);) {
        if (line == "@OPTIONS@") page += options();
        else if (line == "@ENVIRONMENT@") page += environment();
        else page += line + '\n';
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << page;
    out.close();
    if (!out) {
        std::fprintf(stderr, "region-demo-manpage: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
