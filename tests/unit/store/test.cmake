# The shared register on a real PostgreSQL server (tests/support/pg_server.h
# starts one per test program, through the machine's POSIX shell): its own
# program, so that only these tests carry the label postgres and link libpq.
# The Windows build (under wine, against the Linux machine's server, over
# TLS) has the tests that need no POSIX helper: the ones that cut the link
# (tcp_proxy_posix.cpp) or run desks as processes of their own (fork) are
# the Linux build's only.
file(GLOB store_pg_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/postgres/*_test.cpp")
# The MSVC build runs on a Windows machine, where no test can start that
# server (docs/windows.md): it has none of these tests.
if(MSVC)
  set(store_pg_tests "")
endif()
if(store_pg_tests AND WIN32 AND NOT MSVC)
  list(FILTER store_pg_tests EXCLUDE REGEX "/(faults|desks|long_calls)_test\\.cpp$")
  add_executable(test_store_postgres ${store_pg_tests})
  target_link_libraries(test_store_postgres PRIVATE velmora_test_support GTest::gtest_main velmora_store_pg velmora_app velmora_cli)
  set_target_properties(test_store_postgres PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests")
  gtest_discover_tests(test_store_postgres TEST_PREFIX "store." DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS unit LABELS store LABELS postgres ENVIRONMENT "TZ=UTC")
elseif(store_pg_tests)
  add_executable(test_store_postgres ${store_pg_tests})
  target_link_libraries(test_store_postgres PRIVATE velmora_test_support GTest::gtest_main velmora_store_pg velmora_app velmora_cli)
  set_target_properties(test_store_postgres PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests")
  # A desk of its own process for the tests of several desks at once.
  add_executable(pg_desk_worker "${CMAKE_CURRENT_LIST_DIR}/postgres/worker/desk_worker.cpp")
  target_link_libraries(pg_desk_worker PRIVATE velmora_store_pg)
  set_target_properties(pg_desk_worker PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests")
  add_dependencies(test_store_postgres pg_desk_worker)
  # The same server for the end-to-end scripts.
  add_executable(pg_test_server "${CMAKE_CURRENT_LIST_DIR}/postgres/worker/test_server.cpp")
  target_link_libraries(pg_test_server PRIVATE velmora_test_support)
  set_target_properties(pg_test_server PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests")
  gtest_discover_tests(test_store_postgres TEST_PREFIX "store." DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS unit LABELS store LABELS postgres ENVIRONMENT "TZ=UTC")
endif()
