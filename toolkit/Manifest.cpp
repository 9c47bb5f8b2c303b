/*
 * Reads an application manifest with expat and keeps three settings from it. parseManifest() hands
 * the whole text over in one call; the element callbacks reach a State through expat's user-data
 * pointer, which tracks the open elements and fills the result. A handler that meets a bad value
 * does not throw through expat's C code: it stores the message and stops the parser, and
 * parseManifest() throws once XML_Parse has returned.
 */
#include "toolkit/Manifest.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace toolkit {
namespace {

constexpr char kSeparator = '|';

// Namespace-aware parsing hands us "uri|local"; a manifest may or may not put its
// elements in the assembly namespaces, so only the local name counts.
std::string_view localName(const XML_Char* name) {
    std::string_view n(name);
    // The last bar is the separator, since an XML name cannot contain one: "urn:x|assembly" gives
    // "assembly". A name in no namespace arrives without a bar and is kept whole.
    const auto bar = n.rfind(kSeparator);
    return bar == std::string_view::npos ? n : n.substr(bar + 1);
}

const XML_Char* attribute(const XML_Char** attrs, std::string_view wanted) {
    // Expat passes names and values alternately and ends the array with a null, hence the step of
    // two.
    for (; attrs[0]; attrs += 2)
        if (localName(attrs[0]) == wanted) return attrs[1];
    return nullptr;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct ParserDeleter {
    void operator()(XML_Parser p) const noexcept { XML_ParserFree(p); }
};

struct State {
    XML_Parser parser = nullptr;
    Manifest result;
    std::vector<std::string> path;   // local names of the open elements
    std::string error;               // set by a handler that stopped the parser

    void fail(std::string cause) {
        // The first cause wins: expat may still deliver a callback after being stopped, and that
        // must not replace the message.
        if (!error.empty()) return;
        error = "manifest: line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " + std::move(cause);
        XML_StopParser(parser, XML_FALSE);
    }

    // Looks at the immediate parent only, not at elements further out.
    bool inside(std::string_view parent) const { return !path.empty() && path.back() == parent; }

    void start(std::string_view name, const XML_Char** attrs) {
        if (path.empty() && name != "assembly") {
            fail("the root element is <" + std::string(name) + ">, not <assembly>");
            return;
        }
        if (name == "assemblyIdentity" && inside("dependentAssembly")) {
            const XML_Char* id = attribute(attrs, "name");
            const XML_Char* version = attribute(attrs, "version");
            if (id && equalsIgnoringCase(id, "Microsoft.Windows.Common-Controls") && version &&
                std::strncmp(version, "6.", 2) == 0)
                result.commonControls6 = true;
        } else if (name == "requestedExecutionLevel") {
            if (const XML_Char* level = attribute(attrs, "level")) result.executionLevel = level;
            if (const XML_Char* ui = attribute(attrs, "uiAccess")) {
                if (equalsIgnoringCase(ui, "true"))
                    result.uiAccess = true;
                else if (equalsIgnoringCase(ui, "false"))
                    result.uiAccess = false;
                else
                    fail("uiAccess is \"" + std::string(ui) + "\", not true or false");
            }
        }
        // Pushed after the checks above, so that inside() sees the parent and not the element
        // itself.
        path.emplace_back(name);
    }
};

} // namespace

Manifest parseManifest(std::string_view xml) {
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreateNS(nullptr, kSeparator));
    if (!parser) throw std::runtime_error("manifest: out of memory creating the XML parser");
    if (xml.size() > static_cast<std::size_t>(INT_MAX)) throw std::runtime_error("manifest: too large to parse");

    State state;
    state.parser = parser.get();
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char* name, const XML_Char** attrs) {
            static_cast<State*>(data)->start(localName(name), attrs);
        },
        [](void* data, const XML_Char*) {
            auto* s = static_cast<State*>(data);
            // A rejected root was never pushed, yet its end tag may still be reported, as for
            // <x/>.
            if (!s->path.empty()) s->path.pop_back();
        });

    // XML_TRUE marks this as the last piece of input, so a document that breaks off early is an
    // error.
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK) {
        // After a handler's stop, expat's own error says only that parsing was aborted, so the
        // stored cause goes first.
        if (!state.error.empty()) throw std::runtime_error(state.error);
        throw std::runtime_error("manifest: line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                                 ", column " + std::to_string(XML_GetCurrentColumnNumber(parser.get())) +
                                 ": " + XML_ErrorString(XML_GetErrorCode(parser.get())));
    }
    return state.result;
}

} // namespace toolkit
