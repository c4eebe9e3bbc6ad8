# The sign-in tests run HTTPS servers of their own: cpp-httplib and raw
# OpenSSL ones (for answers that break off or trickle).
# cpp-httplib is vcpkg's CMake package httplib::httplib (the MSVC build) or, from Debian and the
# Windows stage's cache, the pkg-config module cpp-httplib.
find_package(OpenSSL REQUIRED)
find_package(httplib CONFIG QUIET)
if(TARGET httplib::httplib)
  target_link_libraries(test_login PRIVATE httplib::httplib)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LOGIN_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(test_login PRIVATE PkgConfig::LOGIN_TEST_HTTPLIB)
endif()
target_link_libraries(test_login PRIVATE OpenSSL::SSL OpenSSL::Crypto)
# One test signs in against the stand-in booking service itself.
if(TARGET velmora-demo-service)
  add_dependencies(test_login velmora-demo-service)
endif()
