// Port definitions, the member adapters that many bodies share for
// occurrence, assert and port members, and the two-keyword choice.

#include "grammar/memo.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/keyword_choice.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {

// Reads the header and then the body, handing on either failure as it came. The header's parts are
// moved into the declaration only after the body has been read, so a failed body builds nothing.
ParseResult<Node<PortDefinitionDecl>> parse_port_definition(const ParseInput& input) {
  static const DefinitionHeaderConfig config{"port", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation,
                                             false, false};
  auto header = parse_definition_header(input, config);
  if (!header.ok()) return header.failed();
  auto body = parse_port_definition_body(header.rest());
  if (!body.ok()) return body.failed();
  // A reference into the header's result, so the moves below empty that result; its rest was
  // already used to start the body.
  DefinitionHeader& h = header.value();
  PortDefinitionDecl decl;
  decl.member_prefix = MemberPrefix{h.visibility_span, 0, h.visibility};
  decl.abstract_span = h.abstract_span;
  decl.abstract_or_variation = h.abstract_or_variation;
  decl.individual = false;
  decl.prefix_metadata = std::move(h.prefix_metadata);
  decl.identification = std::move(h.identification);
  decl.specialization = std::move(h.specialization);
  decl.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(decl)));
}

ParseResult<Node<OccurrenceUsageDecl>> occurrence_usage_as_member(const ParseInput& input) {
  return try_occurrence_usage(input);
}

// Never fails: if neither keyword stands at the input, the result is no_keyword_choice with an
// empty span and nothing consumed. The first alternative wins, so if one symbol begins another,
// the longer must come first: with ":" before ":>", the text ":> a" yields ":".
ParseResult<ChosenKeyword> parse_keyword_choice(const ParseInput& input, const KeywordChoice& choice) {
  const auto take = [&](std::string_view keyword) -> bool {
    // An empty keyword would match every input, so it counts as absent.
    if (keyword.empty() || !input.starts_with(keyword)) return false;
    bool word = true;
    for (const char c : keyword) word = word && is_name_char(static_cast<unsigned char>(c));
    // A symbol needs only the prefix test; a keyword made up of name characters must also pass
    // matches_keyword.
    return !word || matches_keyword(input.fragment, keyword);
  };
  for (const auto& [keyword, code] : {std::pair{choice.first, choice.first_code}, std::pair{choice.second, choice.second_code}}) {
    if (code == no_keyword_choice || !take(keyword)) continue;
    const ParseInput after = input.advanced(keyword.size());
    // The span ends with the keyword itself, while the rest lies beyond the blanks and comments
    // after it.
    return success(skip_whitespace_and_comments(after), ChosenKeyword{code, span_between(input, after)});
  }
  return success(input, ChosenKeyword{no_keyword_choice, span_between(input, input)});
}

}  // namespace velmar::sysml_parser
