# The Debian package, built by `cpack -G DEB` in a Release build directory (or the `package`
# target): the program, its desktop entry, icons, man page, AppStream metadata, changelog
# and the licence as the package's copyright file. Dependencies come from the binary.
find_program(GZIP_PROGRAM gzip REQUIRED)

set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_out})

# The copyright file in Debian's machine-readable form; its licence paragraph is LICENSE,
# each line indented by one space and blank lines written as " .".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(LICENSE_TEXT "")
foreach(line IN LISTS license_lines)
    if(line STREQUAL "")
        string(APPEND LICENSE_TEXT " .\n")
    else()
        string(APPEND LICENSE_TEXT " ${line}\n")
    endif()
endforeach()
string(STRIP "${LICENSE_TEXT}" LICENSE_TEXT)
set(LICENSE_TEXT " ${LICENSE_TEXT}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${packaging_out}/copyright @ONLY)

# Debian wants man pages and changelogs compressed, without a timestamp in the header.
set(packaging_gz)
foreach(pair "${REGION_DEMO_MANPAGE}|region-demo.1.gz"
             "${CMAKE_CURRENT_LIST_DIR}/changelog|changelog.gz")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 target)
    add_custom_command(OUTPUT ${packaging_out}/${target}
                       COMMAND sh -c "\"$0\" -9n < \"$1\" > \"$2\"" ${GZIP_PROGRAM} ${source} ${packaging_out}/${target}
                       DEPENDS ${source}
                       VERBATIM)
    list(APPEND packaging_gz ${packaging_out}/${target})
endforeach()
add_custom_target(region-demo-docs ALL DEPENDS ${packaging_gz})
# The manual page is written by a tool of the shell's first.
add_dependencies(region-demo-docs region-demo-manpage-page)

install(FILES ${packaging_out}/region-demo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/shell/${REGION_DEMO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging_out}/copyright ${packaging_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME region-demo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The region-demo developers")
set(CPACK_PACKAGE_CONTACT "The region-demo developers <developers@region-demo.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two overlapping circles that tell which contain the pointer")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://region-demo.example.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The window systems' libraries, which the backends load at run time once the program knows
# which window system it opens its window on, so that shlibdeps cannot see them: from the
# versions that have every function the backends look up.
if(REGION_DEMO_HAVE_IO_ERROR_EXIT_HANDLER)
    set(x11_version "2:1.7.0")
else()
    set(x11_version "2:1.6.0")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6 (>= ${x11_version}), libxext6 (>= 2:1.3.0), libxrandr2 (>= 2:1.5.0), "
                                 "libwayland-client0 (>= 1.20.0), libwayland-cursor0 (>= 1.0.2), libxkbcommon0 (>= 0.8.0)")
string(CONCAT CPACK_DEBIAN_PACKAGE_DEPENDS ${CPACK_DEBIAN_PACKAGE_DEPENDS})
# The fonts the window's definition asks for (fontconfig falls back to any without them) and
# libsystemd, whose sd-bus reaches the accessibility bus, loaded at run time so that
# shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, libsystemd0")
# The summary above is the synopsis line; this is the long description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "One window with two overlapping filled circles, light blue on the left and\n"
    "green on the right, and a label above them that tells, as the pointer moves,\n"
    "which of the circles contain it. With --snapshot it writes a picture of the\n"
    "window to a PNG file without any display.")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
include(CPack)
