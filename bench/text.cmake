# text-bench: drawing and measuring the label's text with a warm glyph cache, beside cairo.
pkg_check_modules(TEXT_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
add_executable(text-bench ${CMAKE_CURRENT_SOURCE_DIR}/TextBench.cpp)
target_link_libraries(text-bench PRIVATE toolkit_text PkgConfig::TEXT_BENCH_CAIRO benchmark::benchmark project_warnings)
