#include "toolkit/WindowDefinition.h"

#include "graphics/Surface.h"
#include "toolkit/TForm.h"
#include "toolkit/TLabel.h"
#include "toolkit/TPaintBox.h"
#include "toolkit/TPublisher.h"
#include "toolkit/Utf8.h"

#include <charconv>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace toolkit {

DefinitionError::DefinitionError(const std::string& source, int line, const std::string& what, const std::string& word)
    : std::runtime_error(source + ":" + std::to_string(line) + ": " + what + " '" + word + "'"),
      FLine(line), FWord(word) {}

namespace {

enum class TokenKind { Name, Number, String, Symbol };

struct Token {
    TokenKind kind;
    std::string text;   // a string's value without quotes and escapes
};

struct Value {
    enum class Kind { Number, String, Name, Set } kind = Kind::Name;
    long long number = 0;
    std::string text;                 // string or name
    std::vector<std::string> names;   // set
    std::string word;                 // as written, for messages
};

template <class E>
using NameTable = std::initializer_list<std::pair<std::string_view, E>>;

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Reader {
public:
    Reader(TForm& form, std::string_view source, std::string_view text)
        : FForm(form), FSource(source), FText(text) {
        form.publish(FPublisher);
    }

    void run() {
        std::size_t pos = 0;
        while (pos <= FText.size()) {
            const std::size_t end = std::min(FText.find('\n', pos), FText.size());
            ++FLine;
            statement(tokenize(FText.substr(pos, end - pos)));
            if (end == FText.size()) break;
            pos = end + 1;
        }
        if (!FOpen.empty()) fail("missing '}' for", FOpen.back().name);
        if (!FSeenRoot) fail("no window in the definition: expected", "Name: Class {");
        for (const auto& [name, binder] : FPublisher.fields())
            if (!FBound.contains(name)) fail("field not made by the definition:", name);
    }

private:
    struct Open {
        std::string name;
        TComponent* component;   // the form itself for the window
        std::set<std::string, std::less<>> set;   // properties given, to refuse repeats
    };

    [[noreturn]] void fail(const std::string& what, const std::string& word) const {
        throw DefinitionError(std::string(FSource), FLine, what, word);
    }

    std::vector<Token> tokenize(std::string_view line) const {
        std::vector<Token> tokens;
        std::size_t i = 0;
        while (i < line.size()) {
            const char c = line[i];
            if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
            if (c == '#') break;
            if (isNameStart(c)) {
                std::size_t j = i;
                while (j < line.size() && isNameChar(line[j])) ++j;
                tokens.push_back({TokenKind::Name, std::string(line.substr(i, j - i))});
                i = j;
            } else if (isDigit(c) || (c == '-' && i + 1 < line.size() && isDigit(line[i + 1]))) {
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

    static bool isSymbol(const Token& t, char c) { return t.kind == TokenKind::Symbol && t.text.size() == 1 && t.text[0] == c; }

    void statement(const std::vector<Token>& t) {
        if (t.empty()) return;
        if (isSymbol(t[0], '}')) {
            if (t.size() > 1) fail("unexpected text after '}':", t[1].text);
            if (FOpen.empty()) fail("unexpected", "}");
            FOpen.pop_back();
            return;
        }
        if (t[0].kind != TokenKind::Name) fail("malformed line: expected a name at", t[0].text);
        if (t.size() >= 2 && isSymbol(t[1], ':')) return openComponent(t);
        // Property: Name(.Name)* = value
        std::string property = t[0].text;
        std::size_t i = 1;
        while (i + 1 < t.size() && isSymbol(t[i], '.') && t[i + 1].kind == TokenKind::Name) {
            property += "." + t[i + 1].text;
            i += 2;
        }
        if (i >= t.size() || !isSymbol(t[i], '='))
            fail("malformed line: expected 'Property = value' or 'Name: Class {' after", property);
        if (FOpen.empty()) fail("property outside any component:", property);
        Value v = value(t, i + 1, property);
        Open& open = FOpen.back();
        if (!open.set.insert(property).second) fail("property given twice:", property);
        setProperty(*open.component, property, v);
    }

    Value value(const std::vector<Token>& t, std::size_t i, const std::string& property) const {
        if (i >= t.size()) fail("missing value for", property);
        Value v;
        const Token& first = t[i];
        std::size_t next = i + 1;
        v.word = first.text;
        switch (first.kind) {
        case TokenKind::Number: {
            v.kind = Value::Kind::Number;
            const char* b = first.text.data();
            const char* e = b + first.text.size();
            const auto [p, ec] = std::from_chars(b, e, v.number);
            if (ec == std::errc::result_out_of_range) fail("number out of range:", first.text);
            if (ec != std::errc() || p != e) fail("not a whole number:", first.text);
            break;
        }
        case TokenKind::String: v.kind = Value::Kind::String; v.text = first.text; break;
        case TokenKind::Name: v.kind = Value::Kind::Name; v.text = first.text; break;
        case TokenKind::Symbol:
            if (!isSymbol(first, '[')) fail("malformed value:", first.text);
            v.kind = Value::Kind::Set;
            v.word = "[";
            for (;;) {
                if (next >= t.size()) fail("missing ']' in the value of", property);
                if (isSymbol(t[next], ']') && v.names.empty()) { ++next; break; }
                if (t[next].kind != TokenKind::Name) fail("malformed set: expected a name at", t[next].text);
                v.names.push_back(t[next].text);
                v.word += t[next].text;
                ++next;
                if (next < t.size() && isSymbol(t[next], ',')) { v.word += ", "; ++next; continue; }
                if (next < t.size() && isSymbol(t[next], ']')) { ++next; break; }
                fail("missing ']' in the value of", property);
            }
            v.word += "]";
            break;
        }
        if (next < t.size()) fail("unexpected text after the value:", t[next].text);
        return v;
    }

    void openComponent(const std::vector<Token>& t) {
        const std::string& name = t[0].text;
        if (t.size() < 3 || t[2].kind != TokenKind::Name) fail("malformed line: expected 'Name: Class {' at", name);
        if (t.size() < 4 || !isSymbol(t[3], '{')) fail("malformed line: expected '{' after", t[2].text);
        if (t.size() > 4) fail("unexpected text after '{':", t[4].text);
        const std::string& className = t[2].text;

        if (FOpen.empty()) {
            if (FSeenRoot) fail("a definition holds one window; unexpected", name);
            if (className != FForm.ClassName()) fail("the window's class is " + std::string(FForm.ClassName()) + ", not", className);
            FSeenRoot = true;
            FForm.SetName(name);
            FOpen.push_back({name, &FForm, {}});
            return;
        }
        if (FOpen.back().component != &FForm)
            fail(std::string(FOpen.back().component->ClassName()) + " cannot hold components:", name);
        if (FForm.FindComponent(name) || name == FForm.Name()) fail("name used twice:", name);

        std::unique_ptr<TControl> made;
        if (className == "TPaintBox") made = std::make_unique<TPaintBox>(&FForm);
        else if (className == "TLabel") made = std::make_unique<TLabel>(&FForm);
        else fail("unknown class", className);

        const auto field = FPublisher.fields().find(name);
        if (field == FPublisher.fields().end())
            fail("no field of that name in " + std::string(FForm.ClassName()) + ":", name);
        if (!field->second(made.get()))
            fail("the field cannot hold a " + className + ":", name);
        FBound.insert(name);

        TControl* control = made.get();
        control->SetName(name);
        FForm.Adopt(std::move(made));
        control->SetParent(&FForm);
        FOpen.push_back({name, control, {}});
    }

    template <class E>
    E lookup(const Value& v, NameTable<E> table, const std::string& property) const {
        if (v.kind != Value::Kind::Name) fail(property + " takes a name, not", v.word);
        for (const auto& [name, value] : table)
            if (name == v.text) return value;
        fail("unknown value of " + property + ":", v.word);
    }

    long long number(const Value& v, const std::string& property, long long low, long long high) const {
        if (v.kind != Value::Kind::Number) fail(property + " takes a whole number, not", v.word);
        if (v.number < low || v.number > high)
            fail(property + " must lie in [" + std::to_string(low) + ", " + std::to_string(high) + "], not", v.word);
        return v.number;
    }
    int coordinate(const Value& v, const std::string& property) const {
        return static_cast<int>(number(v, property, -graphics::Surface::kMaxDimension, graphics::Surface::kMaxDimension));
    }
    int extent(const Value& v, const std::string& property) const {
        return static_cast<int>(number(v, property, 0, graphics::Surface::kMaxDimension));
    }
    bool boolean(const Value& v, const std::string& property) const {
        return lookup<bool>(v, {{"True", true}, {"False", false}}, property);
    }
    std::string string(const Value& v, const std::string& property) const {
        if (v.kind != Value::Kind::String) fail(property + " takes a \"string\", not", v.word);
        std::u16string check;
        if (!utf8ToUtf16(v.text, check)) fail(property + " is not valid UTF-8:", v.word);
        return v.text;
    }
    TColor color(const Value& v, const std::string& property) const {
        return lookup<TColor>(v, {{"clBtnFace", clBtnFace}, {"clWindowText", clWindowText}, {"clWindow", clWindow},
                                  {"clBtnText", clBtnText}, {"clBlack", clBlack}, {"clWhite", clWhite}}, property);
    }
    template <class E>
    unsigned set(const Value& v, NameTable<E> table, const std::string& property) const {
        if (v.kind != Value::Kind::Set) fail(property + " takes a set like [a, b], not", v.word);
        unsigned bits = 0;
        for (const std::string& n : v.names) {
            Value one;
            one.text = n;
            one.word = n;
            bits |= static_cast<unsigned>(lookup<E>(one, table, property));
        }
        return bits;
    }

    template <class F>
    F handler(const Value& v, const std::map<std::string, F, std::less<>>& handlers, const std::string& property) const {
        if (v.kind != Value::Kind::Name) fail(property + " takes a handler name, not", v.word);
        const auto it = handlers.find(v.text);
        if (it != handlers.end()) return it->second;
        const bool elsewhere = FPublisher.notifyHandlers().contains(v.text) || FPublisher.mouseMoveHandlers().contains(v.text);
        fail(elsewhere ? "the handler does not fit " + property + ":"
                       : "no handler of that name in " + std::string(FForm.ClassName()) + ":", v.text);
    }

    bool setFont(TFont& font, const std::string& property, const Value& v) const {
        if (property == "Font.Name") font.SetName(string(v, property));
        else if (property == "Font.Height") font.SetHeight(static_cast<int>(number(v, property, -1000, 1000)));
        else if (property == "Font.Color") font.SetColor(color(v, property));
        else if (property == "Font.Charset")
            font.SetCharset(lookup<TFontCharset>(v, {{"ANSI_CHARSET", ANSI_CHARSET}, {"DEFAULT_CHARSET", DEFAULT_CHARSET},
                                                     {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET}}, property));
        else if (property == "Font.Style")
            font.SetStyle(static_cast<TFontStyles>(set<TFontStyle>(v, {{"fsBold", fsBold}, {"fsItalic", fsItalic}}, property)));
        else return false;
        return true;
    }

    void setProperty(TComponent& target, const std::string& p, const Value& v) {
        bool known = false;
        if (auto* form = dynamic_cast<TForm*>(&target)) known = setFormProperty(*form, p, v);
        else if (auto* control = dynamic_cast<TControl*>(&target)) known = setControlProperty(*control, p, v);
        if (!known) fail("unknown property of " + std::string(target.ClassName()) + ":", p);
    }

    bool setFormProperty(TForm& f, const std::string& p, const Value& v) const {
        if (p == "Caption") f.SetCaption(string(v, p));
        else if (p == "ClientWidth") f.SetClientWidth(extent(v, p));
        else if (p == "ClientHeight") f.SetClientHeight(extent(v, p));
        else if (p == "Left") f.SetLeft(coordinate(v, p));
        else if (p == "Top") f.SetTop(coordinate(v, p));
        else if (p == "Position")
            f.SetPosition(lookup<TPosition>(v, {{"poDesigned", TPosition::poDesigned}, {"poScreenCenter", TPosition::poScreenCenter},
                                                {"poMainFormCenter", TPosition::poMainFormCenter}}, p));
        else if (p == "BorderStyle")
            f.SetBorderStyle(lookup<TBorderStyle>(v, {{"bsNone", TBorderStyle::bsNone}, {"bsSingle", TBorderStyle::bsSingle},
                                                      {"bsSizeable", TBorderStyle::bsSizeable}, {"bsDialog", TBorderStyle::bsDialog}}, p));
        else if (p == "BorderIcons")
            f.SetBorderIcons(static_cast<TBorderIcons>(set<TBorderIcon>(v, {{"biSystemMenu", biSystemMenu}, {"biMinimize", biMinimize},
                                                                            {"biMaximize", biMaximize}, {"biHelp", biHelp}}, p)));
        else if (p == "Color") f.SetColor(color(v, p));
        else if (p == "Scaled") f.SetScaled(boolean(v, p));
        else if (p == "OnDestroy") f.OnDestroy = handler(v, FPublisher.notifyHandlers(), p);
        else return setFont(*f.Font(), p, v);
        return true;
    }

    bool setControlProperty(TControl& c, const std::string& p, const Value& v) const {
        auto* label = dynamic_cast<TLabel*>(&c);
        auto* paintBox = dynamic_cast<TPaintBox*>(&c);
        if (p == "Left") c.SetLeft(coordinate(v, p));
        else if (p == "Top") c.SetTop(coordinate(v, p));
        else if (p == "Width") c.SetWidth(extent(v, p));
        else if (p == "Height") c.SetHeight(extent(v, p));
        else if (p == "Visible") c.SetVisible(boolean(v, p));
        else if (p == "Align")
            c.SetAlign(lookup<TAlign>(v, {{"alNone", TAlign::alNone}, {"alTop", TAlign::alTop},
                                          {"alBottom", TAlign::alBottom}, {"alClient", TAlign::alClient}}, p));
        else if (p == "ParentFont") c.SetParentFont(boolean(v, p));
        else if (p == "OnMouseMove") c.OnMouseMove = handler(v, FPublisher.mouseMoveHandlers(), p);
        else if (paintBox && p == "OnPaint") paintBox->OnPaint = handler(v, FPublisher.notifyHandlers(), p);
        else if (label && p == "Caption") {
            std::u16string text;
            if (!utf8ToUtf16(string(v, p), text)) fail(p + " is not valid UTF-8:", v.word);
            label->SetCaption(std::move(text));
        } else if (label && p == "AutoSize") label->SetAutoSize(boolean(v, p));
        else if (label && p == "Transparent") label->SetTransparent(boolean(v, p));
        else if (setFont(*c.Font(), p, v)) {
            // A font of its own: the control stops following its parent's.
            c.SetParentFont(false);
            if (label) label->FontChanged();
        } else return false;
        return true;
    }

    TForm& FForm;
    std::string_view FSource;
    std::string_view FText;
    TPublisher FPublisher;
    int FLine = 0;
    bool FSeenRoot = false;
    std::vector<Open> FOpen;
    std::set<std::string, std::less<>> FBound;
};

} // namespace

void applyWindowDefinition(TForm& form, std::string_view source, std::string_view text) {
    Reader(form, source, text).run();
}

} // namespace toolkit
