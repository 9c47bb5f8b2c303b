/*
 * Turns the text of a window definition into a tree of component and property nodes, one line at a
 * time. run() cuts out a line, tokenize() splits it and statement() acts on it, so no string, set
 * or statement can run on into the next line. The open components form a stack: an opening line
 * pushes one, a closing brace pops it, and a property goes to the one on top. The first fault ends
 * the parse: fail() throws, and run() stores the error beside the tree built so far.
 */
#include "toolkit/DefinitionParser.h"

#include <charconv>
#include <set>
#include <utility>

namespace toolkit {

// The message reads like a compiler's, for example main.def:3: unexpected '}', while line and word
// are also kept apart for callers.
DefinitionError::DefinitionError(const std::string& source, int line, const std::string& what, const std::string& word)
    : std::runtime_error(source + ":" + std::to_string(line) + ": " + what + " '" + word + "'"),
      line_(line), word_(word) {}

namespace {

enum class TokenKind { Name, Number, String, Symbol };

struct Token {
    TokenKind kind;
    std::string text;   // a string's value without quotes and escapes
};

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The kind is compared too, so a quoted "]" inside a set is a string and does not close it.
bool isSymbol(const Token& t, char c) { return t.kind == TokenKind::Symbol && t.text.size() == 1 && t.text[0] == c; }

class Parser {
public:
    Parser(std::string_view source, std::string_view text) : source_(source), text_(text) {}

    ParsedDefinition run() {
        try {
            std::size_t pos = 0;
            while (pos <= text_.size()) {
                const std::size_t end = std::min(text_.find('\n', pos), text_.size());
                ++line_;
                statement(tokenize(text_.substr(pos, end - pos)));
                if (end == text_.size()) break;
                pos = end + 1;
            }
            // Reported at the last line of the text, with the name of the innermost component
            // still open.
            if (!open_.empty()) fail("missing '}' for", open_.back().node->name);
            if (!result_.window) fail("no window in the definition: expected", "Name: Class {");
        } catch (DefinitionError& e) {
            result_.fault = std::move(e);
        }
        result_.lastLine = line_;
        // result_ is a member, so without the move it would be copied. The move empties the
        // parser, which therefore serves for one run.
        return std::move(result_);
    }

private:
    struct Open {
        // Points into result_.window or into the parent's children; the tree owns the node.
        DefinitionNode* node;
        std::set<std::string, std::less<>> given;   // properties given, to refuse repeats
    };

    [[noreturn]] void fail(const std::string& what, const std::string& word) const {
        throw DefinitionError(std::string(source_), line_, what, word);
    }

    std::vector<Token> tokenize(std::string_view line) const {
        std::vector<Token> tokens;
        std::size_t i = 0;
        while (i < line.size()) {
            const char c = line[i];
            // A carriage return counts as a blank, so text with CRLF line ends parses the same.
            if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
            // Strings are consumed whole further down, so a # inside quotes never gets here and
            // starts no comment.
            if (c == '#') break;
            if (isNameStart(c)) {
                std::size_t j = i;
                while (j < line.size() && isNameChar(line[j])) ++j;
                tokens.push_back({TokenKind::Name, std::string(line.substr(i, j - i))});
                i = j;
            } else if (isDigit(c) || (c == '-' && i + 1 < line.size() && isDigit(line[i + 1]))) {
                // Letters are taken in as well, so 12px stays one token and value() can refuse it
                // by its full text instead of seeing a number followed by a name.
                std::size_t j = i + 1;
                while (j < line.size() && isNameChar(line[j])) ++j;
                tokens.push_back({TokenKind::Number, std::string(line.substr(i, j - i))});
                i = j;
            } else if (c == '"') {
                std::string value;
                std::size_t j = i + 1;
                for (;; ++j) {
                    if (j >= line.size()) fail("unterminated string", std::string(line.substr(i)));
                    if (line[j] == '"') break;
                    if (line[j] == '\\') {
                        if (j + 1 >= line.size() || (line[j + 1] != '"' && line[j + 1] != '\\'))
                            fail("unknown escape in string (only \\\" and \\\\)", std::string(line.substr(j, 2)));
                        // Steps over the backslash, so the push below stores the escaped character
                        // and the quote test above never sees an escaped quote.
                        ++j;
                    }
                    value.push_back(line[j]);
                }
                tokens.push_back({TokenKind::String, std::move(value)});
                i = j + 1;
            } else if (std::string_view("=:{}[],.").find(c) != std::string_view::npos) {
                tokens.push_back({TokenKind::Symbol, std::string(1, c)});
                ++i;
            } else {
                std::size_t j = i;
                while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
                fail("unexpected character", std::string(line.substr(i, j - i)));
            }
        }
        return tokens;
    }

