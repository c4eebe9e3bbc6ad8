# The sign-in tests run HTTPS servers of their own: cpp-httplib and raw
# OpenSSL ones (for answers that break off or trickle).
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(LOGIN_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(test_login PRIVATE PkgConfig::LOGIN_TEST_HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
# One test signs in against the stand-in booking service itself.
if(TARGET velmora-demo-service)
  add_dependencies(test_login velmora-demo-service)
endif()
