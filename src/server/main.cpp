#include <cstdio>
#include <cstring>

#include "velmar/server/version.hpp"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", velmar::server::program_name.data(), velmar::server::program_version.data());
    return 0;
  }
  return 0;
}
