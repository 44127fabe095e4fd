// Resolves the library environment of one data directory, as an engine
// build would, and prints what came out on one line:
//   <availability> <source> <root count> <identity> <versions extracted>
// Tests start several of these at once on one directory.

#include <cstdio>
#include <string>

#include "velmar/library_catalog/library_roots.hpp"
#include "velmar/sysml_source/source_identity.hpp"

int main(int argc, char** argv) {
  using namespace velmar::library_catalog;
  if (argc != 2) {
    std::fprintf(stderr, "usage: library_roots_probe <data directory>\n");
    return 2;
  }
  LibraryRootConfig config;
  config.cache_dir = argv[1];
  config.auto_install_stdlib = true;
  config.auto_install_kpar_libraries = true;
  config.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  auto resolution = resolve_library_roots(config);
  if (!resolution) {
    std::fprintf(stderr, "%s\n", resolution.error().c_str());
    return 1;
  }
  std::printf("%s %s %zu %s %llu\n", std::string(to_string(resolution->standard_library.availability)).c_str(),
              resolution->standard_library.source.value_or("-").c_str(), resolution->roots.size(),
              velmar::sysml_source::digest_hex(resolution->library_source_identity).c_str(),
              static_cast<unsigned long long>(managed_install_testing::extraction_count()));
  return 0;
}
