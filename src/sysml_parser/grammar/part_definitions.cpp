// Part definitions: `[visibility] [abstract | variation] [individual] part
// def <identification> [:> targets] (body | ;)`, with a header read here
// (the words must be separated by blanks; notes do not count).

#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/pieces.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {

// Fills the header piece by piece as the words are read in their fixed order. Any failure returns
// at once and discards the partly filled declaration, so the caller never sees half a header.
ParseResult<Node<PartDefinitionDecl>> parse_part_definition(const ParseInput& input) {
  PartDefinitionDecl decl;
  DefinitionHeader& header = decl.header;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  if (!visibility.ok()) return visibility.failed();
  header.visibility = visibility.value().visibility;
  header.visibility_span = visibility.value().span;

  auto prefix = parse_abstract_or_variation(visibility.rest(), AbstractMode::AbstractOrVariation);
  if (!prefix.ok()) return prefix.failed();
  header.abstract_or_variation = prefix.value().value;
  header.abstract_span = prefix.value().span;
  ParseInput p = prefix.rest();

  // An absent "individual" is no error: p stays where it was and the flag is left alone.
  if (auto individual = parse_keyword_then_blanks(p, "individual"); individual.ok()) {
    header.individual = true;
    p = individual.rest();
  }
  // Reads any number of "#" prefixes. Blanks and comments after each one are skipped, so that p
  // stands on the next "#" or on "part" when the loop tests it again.
  while (p.starts_with('#')) {
    auto reference = parse_prefix_metadata(p);
    if (!reference.ok()) return reference.failed();
    p = skip_whitespace_and_comments(reference.rest());
    header.prefix_metadata.push_back(reference.take());
  }
  auto part = parse_keyword_then_blanks(p, "part");
  if (!part.ok()) return part.failed();
  // This word separates a definition from a usage: "part x" passes the line for "part" and fails
  // here, before any name is read.
  auto def = parse_keyword_then_blanks(part.rest(), "def");
  if (!def.ok()) return def.failed();

  auto identification = parse_identification(def.rest());
  if (!identification.ok()) return identification.failed();
  header.identification = identification.take();
  auto specialization = parse_specialization_list(identification.rest());
  if (!specialization.ok()) return specialization.failed();
  header.specialization = specialization.take();

  auto body = parse_part_definition_body(specialization.rest());
  if (!body.ok()) return body.failed();
  decl.body = body.take();
  // The span begins at input and not at start, so leading blanks and comments count as part of the
  // node.
  return success(body.rest(), with_span(input, body.rest(), std::move(decl)));
}

}  // namespace velmar::sysml_parser
