# toolkit-bench: the toolkit's event loop on the offscreen backend with the real main window.
add_executable(toolkit-bench ${CMAKE_CURRENT_SOURCE_DIR}/toolkitBench.cpp)
target_link_libraries(toolkit-bench PRIVATE shell_unit1 backend_offscreen toolkit_accessibility benchmark::benchmark project_warnings)
set_target_properties(toolkit-bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
