# toolkit_support: text through fontconfig and FreeType, and the manifest reader (expat).
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
add_library(toolkit_support
    ${CMAKE_CURRENT_SOURCE_DIR}/TextEngine.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/FontMatcher.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/FreeTypeFace.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Manifest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/MessageBoxView.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Utf8.cpp)
target_link_libraries(toolkit_support
    PUBLIC graphics
    PRIVATE project_warnings PkgConfig::FONTCONFIG PkgConfig::FREETYPE PkgConfig::EXPAT)
# The face drawn with when fontconfig finds no usable font (Debian's xfonts-base).
find_file(REGION_DEMO_BUILTIN_FONT 7x13.pcf.gz PATHS /usr/share/fonts/X11/misc NO_DEFAULT_PATH REQUIRED)
embed_file(toolkit_support ${REGION_DEMO_BUILTIN_FONT} builtin_font)
