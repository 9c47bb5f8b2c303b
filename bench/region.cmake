# region-bench: painting and point tests of the two circles, ours beside cairo and pixman.
# cairo and pixman are for comparison only; nothing but this benchmark links them.
pkg_check_modules(REGION_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo pixman-1)
add_executable(region-bench ${CMAKE_CURRENT_LIST_DIR}/region_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/region_alloc_count.cpp)
target_link_libraries(region-bench PRIVATE regions graphics benchmark::benchmark PkgConfig::REGION_BENCH_CAIRO
                                           project_warnings)
set_target_properties(region-bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
