#pragma once

// The configurable header of definition forms: `[visibility] [abstract |
// variation] [individual] [#metadata...] <kind> [<second>] def
// <identification> [specializations]`. Each definition kind passes its own
// configuration and then reads its body (or ";") after the header.

#include <cstdint>
#include <optional>
#include <string_view>

#include "velmar/sysml_parser/ast/definition_header.hpp"
#include "velmar/sysml_parser/ast/member_prefix.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// Which of "abstract" and "variation" a definition kind admits.
enum class AbstractMode : std::uint8_t { None = 0, Abstract = 1, AbstractOrVariation = 2 };

struct DefinitionHeaderConfig {
  std::string_view kind_keyword;                   // e.g. "enum"
  std::optional<std::string_view> second_keyword;  // "case" after "use"
  std::optional<std::string_view> refused_word;    // refused in a ":" clause ("connect")
  AbstractMode abstract_mode = AbstractMode::AbstractOrVariation;
  bool individual_allowed = false;
  bool metadata_allowed = false;
};

/// The configurations of the definition kinds, by kind keyword ("use" for
/// use case definitions); none for an unknown keyword.
[[nodiscard]] std::optional<DefinitionHeaderConfig> definition_header_config(std::string_view kind_keyword) noexcept;

/// Reads the header; the caller goes on at the rest with its body or ";".
/// Records no diagnostic: every problem is a failure for the caller.
ParseResult<DefinitionHeader> parse_definition_header(const ParseInput& input, const DefinitionHeaderConfig& config);

/// Leaves a definition as its header and body made it.
struct HeaderAndBodyOnly {
  template <class Decl>
  void operator()(Decl& /*decl*/) const noexcept {}
};

/// A definition: the header `config` describes, then the body `body_rule`
/// reads, as a node of `Decl` spanning both, keeping the header's prefix
/// metadata; a `Decl` with a member prefix takes the header's visibility
/// (member code 0); `finish` sets what else the node derives from its header.
template <class Decl, class BodyRule, class Finish = HeaderAndBodyOnly>
ParseResult<Node<Decl>> parse_header_then_body(const ParseInput& input, const DefinitionHeaderConfig& config,
                                               BodyRule&& body_rule, Finish finish = {}) {
  auto header = parse_definition_header(input, config);
  if (!header.ok()) return header.failed();
  auto body = body_rule(header.rest());
  if (!body.ok()) return body.failed();
  Decl decl;
  decl.header = header.take();
  if constexpr (requires { decl.member_prefix; }) {
    decl.member_prefix = MemberPrefix{decl.header.visibility_span, 0, decl.header.visibility};
  }
  decl.body = body.take();
  finish(decl);
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(decl)));
}

struct AbstractPrefix {
  std::optional<AbstractOrVariation> value;  // absent: neither word written
  Span span;                                 // the keyword alone
};
/// "abstract" (and in mode 2 "variation") followed by one or more blanks;
/// none at the unchanged input when absent. A keyword without blanks after
/// it is a mismatch.
ParseResult<AbstractPrefix> parse_abstract_or_variation(const ParseInput& input, AbstractMode mode);

/// What `parse_specialization_part` found.
struct SpecializationPart {
  enum class Form : std::uint8_t { Nothing, List, Colon };
  Form form = Form::Nothing;
  std::optional<Node<SpecializationList>> list;
  std::optional<Span> colon_clause;  // the ":" clause (Colon form)
  bool ignored_text = false;         // the Colon form left text of the clause unread
};
/// Blanks and notes, then ":>"/"specializes" targets, or a ":" clause up to
/// the next ";" or "{", or nothing.
ParseResult<SpecializationPart> parse_specialization_part(const ParseInput& input);

/// ":>" or "specializes", then comma-separated targets. No list (and the
/// unchanged input) when the operator or the first target is missing.
ParseResult<std::optional<Node<SpecializationList>>> parse_specialization_list(const ParseInput& input);

struct ColonSpecialization {
  std::uint32_t target = 0;
  bool conjugated = false;
};
/// ":" ["~"] qualified name.
ParseResult<ColonSpecialization> parse_colon_specialization(const ParseInput& input);

}  // namespace velmar::sysml_parser
