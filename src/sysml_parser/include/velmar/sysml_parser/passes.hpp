#pragma once

// The passes that run over a finished syntax tree and add parse diagnostics.

#include <string_view>
#include <vector>

#include "velmar/sysml_parser/ast/root.hpp"
#include "velmar/sysml_parser/diagnostics.hpp"

namespace velmar::sysml_parser {

/// Appends to `sink` the findings kept in one root element: reserved words
/// used as declared names, imports without visibility and every recovered
/// member below it. A recovered root element is not reported again (the
/// root loop reported it when it recovered it).
void check_reserved_names(const Node<RootElement>& root, std::vector<ParseDiagnostic>& sink, std::string_view text);

/// Whether the greatest recorded end at or before the span's offset is the
/// end of a closed braced body.
[[nodiscard]] bool follows_closing_brace(const std::vector<std::uint64_t>& extent_ends,
                                         const std::vector<std::uint64_t>& body_ends, const Span& span) noexcept;

/// The redundant-semicolon findings for the empty anonymous usages at
/// `empty_usage_spans`, given the sorted, unique end offsets of every
/// non-empty span and of every closed braced body.
[[nodiscard]] std::vector<ParseDiagnostic> redundant_semicolon_findings(const std::vector<Span>& empty_usage_spans,
                                                                        const std::vector<std::uint64_t>& extent_ends,
                                                                        const std::vector<std::uint64_t>& body_ends);

/// Walks the roots and reports every ";" that directly follows the "}" of a
/// closed braced body as a possibly redundant empty anonymous usage.
[[nodiscard]] std::vector<ParseDiagnostic> collect_node_extents(const std::vector<Node<RootElement>>& roots);

/// `check_reserved_names` for every root, then the findings of
/// `collect_node_extents` appended to `sink`: the same findings in the same
/// order, from one walk of the tree where no empty usage is found.
void run_finished_tree_passes(const std::vector<Node<RootElement>>& roots, std::vector<ParseDiagnostic>& sink,
                              std::string_view text);

/// The findings of `run_finished_tree_passes` in its two runs: those of the
/// diagnostic sites, in walk order, and the redundant semicolons after them.
struct TreeFindings {
  std::vector<ParseDiagnostic> sites;
  std::vector<ParseDiagnostic> empty_usages;
};
[[nodiscard]] TreeFindings finished_tree_findings(const std::vector<Node<RootElement>>& roots, std::string_view text);
/// The same of one member of a package body, walked as the walk of its
/// root element reaches it. Its redundant semicolons are those of the whole
/// tree's walk inside it: an empty usage in a body follows that body's
/// opening brace or one of its members.
[[nodiscard]] TreeFindings finished_member_findings(const Node<PackageBodyElement>& member, std::string_view text);

}  // namespace velmar::sysml_parser
