// A PostgreSQL server of the tests' own (support/pg_server.h) for tests that
// are not C++ (the end-to-end scripts): prints "PORT DATABASE" of a new, empty
// database once it is running, and stops the server when its standard input
// ends.
#include <iostream>
#include <string>

#include "support/pg_server.h"

int main() {
  try {
    velmora::testing::PgServer server;
    const std::string db = server.create_database();
    std::cout << server.port() << " " << db << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "pg_test_server: " << e.what() << std::endl;
    return 1;
  }
}
