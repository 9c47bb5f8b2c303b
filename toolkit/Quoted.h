#pragma once

#include <string>
#include <string_view>

namespace toolkit {

// `text` as one-line messages show a name from the user: in single quotes, or where it holds
// a control character or a quote, as the shell's $'...' with those escaped, so that a newline
// in a path can never split the line or pass for another one. Other bytes stay as they are
// (a UTF-8 name reads as itself).
inline std::string quoted(std::string_view text) {
    bool plain = true;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '\'') plain = false;
    }
    if (plain) return "'" + std::string(text) + "'";
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "$'";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                out += "\\x";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            } else {
                out += c;
            }
        }
    }
    return out + "'";
}

} // namespace toolkit
