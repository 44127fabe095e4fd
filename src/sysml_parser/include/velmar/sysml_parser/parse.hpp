#pragma once

// The parser's one public entry: the text of one document in, the syntax
// tree, the qualified-name records and the parse diagnostics out. Parsing
// never fails; documents may be parsed on several threads at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmar/sysml_parser/ast/root.hpp"
#include "velmar/sysml_parser/brace_scan.hpp"
#include "velmar/sysml_parser/diagnostics.hpp"
#include "velmar/sysml_parser/dialect.hpp"
#include "velmar/sysml_parser/parse_input.hpp"
#include "velmar/sysml_parser/source_text.hpp"

namespace velmar::sysml_parser {

/// The cap on root-loop findings `parse_source` passes.
inline constexpr std::size_t max_root_diagnostics = 100;

/// The root expectation text of failed root elements.
inline constexpr std::string_view root_expected_text =
    "package-body element at root (package, namespace, import, definition, or usage)";

/// The findings of a parse as it made them, before they are filtered,
/// merged and ordered into its diagnostics: the root loop's (in the order it
/// made them, those of the text's end last), then the walk's of the finished
/// tree (its sites', in walk order, then its redundant semicolons'); with the
/// brace figures of the text they were found in. A reparse makes the
/// findings of a changed text from these.
struct UnorderedFindings {
  std::vector<ParseDiagnostic> root_loop;
  std::vector<ParseDiagnostic> sites;
  std::vector<ParseDiagnostic> empty_usages;
  std::uint64_t open_braces = 0;
  std::uint64_t close_braces = 0;
  std::optional<std::uint64_t> last_closing_brace;

  [[nodiscard]] bool empty() const noexcept { return root_loop.empty() && sites.empty() && empty_usages.empty(); }
  friend bool operator==(const UnorderedFindings&, const UnorderedFindings&) = default;
};

/// The diagnostics of `findings`: its lists one after the other, filtered,
/// merged and ordered as a parse orders its findings.
[[nodiscard]] std::vector<ParseDiagnostic> ordered_findings(const UnorderedFindings& findings);

/// The result of parsing one document.
struct ParseOutput {
  SourceText source;
  std::vector<QualifiedNameRecord> qualified_names;
  std::vector<NameSegmentRecord> name_segments;
  std::vector<Node<RootElement>> roots;
  Dialect dialect = Dialect::SysML;
  std::vector<ParseDiagnostic> diagnostics;
  /// The findings before they were ordered into `diagnostics`, when there
  /// are any and the parse read the whole text with no block nested too
  /// deep and nothing left open at its end (`diagnostics` is then
  /// `ordered_findings(*unordered_findings)`); none otherwise.
  std::optional<UnorderedFindings> unordered_findings;
};

/// Parses one document (one leading byte-order mark is dropped).
[[nodiscard]] ParseOutput parse_source(std::string text, Dialect dialect);
/// The root loop: nesting pre-scan, root elements with recovery and a cap on
/// findings, end-of-text and brace checks, post-parse passes, final order.
[[nodiscard]] ParseOutput parse_root(SourceText source, Dialect dialect, std::size_t max_diagnostics);

}  // namespace velmar::sysml_parser
