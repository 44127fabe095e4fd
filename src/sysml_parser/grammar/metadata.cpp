/*
 * Parses the metadata forms: "#" references with a body of their own, "#" references in front of a
 * declaration, "@" and "metadata" usages, annotation members, and metadata definitions. The two
 * "#" rules share one reference parser and differ in what must follow it: a body or semicolon for
 * one, a declaration for the other. Usages and annotation members run through the same stages, an
 * optional head, the type, an optional "about" list and the body. Rules that may fail after
 * reading part of their input run under rollback.
 */
#include "velmar/sysml_parser/grammar/metadata.hpp"

#include <array>

#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/pieces.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {

// Whether a declaration follows a "#" reference: another "#", a reserved
// word other than "default" (which begins a value: "#M default 1;"), or a
// name followed by a letter, "'", "_" or a single ":".
bool declaration_follows(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  if (p.starts_with('#')) return true;
  // Has to come before `parse_name`, so that a keyword which starts a declaration is not judged as
  // a name.
  if (is_reserved_name(p)) return !matches_keyword(p.fragment, "default");
  auto name = parse_name(p);
  if (!name.ok()) return false;
  const ParseInput after = skip_whitespace_and_comments(name.rest());
  if (after.empty()) return false;
  // The first byte behind the name decides: "#M x : T;" sees ":" and "#M a b;" sees a letter, so
  // both are declarations. "#M x;" sees ";" and is none, and "::" is excluded because it continues
  // a qualified name.
  const unsigned char c = after.byte(0);
  if (is_ascii_letter(c) || c == '\'' || c == '_') return true;
  return c == ':' && !after.starts_with("::");
}

bool at_metadata_word(const ParseInput& p) noexcept { return matches_keyword(p.fragment, "metadata"); }

}  // namespace

ParseResult<MetadataTypeReference> parse_metadata_type_reference(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!at.starts_with('#')) return mismatch(at, ParseFailureKind::Literal);
  const ParseInput after_hash = at.advanced(1);
  auto name = parse_qualified_name(skip_whitespace_and_comments(after_hash),
                                   QualifiedNameOptions{.allow_dot = true, .refuse_reserved = true});
  if (!name.ok()) return name.failed();
  // The span covers the "#" alone, although the returned position is behind the name.
  return success(name.rest(), MetadataTypeReference{name.value().record, span_between(at, after_hash)});
}

// The "#" is tested before the rollback run, so other members leave at once. Inside, a "{" or ";"
// must follow the reference, which keeps "#M part p;" out of this rule.
ParseResult<Node<PrefixMetadataMemberDecl>> parse_hash_metadata_member(const ParseInput& input) {
  if (!skip_whitespace_and_comments(input).starts_with('#')) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(
      [](const ParseInput& in) -> ParseResult<Node<PrefixMetadataMemberDecl>> {
        auto reference = parse_metadata_type_reference(in);
        if (!reference.ok()) return reference.failed();
        const ParseInput next = skip_whitespace_and_comments(reference.rest());
        if (!next.starts_with('{') && !next.starts_with(';')) return mismatch(next, ParseFailureKind::Literal);
        // KerML "#M { ... }" is a feature declared by its metadata alone, with
        // a type body: the general feature grammar reads it.
        if (next.starts_with('{') && in.context->dialect() == Dialect::KerML) {
          return mismatch(next, ParseFailureKind::Literal);
        }
        // Starts from the end of the reference; `next` only served to look ahead.
        auto body = parse_metadata_body_b(reference.rest());
        if (!body.ok()) return body.failed();
        const ParseInput rest = body.rest();
        return success(rest, with_span(in, rest, PrefixMetadataMemberDecl{reference.take(), body.take()}));
      },
      input);
}

// Consumes the reference only and leaves the declaration behind it unread, so the node has no
// body. For "#M x : T;" the position returned is right behind M.
ParseResult<Node<PrefixMetadataMemberDecl>> parse_hash_prefix_keyword(const ParseInput& input) {
  if (!skip_whitespace_and_comments(input).starts_with('#')) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(
      [](const ParseInput& in) -> ParseResult<Node<PrefixMetadataMemberDecl>> {
        auto reference = parse_metadata_type_reference(in);
        if (!reference.ok()) return reference.failed();
        const ParseInput rest = reference.rest();
        if (!declaration_follows(rest)) {
          return mismatch(skip_whitespace_and_comments(rest), ParseFailureKind::Literal);
        }
        return success(rest, with_span(in, rest, PrefixMetadataMemberDecl{reference.take(), std::nullopt}));
      },
      input);
}

// Consumes nothing. A true result only says that a metadata usage may begin here;
// `parse_metadata_usage` still fails if the rest does not fit.
bool peek_metadata_keyword(const ParseInput& input) noexcept {
  const ParseInput p = skip_whitespace_and_comments(input);
  if (p.starts_with('@') || at_metadata_word(p)) return true;
  return peek_metadata_after_prefixes(input);
}

