# The QR image test reads the image the build puts beside the program.
if(TARGET velmora_qr_image)
  add_dependencies(test_app velmora_qr_image)
endif()
# The register tool's program, run by its tests with arguments in any script.
add_dependencies(test_app velmora-register)
target_compile_definitions(test_app PRIVATE VELMORA_REGISTER_PROGRAM="$<TARGET_FILE_NAME:velmora-register>")
