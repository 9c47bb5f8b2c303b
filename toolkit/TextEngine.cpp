#include "toolkit/TextEngine.h"

#include "toolkit/FontMatcher.h"
#include "toolkit/FreeTypeFace.h"

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace toolkit {
namespace {

std::string& programName() {
    static std::string name;
    return name;
}

// "name: text: ", or "text: " before a program has named itself.
std::string messagePrefix() { return programName().empty() ? "text: " : programName() + ": text: "; }

// Faces by description, each opened once: fontconfig's match, else the built-in face, else
// one that draws nothing; the engine says on stderr when it falls back.
class FontconfigEngine final : public TextEngine {
public:
    FontconfigEngine() {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            std::fprintf(stderr, "%sFreeType failed to initialise; text is not drawn\n", messagePrefix().c_str());
        }
        config_ = FcInitLoadConfigAndFonts();
        if (!config_) std::fprintf(stderr, "%sfontconfig failed to load its configuration\n", messagePrefix().c_str());
        if (library_ && config_) matcher_.emplace(library_, config_);
    }
    ~FontconfigEngine() override {
        faces_.clear();
        if (library_) FT_Done_FreeType(library_);
        if (config_) FcConfigDestroy(config_);
    }
    FontconfigEngine(const FontconfigEngine&) = delete;
    FontconfigEngine& operator=(const FontconfigEngine&) = delete;

    const FontFace& face(const FontKey& key) override {
        for (const auto& [k, f] : faces_)
            if (k == key) return *f;
        faces_.emplace_back(key, open(key));
        return *faces_.back().second;
    }

private:
    std::unique_ptr<FreeTypeFace> open(const FontKey& key) {
        if (matcher_)
            if (auto face = matcher_->match(key)) return face;
        if (auto face = FreeTypeFace::builtIn(library_, key.height)) {
            std::fprintf(stderr, "%sno usable font for \"%s\"; using the built-in fixed font\n",
                         messagePrefix().c_str(), key.family.c_str());
            return face;
        }
        std::fprintf(stderr, "%sno usable font for \"%s\"; text is not drawn\n", messagePrefix().c_str(),
                     key.family.c_str());
        return std::make_unique<FreeTypeFace>(nullptr, key.height, FT_LOAD_DEFAULT, false, std::string(), std::string());
    }

    FT_Library library_ = nullptr;
    FcConfig* config_ = nullptr;
    std::optional<FontMatcher> matcher_;
    std::vector<std::pair<FontKey, std::unique_ptr<FreeTypeFace>>> faces_;
};

// The engine, and the thread that may be building it; the thread is joined before the
// engine is used or destroyed.
struct Loader {
    std::thread thread;
    std::unique_ptr<FontconfigEngine> engine;
    ~Loader() { wait(); }
    void wait() {
        if (thread.joinable()) thread.join();
    }
};

Loader& loader() {
    static Loader l;
    return l;
}

// Under a tight descriptor limit, fontconfig's files opened on the loader's thread would race
// the window system's connection for the last few, and either could be the one refused.
bool descriptorsToSpare() {
    constexpr rlim_t kEnough = 64;
    rlimit limit{};
    return ::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kEnough;
}

} // namespace

void TextEngine::setProgramName(std::string name) { programName() = std::move(name); }

void TextEngine::startLoading() {
    Loader& l = loader();
    if (l.thread.joinable() || l.engine || !descriptorsToSpare()) return;
    try {
        l.thread = std::thread([&l] { l.engine = std::make_unique<FontconfigEngine>(); });
    } catch (const std::system_error&) {
        // No thread to be had: instance() loads it when first asked.
    }
}

TextEngine& TextEngine::instance() {
    Loader& l = loader();
    l.wait();
    if (!l.engine) l.engine = std::make_unique<FontconfigEngine>();
    return *l.engine;
}

} // namespace toolkit
