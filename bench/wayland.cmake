# Wayland figures, printed by bench/wayland-bench.sh under its own weston; never run as tests.
pkg_check_modules(WAYLAND_BENCH_DEPS REQUIRED IMPORTED_TARGET wayland-client fontconfig freetype2 x11 xtst)

add_executable(wayland_baseline ${CMAKE_CURRENT_LIST_DIR}/wayland/wayland_baseline.cpp)
target_include_directories(wayland_baseline PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR})
target_link_libraries(wayland_baseline PRIVATE regions wayland_xdg_shell PkgConfig::WAYLAND_BENCH_DEPS project_warnings)

add_executable(wayland_probe ${CMAKE_CURRENT_LIST_DIR}/wayland/wayland_probe.cpp
               ${PROJECT_SOURCE_DIR}/tests/x11/XTestSupport.cpp ${PROJECT_SOURCE_DIR}/tests/support/Processes.cpp ${PROJECT_SOURCE_DIR}/tests/wayland/Weston.cpp)
target_include_directories(wayland_probe PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/x11
                           ${PROJECT_SOURCE_DIR}/tests/wayland)
target_link_libraries(wayland_probe PRIVATE regions toolkit PkgConfig::WAYLAND_BENCH_DEPS project_warnings)
target_compile_definitions(wayland_probe PRIVATE TEST_DESKTOP="${PROJECT_SOURCE_DIR}/tests/support/test-desktop")

# The close under a hostile compositor: the compositor for tests, which exists with the tests.
if(TARGET compositor_test_support)
    add_executable(wayland_close_probe ${CMAKE_CURRENT_LIST_DIR}/wayland/wayland_close_probe.cpp)
    target_include_directories(wayland_close_probe PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/x11)
    target_link_libraries(wayland_close_probe PRIVATE compositor_test_support project_warnings)
endif()

# A 60 Hz resize drag of a large window on the compositor for tests, beside painting as many
# frames at its final size offscreen.
if(TARGET compositor_test_support)
    add_executable(wayland_drag_probe ${CMAKE_CURRENT_LIST_DIR}/wayland/wayland_drag_probe.cpp)
    target_include_directories(wayland_drag_probe PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/x11)
    target_link_libraries(wayland_drag_probe PRIVATE compositor_test_support shell_unit1 backend_offscreen project_warnings)
endif()
