/*
 * Reads the body of a relationship, which is either a lone ";" or members in braces. A member is
 * tried as a KerML feature and then as an annotation, and the KerML dialect adds the package
 * members as a last choice. The brace reader also receives a recovery function, which wraps unread
 * text in a recovered member and, in SysML, rewords its record when a package would have taken
 * that text.
 */
#include "velmar/sysml_parser/grammar/relationship_body.hpp"

#include "velmar/sysml_parser/diagnostic_codes.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/body.hpp"
#include "velmar/sysml_parser/grammar/body_kinds.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/package_members.hpp"

namespace velmar::sysml_parser {

const BodyKind& relationship_body_kind() noexcept { return body_kind(BodyKindId::Relationship); }

ParseResult<Node<RelationshipBodyElement>> parse_relationship_body_element(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  const auto annotation = [&]() -> ParseResult<Node<RelationshipBodyElement>> {
    auto member = parse_annotating_member(start);
    if (!member.ok()) return member.failed();
    const ParseInput rest = member.rest();
    return success(rest, with_span(start, rest, RelationshipBodyElement{member.take()}));
  };
  // Text that opens a block comment is read as an annotation only; a failure here does not go on
  // to the feature rule.
  if (start.starts_with("/*")) return annotation();
  if (auto feature = parse_kerml_feature(start); feature.ok()) {
    const ParseInput rest = feature.rest();
    return success(rest, with_span(start, rest, RelationshipBodyElement{Box<Node<KermlMemberDecl>>(feature.take())}));
  }
  auto annotating = annotation();
  // The annotation result is kept because it is also the answer when the package grammar finds
  // nothing, so the caller sees the annotation's failure.
  if (annotating.ok() || start.context->dialect() != Dialect::KerML) return annotating;
  // A KerML relationship owns any element.
  auto element = parse_package_body_element(start);
  // The package grammar can succeed with a node that merely stands for unread text. Taking it as
  // an owned element would hide the failure, so both such kinds count as no match.
  if (!element.ok() || element.value().payload.kind == PackageBodyElement::Kind::Recovered ||
      element.value().payload.kind == PackageBodyElement::Kind::Diagnostic) {
    return annotating;
  }
  const ParseInput rest = element.rest();
  return success(rest, with_span(start, rest, RelationshipBodyElement{Box<Node<PackageBodyElement>>(element.take())}));
}

namespace {

// Whether the package member grammar reads a member at `start`.
bool package_member_at(const ParseInput& start) {
  return probe(
      [](const ParseInput& in) -> ParseResult<NoValue> {
        auto element = parse_package_body_element(in);
        if (!element.ok()) return element.failed();
        const PackageBodyElement::Kind kind = element.value().payload.kind;
        // The same two kinds are turned into a mismatch here, so that success means a member was
        // really read.
        if (kind == PackageBodyElement::Kind::Recovered || kind == PackageBodyElement::Kind::Diagnostic) {
          return mismatch(in, ParseFailureKind::Alternative);
        }
        return success(element.rest());
      },
      start);
}

// A SysML relationship body holds annotating elements only. A "#" member
// that another body would take ("#M;", "#M x;", "#M part p;") is reported
// as out of place, not as a member the body cannot read.
Node<RelationshipBodyElement> recover_relationship_body_element(const ParseInput& start, const ParseInput& end,
                                                                const BodyKind& kind) {
  RecoveredMember recovered = recover_member(start, end, kind);
  // A reference into the recovered member: the edits below change what is stored, and must come
  // before the move at the end.
  RecoveryRecord& record = recovered.payload;
  const bool unread_hash_member =
      record.code == kind.recovery_code && skip_whitespace_and_comments(start).starts_with('#');
  // Records with other codes keep their own message. The package grammar runs last in this test,
  // after the cheaper checks on code and dialect.
  if ((unread_hash_member || record.code == codes::unsupported_annotation_syntax) &&
      start.context->dialect() == Dialect::SysML && package_member_at(start)) {
    record.code = std::string(codes::unexpected_keyword_in_scope);
    record.message = "`#` member is not permitted in relationship body";
    record.expected = "comment, documentation, textual representation or metadata usage";
    record.hint = "A relationship body holds annotations only; move this member into the body of a namespace.";
    record.category = 0;
  }
  return with_span(start, end, RelationshipBodyElement{Box<RecoveredMember>(std::move(recovered))});
}

}  // namespace

ParseResult<RelationshipBody> parse_relationship_body(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (at.starts_with(';')) return parse_semicolon_body<RelationshipBodyElement>(at);
  return parse_guarded_brace_body<RelationshipBodyElement>(at, relationship_body_kind(), parse_relationship_body_element,
                                                           recover_relationship_body_element);
}

}  // namespace velmar::sysml_parser
