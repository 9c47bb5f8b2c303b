// The yardstick for start-up time and memory: a bare Xlib program that opens a 284x237
// window, starts fontconfig and FreeType, and draws one line of text on a light blue
// ground. It closes on WM_DELETE_WINDOW.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <vector>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x11_baseline: cannot open the display\n");
        return 1;
    }
    FcInit();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Courier New:pixelsize=13"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (match == nullptr || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch ||
        FT_Init_FreeType(&library) != 0 || FT_New_Face(library, reinterpret_cast<const char*>(file), 0, &face) != 0) {
        std::fprintf(stderr, "x11_baseline: no font\n");
        return 1;
    }
    FT_Set_Pixel_Sizes(face, 0, 13);

    constexpr int kWidth = 284, kHeight = 237;
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XStoreName(display, window, "baseline");
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);

    std::vector<unsigned> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                 ZPixmap, 0, reinterpret_cast<char*>(pixels.data()), kWidth, kHeight, 32, 0);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) break;
        if (event.type != Expose || event.xexpose.count != 0) continue;
        std::fill(pixels.begin(), pixels.end(), 0xADD8E6u);
        int penX = 17;
        for (const char* c = " Region1"; *c != '\0'; ++c) {
            if (FT_Load_Char(face, static_cast<FT_ULong>(*c), FT_LOAD_RENDER) != 0) continue;
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                for (unsigned col = 0; col < bitmap.width; ++col) {
                    const int x = penX + face->glyph->bitmap_left + static_cast<int>(col);
                    const int y = 24 - face->glyph->bitmap_top + static_cast<int>(row);
                    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
                    const unsigned a = bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + col];
                    unsigned& p = pixels[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
                    const auto blend = [&](unsigned shift) { return (((p >> shift) & 0xFFu) * (255 - a) / 255) << shift; };
                    p = blend(16) | blend(8) | blend(0);
                }
            }
            penX += static_cast<int>(face->glyph->advance.x >> 6);
        }
        XPutImage(display, window, gc, image, 0, 0, 0, 0, kWidth, kHeight);
        XFlush(display);
    }
    image->data = nullptr;
    XDestroyImage(image);
    XFreeGC(display, gc);
    XCloseDisplay(display);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return 0;
}
