# graphics_png: PNG files to and from surfaces, through libpng.
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
add_library(graphics_png ${CMAKE_CURRENT_SOURCE_DIR}/Png.cpp)
target_link_libraries(graphics_png PUBLIC graphics PRIVATE project_warnings PkgConfig::LIBPNG)
