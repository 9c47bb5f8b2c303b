# X11 figures, printed by bench/x11-bench.sh under its own Xvfb; never run as tests.
pkg_check_modules(X11_BENCH_DEPS REQUIRED IMPORTED_TARGET x11 xext xtst fontconfig freetype2)

add_executable(x11_baseline ${CMAKE_CURRENT_LIST_DIR}/x11/x11_baseline.cpp)
target_include_directories(x11_baseline PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(x11_baseline PRIVATE PkgConfig::X11_BENCH_DEPS project_warnings)

add_executable(x11_probe ${CMAKE_CURRENT_LIST_DIR}/x11/x11_probe.cpp ${PROJECT_SOURCE_DIR}/tests/x11/XTestSupport.cpp ${PROJECT_SOURCE_DIR}/tests/support/Processes.cpp)
target_include_directories(x11_probe PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/x11)
target_link_libraries(x11_probe PRIVATE backend_x11 regions PkgConfig::X11_BENCH_DEPS project_warnings)
target_compile_definitions(x11_probe PRIVATE TEST_DESKTOP="${PROJECT_SOURCE_DIR}/tests/support/test-desktop")

add_executable(x11_present_bench ${CMAKE_CURRENT_LIST_DIR}/x11/x11_present_bench.cpp)
target_include_directories(x11_present_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(x11_present_bench PRIVATE backend_x11 PkgConfig::X11_BENCH_DEPS benchmark::benchmark project_warnings)

add_executable(x11_resize_baseline ${CMAKE_CURRENT_LIST_DIR}/x11/x11_resize_baseline.cpp)
target_link_libraries(x11_resize_baseline PRIVATE PkgConfig::X11_BENCH_DEPS project_warnings)
