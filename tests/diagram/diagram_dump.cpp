// diagram-dump: a test tool, never installed, that runs one stage of the
// diagram pipeline on a file and prints what comes out.
//
//   diagram-dump product FILE   reads FILE as a diagram product and writes
//                               it indented with a final line feed, or
//                               prints the reader's message (exit 2)
//   diagram-dump prepare FILE   reads FILE as JSON and prints the view
//                               prepared from it as compact JSON with a
//                               final line feed, or the failure text
//                               (exit 2); JSON that is no diagram product
//                               is prepared as view data

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"
#include "velmar/diagram/prepare/view_preparation.hpp"
#include "velmar/diagram/product/read.hpp"
#include "velmar/diagram/product/write.hpp"

namespace {

int usage() {
  std::cerr << "usage: diagram-dump product|prepare FILE\n";
  return 2;
}

bool read_file(const char* path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cerr << "cannot read " << path << "\n";
    return false;
  }
  text.assign((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return true;
}

int dump_product(const char* path) {
  std::string text;
  if (!read_file(path, text)) return 2;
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

int dump_prepared(const char* path) {
  std::string text;
  if (!read_file(path, text)) return 2;
  auto value = velmar::common::parse_json_value(text);
  if (!value) {
    std::cerr << value.error().to_string() << "\n";
    return 2;
  }
  auto outcome = velmar::diagram::prepare_view_from_product(*value);
  switch (outcome.status) {
    case velmar::diagram::PreparationStatus::NotApplicable:
      // View data: prepared leniently, never refused.
      outcome.view = velmar::diagram::prepare_view(*value);
      break;
    case velmar::diagram::PreparationStatus::Failed:
      std::cerr << outcome.error << "\n";
      return 2;
    case velmar::diagram::PreparationStatus::Prepared: break;
  }
  std::cout << velmar::common::write_json_compact(outcome.view) << '\n';
  return std::cout.flush() ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string_view mode = argv[1];
  if (mode == "product") return dump_product(argv[2]);
  if (mode == "prepare") return dump_prepared(argv[2]);
  return usage();
}
