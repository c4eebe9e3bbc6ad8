# The QR image test reads the image the build puts beside the program.
if(TARGET velmora_qr_image)
  add_dependencies(test_app velmora_qr_image)
endif()
