// The label's text through our engine, and the same line through cairo's toy text API
// with the same fontconfig face, both on a warm cache.

#include "toolkit/TextEngine.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>

namespace {

const toolkit::FontKey kLabelFont{"Courier New", -13, toolkit::FontCharset::Ansi};
constexpr std::u16string_view kCaption = u" Region1 Region2";

void drawOurs(benchmark::State& state) {
    const auto& face = toolkit::TextEngine::instance().face(kLabelFont);
    graphics::Surface surface(284, 30, 0xFFF0F0F0);
    face.draw(surface, surface.bounds(), {17, 11}, kCaption, 0xFF000000);
    for (auto _ : state) {
        face.draw(surface, surface.bounds(), {17, 11}, kCaption, 0xFF000000);
        benchmark::DoNotOptimize(surface.pixels().data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(drawOurs)->Name("text_draw/ours");

void measureOurs(benchmark::State& state) {
    const auto& face = toolkit::TextEngine::instance().face(kLabelFont);
    for (auto _ : state) benchmark::DoNotOptimize(face.measure(kCaption));
}
BENCHMARK(measureOurs)->Name("text_measure/ours");

void drawCairo(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 284, 30);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "Courier New", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const std::string caption = " Region1 Region2";
    for (auto _ : state) {
        cairo_move_to(cr, 17, 22);
        cairo_show_text(cr, caption.c_str());
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(drawCairo)->Name("text_draw/cairo");

void firstFace(benchmark::State& state) {
    // A fresh size each time, across repetitions too: the fontconfig match, the file's load and the first raster.
    static int height = -8;
    for (auto _ : state) {
        const auto& face = toolkit::TextEngine::instance().face({"Courier New", --height, toolkit::FontCharset::Ansi});
        benchmark::DoNotOptimize(face.measure(kCaption));
    }
}
BENCHMARK(firstFace)->Name("text_first_face/ours")->Iterations(40);

} // namespace

BENCHMARK_MAIN();
