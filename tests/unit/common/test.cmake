# The argument reader's test runs a program of its own through it.
add_executable(print_arguments "${CMAKE_CURRENT_LIST_DIR}/helpers/print_arguments.cpp")
target_link_libraries(print_arguments PRIVATE velmora_common)
set_target_properties(print_arguments PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests")
add_dependencies(test_common print_arguments)
target_compile_definitions(test_common PRIVATE PRINT_ARGUMENTS_PROGRAM="tests/$<TARGET_FILE_NAME:print_arguments>")
# The UTF-8 tests compare with utf8proc's own categories.
find_package(PkgConfig REQUIRED)
pkg_check_modules(COMMON_TEST_UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
target_link_libraries(test_common PRIVATE PkgConfig::COMMON_TEST_UTF8PROC)
