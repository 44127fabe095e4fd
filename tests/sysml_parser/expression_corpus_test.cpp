// Every feature value and every bracketed clause of the public SysML v2
// release must be read by the expression and multiplicity rules: the files
// are valid notation. Values and brackets are found by a scan that steps
// over comments, notes, strings and quoted names.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "expression_printer.hpp"
#include "release_sites.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

namespace fs = std::filesystem;
using testing::find_sites;
using testing::read_file;
using testing::Site;

TEST(ExpressionCorpus, ReleaseValuesAndBracketsParse) {
  const fs::path root(VELMAR_SYSML_RELEASE_DIR);
  ASSERT_TRUE(fs::exists(root)) << root;
  std::size_t files = 0;
  std::size_t values = 0;
  std::size_t brackets = 0;
  std::vector<std::string> failures;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".sysml" && ext != ".kerml") continue;
    ++files;
    const std::string text = read_file(entry.path());
    testing::Text t(text, ext == ".kerml" ? Dialect::KerML : Dialect::SysML);
    for (const Site& site : find_sites(text)) {
      const ParseInput at = t.at(site.offset);
      const RecordMark before = t.context().record_mark();
      bool ok = false;
      std::uint64_t end = 0;
      if (site.bracket) {
        ++brackets;
        auto r = parse_multiplicity(at);
        ok = r.ok();
        if (ok) end = r.rest().offset;
      } else {
        ++values;
        auto r = parse_feature_value(at);
        ok = r.ok();
        if (ok) end = r.rest().offset;
      }
      if (ok && !site.bracket) {
        // What follows a value or bracket must be able to follow it.
        const ParseInput next = skip_whitespace_and_comments(t.at(end));
        const char c = next.empty() ? ';' : next.fragment.front();
        ok = std::string_view(";{}),]:=#/").find(c) != std::string_view::npos || is_name_start(static_cast<unsigned char>(c));
      }
      if (!ok) {
        const auto line = t.at(site.offset).line;
        std::string context(text.substr(site.offset, 60));
        std::replace(context.begin(), context.end(), '\n', ' ');
        failures.push_back(entry.path().lexically_relative(root).string() + ":" + std::to_string(line) + ": " + context);
      }
      t.context().truncate_records(before);
    }
  }
  std::cout << "expression corpus: " << files << " files, " << values << " values, " << brackets << " brackets, "
            << failures.size() << " failed\n";
  for (std::size_t i = 0; i < failures.size() && i < 50; ++i) std::cout << "  " << failures[i] << "\n";
  EXPECT_GT(files, 300u);
  EXPECT_TRUE(failures.empty());
}

}  // namespace
}  // namespace velmar::sysml_parser