// The clause is optional: without "about" the result is a success with an empty list. Once the
// word is there, a blank and at least one name are required.
ParseResult<std::vector<RecordNumber>> parse_about_clause(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  if (!matches_keyword(p.fragment, "about")) return success(p, std::vector<RecordNumber>{});
  auto blanks = whitespace1(p.advanced(5));
  if (!blanks.ok()) return blanks.failed();
  auto first = parse_plain_qualified_name(blanks.rest());
  if (!first.ok()) return first.failed();
  std::vector<RecordNumber> targets{RecordNumber(first.value().record)};
  ParseInput cursor = first.rest();
  for (;;) {
    const ParseInput comma = skip_whitespace_and_comments(cursor);
    if (!comma.starts_with(',')) break;
    auto next = parse_plain_qualified_name(comma.advanced(1));
    if (next.is_hard()) return next.failed();
    // `cursor` is still before the comma, so a comma with no name behind it is left unread and the
    // names read so far are kept.
    if (!next.ok()) break;
    targets.push_back(next.value().record);
    cursor = next.rest();
  }
  return success(cursor, std::move(targets));
}

// Accepts "#" references in front of "@" or "metadata". In "@M about a,b;" the form is AtSign, the
// type is M, two targets are read and the body step gets ";".
ParseResult<Node<MetadataUsageDecl>> parse_metadata_usage(const ParseInput& input) {
  if (!peek_metadata_keyword(input)) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(
      [](const ParseInput& in) -> ParseResult<Node<MetadataUsageDecl>> {
        MetadataUsageDecl usage;
        auto prefixes = parse_prefix_metadata_list(skip_whitespace_and_comments(in));
        if (!prefixes.ok()) return prefixes.failed();
        usage.prefix_metadata = prefixes.take();
        const ParseInput at = skip_whitespace_and_comments(prefixes.rest());
        ParseInput p = at;
        if (at.starts_with('@')) {
          p = at.advanced(1);
          usage.keyword_form = MetadataUsageDecl::Form::AtSign;
        } else if (at_metadata_word(at)) {
          p = at.advanced(8);
          usage.keyword_form = MetadataUsageDecl::Form::Keyword;
        } else {
          return mismatch(at, ParseFailureKind::Literal);
        }
        usage.keyword_span = span_between(at, p);
        // The head is optional: on a plain mismatch `p` stays behind "@" or "metadata", and the
        // type is read from there. A hard failure ends the usage.
        auto head = parse_metadata_declaration_head(p);
        if (head.is_hard()) return head.failed();
        if (head.ok()) {
          p = head.rest();
          usage.head = head.take();
        }
        // A reserved word is never the metadata type: "metadata def" begins
        // a metadata definition, which reads its own body.
        const ParseInput type_at = skip_whitespace_and_comments(p);
        if (is_reserved_name(type_at)) return mismatch(type_at, ParseFailureKind::Literal);
        auto type = parse_qualified_name_with_span(type_at);
        if (!type.ok()) return type.failed();
        usage.metadata_type = type.value().name.record;
        usage.metadata_type_span = type.value().span;
        auto about = parse_about_clause(type.rest());
        if (!about.ok()) return about.failed();
        usage.about = about.take();
        auto body = parse_metadata_body(about.rest());
        if (!body.ok()) return body.failed();
        usage.body = body.take();
        return success(body.rest(), with_span(in, body.rest(), std::move(usage)));
      },
      input);
}

// Narrower at the start than `parse_metadata_usage`: a visibility may come first, but neither "@"
// nor "#" references are accepted, and "metadata" must be followed by a blank.
ParseResult<Node<MetadataMemberDecl>> parse_metadata_annotation_member(const ParseInput& input) {
  return attempt_with_rollback(
      [](const ParseInput& in) -> ParseResult<Node<MetadataMemberDecl>> {
        MetadataMemberDecl member;
        auto visibility = parse_optional_visibility(in);
        if (!visibility.ok()) return visibility.failed();
        member.visibility = visibility.value().visibility;
        member.visibility_span = visibility.value().span;
        const ParseInput at = skip_whitespace_and_comments(visibility.rest());
        if (!at.starts_with("metadata")) return mismatch(at, ParseFailureKind::Literal);
        auto blanks = whitespace1(at.advanced(8));
        if (!blanks.ok()) return blanks.failed();
        ParseInput p = blanks.rest();
        // Checked before the head is tried, so "metadata def M" is given up here and left to the
        // definition rule.
        if (matches_keyword(p.fragment, "def")) return mismatch(p, ParseFailureKind::Literal);
        auto head = parse_metadata_declaration_head(p);
        if (head.is_hard()) return head.failed();
        if (head.ok()) {
          p = head.rest();
          member.head = head.take();
        }
        auto type = parse_dotted_qualified_name(skip_whitespace_and_comments(p));
        if (!type.ok()) return type.failed();
        member.metadata_type = type.value().record;
        auto about = parse_about_clause(type.rest());
        if (!about.ok()) return about.failed();
        member.about = about.take();
        auto body = parse_metadata_body(about.rest());
        if (!body.ok()) return body.failed();
        member.body = body.take();
        return success(body.rest(), with_span(in, body.rest(), std::move(member)));
      },
      input);
}

ParseResult<Node<MetadataMemberDecl>> parse_metadata_annotation_member_step(const ParseInput& input) {
  return parse_metadata_annotation_member(input);
}

ParseResult<Node<MetadataDefinitionDecl>> parse_metadata_definition(const ParseInput& input) {
  // Kept after the first call; the lookup is dereferenced, so an entry for "metadata" must exist.
  static const DefinitionHeaderConfig config = *definition_header_config("metadata");
  return parse_header_then_body<MetadataDefinitionDecl>(
      input, config, parse_metadata_definition_body,
      [](MetadataDefinitionDecl& d) { d.is_abstract = d.header.abstract_or_variation == AbstractOrVariation::Abstract; });
}

}  // namespace velmar::sysml_parser
