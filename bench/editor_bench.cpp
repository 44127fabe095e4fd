// The parse-only editor requests on a 10,000-line document made of release
// texts: semantic tokens of the whole document, folding ranges plus
// document symbols, and whole-document formatting (of the text as it is,
// and of the text already formatted). The parse is made once;
// every request computes its answer from it as the server does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "velmar/lsp_server/language_service/format.hpp"
#include "velmar/lsp_server/language_service/outline.hpp"
#include "velmar/lsp_server/semantic_tokens/semantic_tokens.hpp"

namespace {

namespace fs = std::filesystem;

// Release example and training files, in path order, until the text has
// 10,000 lines (cut at a file boundary past it).
const std::string& editor_text() {
  static const std::string text = [] {
    std::vector<fs::path> files;
    const fs::path root(VELMAR_SYSML_RELEASE_DIR);
    for (const char* folder : {"sysml/src/examples", "sysml/src/training"}) {
      if (!fs::is_directory(root / folder)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".sysml") files.push_back(entry.path());
      }
    }
    std::sort(files.begin(), files.end());
    std::string out;
    std::size_t lines = 0;
    for (const auto& path : files) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream body;
      body << in.rdbuf();
      const std::string file = body.str();
      out += file;
      if (!file.empty() && file.back() != '\n') out += '\n';
      lines = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
      if (lines >= 10000) break;
    }
    // Exactly 10,000 lines: cut after the 10,000th line feed.
    std::size_t cut = 0;
    for (std::size_t n = 0; n < 10000 && cut < out.size(); ++n) {
      const std::size_t lf = out.find('\n', cut);
      if (lf == std::string::npos) break;
      cut = lf + 1;
    }
    out.resize(cut);
    return out;
  }();
  return text;
}

const velmar::sysml_resolution::syntax::ParsedSource& editor_source() {
  static const auto source =
      velmar::sysml_resolution::syntax::ParsedSource::parse(editor_text(), velmar::sysml_parser::Dialect::SysML);
  return *source;
}

void BM_SemanticTokensFull(benchmark::State& state) {
  const auto& source = editor_source();
  for (auto _ : state) {
    const auto ranges = velmar::lsp_server::semantic_tokens::syntax_ranges_of(source);
    auto out = velmar::lsp_server::semantic_tokens::semantic_tokens_for_text(source.text(), &ranges, false);
    benchmark::DoNotOptimize(out.data.data());
  }
  state.counters["lines"] = static_cast<double>(std::count(source.text().begin(), source.text().end(), '\n'));
}
BENCHMARK(BM_SemanticTokensFull)->Unit(benchmark::kMillisecond);

void BM_FoldingAndDocumentSymbols(benchmark::State& state) {
  const auto& source = editor_source();
  for (auto _ : state) {
    auto folds = velmar::lsp_server::language_service::folding_ranges_from_syntax(source);
    auto symbols = velmar::lsp_server::language_service::syntax_outline_for_symbols(source);
    benchmark::DoNotOptimize(folds.data());
    benchmark::DoNotOptimize(symbols.data());
  }
}
BENCHMARK(BM_FoldingAndDocumentSymbols)->Unit(benchmark::kMillisecond);

void BM_Formatting(benchmark::State& state) {
  const auto& source = editor_source();
  for (auto _ : state) {
    auto edit = velmar::lsp_server::language_service::format_edits(source, {4, true});
    benchmark::DoNotOptimize(edit);
  }
}
BENCHMARK(BM_Formatting)->Unit(benchmark::kMillisecond);

// The same document formatted already, as formatting on every save finds it.
void BM_FormattingFormatted(benchmark::State& state) {
  const auto& source = editor_source();
  const auto edit = velmar::lsp_server::language_service::format_edits(source, {4, true});
  const auto formatted = velmar::sysml_resolution::syntax::ParsedSource::parse(
      edit ? edit->new_text : std::string(source.text()), velmar::sysml_parser::Dialect::SysML);
  for (auto _ : state) {
    auto again = velmar::lsp_server::language_service::format_edits(*formatted, {4, true});
    benchmark::DoNotOptimize(again);
  }
}
BENCHMARK(BM_FormattingFormatted)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
