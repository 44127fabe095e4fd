// Member adapters of the dispatchers and flow definitions.

#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {

// Forwards unchanged, so result, failure and position are those of `parse_case_usage`.
ParseResult<Node<CaseUsageDecl>> case_usage_as_member(const ParseInput& input) { return parse_case_usage(input); }

ParseResult<Node<CaseUsageDecl>> verification_case_usage_as_member(const ParseInput& input) {
  return parse_verification_case_usage(input);
}

ParseResult<Node<FlowUsageDecl>> flow_usage_as_member(const ParseInput& input) { return parse_flow_usage(input); }

ParseResult<Node<AnalysisCaseUsageDecl>> try_analysis_case_usage(const ParseInput& input) {
  return keyword_gated("analysis", parse_analysis_case_usage, input);
}

// Shares the "analysis" gate of `try_analysis_case_usage` and adds no test of its own.
ParseResult<Node<AnalysisCaseUsageDecl>> try_analysis_case_usage_member(const ParseInput& input) {
  return try_analysis_case_usage(input);
}

ParseResult<AnnotatingMember> parse_metadata_or_annotating_member(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  // Only the word "metadata" itself selects the usage. The "@" form and references before the
  // word, which `parse_metadata_usage` could also read, go to `parse_annotating_member` from here.
  if (!matches_keyword(at.fragment, "metadata")) return parse_annotating_member(at);
  auto usage = parse_metadata_usage(at);
  // Once "metadata" has been seen the choice is final: a failed usage is returned and the
  // annotating members are not tried.
  if (!usage.ok()) return usage.failed();
  const ParseInput rest = usage.rest();
  return success(rest, AnnotatingMember{.kind = AnnotatingMember::Kind::MetadataUsage,
                                        .value = Box<Node<MetadataUsageDecl>>(usage.take())});
}

ParseResult<AnnotatingMember> metadata_or_annotating_member_step(const ParseInput& input) {
  return parse_metadata_or_annotating_member(input);
}

ParseResult<Node<DefinitionDecl>> parse_flow_definition(const ParseInput& input) {
  // Looked up on the first call and kept for later ones. The result is dereferenced unchecked, so
  // the table must hold an entry for "flow".
  static const DefinitionHeaderConfig config = *definition_header_config("flow");
  // The header is read first by the shared rule; the lambda then reads a definition body or just a
  // semicolon.
  return parse_header_then_body<DefinitionDecl>(
      input, config, [](const ParseInput& at) { return parse_body_or_semicolon(at, BodyKindId::Definition); });
}

}  // namespace velmar::sysml_parser
