# The register tool's program, run by its tests with arguments in any script.
add_dependencies(test_cli velmora-register)
target_compile_definitions(test_cli PRIVATE VELMORA_REGISTER_PROGRAM="$<TARGET_FILE_NAME:velmora-register>")