    void statement(const std::vector<Token>& t) {
        if (t.empty()) return;
        // A closing brace has to stand alone on its line; only a comment may follow it.
        if (isSymbol(t[0], '}')) {
            if (t.size() > 1) fail("unexpected text after '}':", t[1].text);
            if (open_.empty()) fail("unexpected", "}");
            open_.pop_back();
            return;
        }
        if (t[0].kind != TokenKind::Name) fail("malformed line: expected a name at", t[0].text);
        if (t.size() >= 2 && isSymbol(t[1], ':')) return openComponent(t);
        // Property: Name(.Name)* = value
        std::string property = t[0].text;
        // i ends on the token after the dotted name: for Font.Name = "x" it goes from 1 to 3,
        // where the = must be, and property is "Font.Name".
        std::size_t i = 1;
        while (i + 1 < t.size() && isSymbol(t[i], '.') && t[i + 1].kind == TokenKind::Name) {
            property += "." + t[i + 1].text;
            i += 2;
        }
        if (i >= t.size() || !isSymbol(t[i], '='))
            fail("malformed line: expected 'Property = value' or 'Name: Class {' after", property);
        if (open_.empty()) fail("property outside any component:", property);
        DefinitionValue v = value(t, i + 1, property);
        Open& open = open_.back();
        // The full dotted name is the key, so Font.Name and Font.Size can stand together, and the
        // same name may return in another component. insert copies the string, which leaves it
        // whole for the message and for the move below.
        if (!open.given.insert(property).second) fail("property given twice:", property);
        open.node->children.push_back(
            {DefinitionNode::Kind::Property, line_, std::move(property), {}, std::move(v), {}});
    }

    DefinitionValue value(const std::vector<Token>& t, std::size_t i, const std::string& property) const {
        if (i >= t.size()) fail("missing value for", property);
        DefinitionValue v;
        const Token& first = t[i];
        std::size_t next = i + 1;
        v.word = first.text;
        switch (first.kind) {
        case TokenKind::Number: {
            v.kind = DefinitionValue::Kind::Number;
            const char* b = first.text.data();
            const char* e = b + first.text.size();
            const auto [p, ec] = std::from_chars(b, e, v.number);
            if (ec == std::errc::result_out_of_range) fail("number out of range:", first.text);
            // from_chars stops at the first character it cannot use, so 12px converts to 12 with p
            // short of e; comparing the two is what refuses it.
            if (ec != std::errc() || p != e) fail("not a whole number:", first.text);
            break;
        }
        case TokenKind::String: v.kind = DefinitionValue::Kind::String; v.text = first.text; break;
        case TokenKind::Name: v.kind = DefinitionValue::Kind::Name; v.text = first.text; break;
        case TokenKind::Symbol:
            if (!isSymbol(first, '[')) fail("malformed value:", first.text);
            v.kind = DefinitionValue::Kind::Set;
            v.word.assign(1, '[');   // not = "[": GCC 12 warns of a false overlap (-Wrestrict)
            for (;;) {
                if (next >= t.size()) fail("missing ']' in the value of", property);
                // A closing bracket is accepted here only for an empty set. After a comma names is
                // no longer empty, so [a,] fails below for want of a name.
                if (isSymbol(t[next], ']') && v.names.empty()) { ++next; break; }
                if (t[next].kind != TokenKind::Name) fail("malformed set: expected a name at", t[next].text);
                v.names.push_back(t[next].text);
                // word is rebuilt from the tokens, which evens out the spacing: both [a,b] and [ a
                // , b ] give "[a, b]".
                v.word += t[next].text;
                ++next;
                if (next < t.size() && isSymbol(t[next], ',')) { v.word += ", "; ++next; continue; }
                if (next < t.size() && isSymbol(t[next], ']')) { ++next; break; }
                fail("missing ']' in the value of", property);
            }
            v.word += "]";
            break;
        }
        // A line holds one value. This is also where 1.5 is refused: it arrives as 1, a dot and 5,
        // and the dot is left over.
        if (next < t.size()) fail("unexpected text after the value:", t[next].text);
        return v;
    }

    void openComponent(const std::vector<Token>& t) {
        const std::string& name = t[0].text;
        // The checks go from left to right and each message names the last part that was in order,
        // or the first one too many.
        if (t.size() < 3 || t[2].kind != TokenKind::Name) fail("malformed line: expected 'Name: Class {' at", name);
        if (t.size() < 4 || !isSymbol(t[3], '{')) fail("malformed line: expected '{' after", t[2].text);
        if (t.size() > 4) fail("unexpected text after '{':", t[4].text);

        DefinitionNode node{DefinitionNode::Kind::Component, line_, name, t[2].text, {}, {}};
        if (open_.empty()) {
            // result_.window stays set after its brace closes, so a second top-level component is
            // refused even then.
            if (result_.window) fail("a definition holds one window; unexpected", name);
            result_.window = std::move(node);
            open_.push_back({&*result_.window, {}});
            return;
        }
        // Only the innermost open component grows, so the pointers to those around it hold.
        std::vector<DefinitionNode>& siblings = open_.back().node->children;
        // The node has to be in its final place before its address is taken on the next line.
        siblings.push_back(std::move(node));
        open_.push_back({&siblings.back(), {}});
    }

    std::string_view source_;
    std::string_view text_;
    int line_ = 0;
    ParsedDefinition result_;
    std::vector<Open> open_;
};

} // namespace

// A malformed definition is not thrown to the caller but comes back in the result's fault, which
// has to be looked at before the tree is taken as complete.
ParsedDefinition parseWindowDefinition(std::string_view source, std::string_view text) {
    return Parser(source, text).run();
}

} // namespace toolkit
