// diagram-dump: a test tool, never installed, that runs one stage of the
// diagram pipeline on a file and prints what comes out.
//
//   diagram-dump product FILE   reads FILE as a diagram product and writes
//                               it indented with a final line feed, or
//                               prints the reader's message (exit 2)

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "velmar/diagram/product/read.hpp"
#include "velmar/diagram/product/write.hpp"

namespace {

int usage() {
  std::cerr << "usage: diagram-dump product FILE\n";
  return 2;
}

int dump_product(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cerr << "cannot read " << path << "\n";
    return 2;
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto product = velmar::diagram::parse_diagram_product(text);
  if (!product) {
    std::cerr << product.error().to_string() << "\n";
    return 2;
  }
  auto written = velmar::diagram::write_diagram_product_pretty(velmar::diagram::written_form(*product));
  if (!written) {
    std::cerr << velmar::diagram::serialization_error_text(written.error()) << "\n";
    return 2;
  }
  std::cout << *written << '\n';
  return std::cout.flush() ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string_view mode = argv[1];
  if (mode == "product") return dump_product(argv[2]);
  return usage();
}
