/*
 * Parses packages, library packages and namespaces with the brace body they share, and chooses the
 * element that stands at the root of a model. Each of the three declaration rules reads a
 * visibility, prefix metadata, its keywords and an identification, then passes the rest to
 * parse_package_body_or_semicolon. A braced body loops over read_package_body_member, which turns
 * a member that no rule accepts into a recovery record, so one bad member need not fail the whole
 * body. The root rule and the try_ functions peek at the keywords first and then reach the
 * declaration rules through memoized.
 */
#include "velmar/sysml_parser/grammar/packages.hpp"

#include "grammar/memo.hpp"
#include "grammar/package_dispatch.hpp"
#include "velmar/sysml_parser/grammar/body.hpp"
#include "velmar/sysml_parser/grammar/body_kinds.hpp"
#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/grammar/package_members.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/stack_guard.hpp"

namespace velmar::sysml_parser {
namespace {

// A keyword followed by one or more blanks.
ParseResult<NoValue> package_keyword_and_blanks(const ParseInput& input, std::string_view keyword) {
  auto word = tag_with_span(keyword, input);
  if (!word.ok()) return word.failed();
  // The result carries only the position after the blanks; the keyword's span is dropped. With
  // "package", the input "packages P" passes the tag but fails here, because "s" is no blank.
  return whitespace1(word.rest());
}

// Both words can open a library package, since "standard" stands before "library". This only
// peeks: the declaration rule still has to read the words itself.
bool library_follows(const ParseInput& input) noexcept {
  return peek_keyword_after_prefixes(input, "library") || peek_keyword_after_prefixes(input, "standard");
}

}  // namespace

std::span<const std::string_view> package_body_keywords() noexcept {
  return body_kind(BodyKindId::Package).member_keywords;
}
// Comes from the same table entry as package_body_keywords, so diagnosis and recovery work from
// one description of the body.
const BodyKind& package_body_kind() noexcept { return body_kind(BodyKindId::Package); }

// Tries the keyword-led declarations first and the general member rule last. A declaration that
// fails after its keyword was seen is not reported here: control falls through and the general
// rule starts again from the same position.
ParseResult<Node<RootElement>> parse_root_element(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  // Wraps an element in a node that spans from the first character after leading blanks and
  // comments up to where the element ended.
  const auto root = [&](const ParseInput& rest, RootElement element) {
    return success(rest, with_span(start, rest, std::move(element)));
  };
  if (auto import = try_import_member(start); import.ok()) {
    // The position is copied before take() is called, so the call below does not depend on the
    // order in which its arguments are evaluated.
    const ParseInput rest = import.rest();
    return root(rest, RootElement{Box<Node<ImportDecl>>(import.take())});
  }
  if (peek_keyword_after_prefixes(start, "namespace")) {
    if (auto ns = memoized<parse_namespace_declaration>(start); ns.ok()) {
      const ParseInput rest = ns.rest();
      return root(rest, RootElement{Box<Node<NamespaceDecl>>(ns.take())});
    }
  }
  if (library_follows(start)) {
    if (auto library = memoized<parse_library_package_declaration>(start); library.ok()) {
      const ParseInput rest = library.rest();
      return root(rest, RootElement{Box<Node<LibraryPackageDecl>>(library.take())});
    }
  }
  if (peek_keyword_after_prefixes(start, "package")) {
    if (auto package = memoized<parse_package_declaration>(start); package.ok()) {
      const ParseInput rest = package.rest();
      return root(rest, RootElement{Box<Node<PackageDecl>>(package.take())});
    }
  }
  auto element = parse_package_body_element(start);
  if (!element.ok()) return element.failed();
  const ParseInput rest = element.rest();
  Node<PackageBodyElement> node = element.take();
  // The general rule may itself yield a package, library package, namespace or import. Those are
  // unwrapped into the matching root alternative, so the tree has the same shape whichever path
  // read them; other members stay wrapped as a PackageBodyElement.
  PackageBodyElement::Value& value = node.payload.value;
  if (auto* package = std::get_if<Box<Node<PackageDecl>>>(&value)) return root(rest, RootElement{std::move(*package)});
  if (auto* library = std::get_if<Box<Node<LibraryPackageDecl>>>(&value)) {
    return root(rest, RootElement{std::move(*library)});
  }
  if (auto* ns = std::get_if<Box<Node<NamespaceDecl>>>(&value)) return root(rest, RootElement{std::move(*ns)});
  if (auto* import = std::get_if<Box<Node<ImportDecl>>>(&value)) return root(rest, RootElement{std::move(*import)});
  return root(rest, RootElement{Box<Node<PackageBodyElement>>(std::move(node))});
}

// Never fails: without a visibility word it consumes nothing and returns an empty span at the
// input. The declaration rules rely on this and use prefix.rest() without testing the result.
ParseResult<MemberPrefix> parse_package_visibility(const ParseInput& input) {
  auto keyword = parse_visibility(input);
  if (!keyword.ok()) return success(input, MemberPrefix{span_between(input, input), 0, std::nullopt});
  return success(skip_whitespace_and_comments(keyword.rest()),
                 MemberPrefix{keyword.value().span, 0, keyword.value().visibility});
}

// Every path returns success, and a package may have no name at all. "<s> A::B" fills the short
// name and the qualified name, while "A" fails the qualified form and fills the plain name
// instead.
ParseResult<Identification> parse_package_identification(const ParseInput& input) {
  auto short_name = parse_short_name(input);
  Identification identification;
  identification.short_name = short_name.value();
  ParseInput rest = short_name.rest();
  // The names are tried after the blanks, but rest stays in front of them, so the blanks are left
  // unread when no name follows.
  const ParseInput at = skip_whitespace_and_comments(rest);
  // The qualified form has to come first, because a plain name would already be satisfied with the
  // "A" of "A::B".
  if (auto qualified = parse_qualified_name(at, QualifiedNameOptions{.require_qualified = true}); qualified.ok()) {
    identification.qualified_name = qualified.value();
    rest = qualified.rest();
  } else if (auto name = parse_name(at); name.ok()) {
    identification.name = name.value();
    rest = name.rest();
  }
  return success(rest, std::move(identification));
}

ParseResult<PackageBody> parse_package_body_or_semicolon(const ParseInput& input) {
  auto body = with_stack_guard(parse_package_body, input);
  // A hard failure inside the braces is final. Only a soft one, such as a missing "{", lets the
  // semicolon form be tried.
  if (body.ok() || body.is_hard()) return body;
  return parse_semicolon_body<PackageBodyElement>(input);
}

ParseResult<PackageBody> parse_package_body(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!at.starts_with('{')) return mismatch(at, ParseFailureKind::Literal);
  const ParseInput after_open = at.advanced(1);
  const Span open_span = span_between(at, after_open);
  ParseContext& context = *input.context;
  // A block that counts as too deep is handed over right after its "{", and none of its members
  // are read by the loop below.
  if (context.opens_deep_block(at.offset)) return deep_block_body<PackageBodyElement>(after_open, open_span);
  std::vector<Node<PackageBodyElement>> members;
  ParseInput cursor = after_open;
  for (;;) {
    // Blanks and comments go first, so that "{ }" is seen as an empty body and not as a member.
    // The end of input leaves the loop the same way as "}".
    cursor = skip_whitespace_and_comments(cursor);
    if (cursor.empty() || cursor.starts_with('}')) {
      return finish_brace_body<PackageBodyElement>(cursor, open_span, std::move(members));
    }
    auto element = read_package_body_member(cursor);
    // Recovery has already been tried inside read_package_body_member, so a failure that arrives
    // here ends the body.
    if (!element.ok()) return element.failed();
    cursor = element.rest();
    members.push_back(element.take());
  }
}

// Reads one member in up to three steps: the dispatch, a fallback to part definition members, and
// recovery. Any failed dispatch, hard or soft, goes on to the fallback.
ParseResult<Node<PackageBodyElement>> read_package_body_member(const ParseInput& cursor) {
  ParseContext& context = *cursor.context;
  // Taken before the first attempt, so that records left by an abandoned attempt can be cut off
  // again before the next step.
  const RecordMark mark = context.record_mark();
  MemberRecovery recovery;
  auto element =
      with_stack_guard([&recovery](const ParseInput& in) { return dispatch_package_member(in, recovery); }, cursor);
  if (element.ok()) {
    // A member that succeeds without consuming anything would keep the body's loop at the same
    // place forever, so it becomes a hard failure.
    if (element.rest().offset == cursor.offset) return hard_failure(cursor, ParseFailureKind::Repetition);
    return element;
  }
  context.truncate_records(mark);
  auto fallback = with_stack_guard(
      [&recovery](const ParseInput& in) {
        // The fallback receives the notes that the dispatch left in recovery, which is why
        // recovery is declared outside both lambdas.
        return attempt_with_rollback(
            [&recovery](const ParseInput& at) { return try_part_definition_member_after(at, recovery.notes); }, in);
      },
      cursor);
  // An empty success does not count as a member; its records are dropped like those of a failure.
  if (fallback.ok() && fallback.rest().offset > cursor.offset) return fallback;
  context.truncate_records(mark);
  // When recovery.start equals the cursor's offset, the end and the record set during the dispatch
  // are used as they are.
  if (recovery.start != cursor.offset) {
    // The dispatch gave up before diagnosing the member: recover it here.
    auto point = skip_to_recovery_point(cursor, package_body_keywords());
    if (!point.ok()) return point.failed();
    // Recovery has to move forward too, for the same reason as a successful member.
    if (point.rest().offset <= cursor.offset) return hard_failure(cursor, ParseFailureKind::Repetition);
    recovery.end = point.rest();
    recovery.record = diagnose_member_failure(cursor, point.rest(), package_body_kind());
  }
  const ParseInput end = recovery.end;
  return success(end, with_span(cursor, end, PackageBodyElement{with_span(cursor, end, std::move(recovery.record))}));
}

// Does not skip leading blanks and comments, unlike the library and namespace rules, and its span
// starts at the input. Callers in this file therefore skip them first.
ParseResult<Node<PackageDecl>> parse_package_declaration(const ParseInput& input) {
  auto prefix = parse_package_visibility(input);
  auto metadata = parse_prefix_metadata_list(prefix.rest());
  if (!metadata.ok()) return metadata.failed();
  auto keyword = package_keyword_and_blanks(skip_whitespace_and_comments(metadata.rest()), "package");
  if (!keyword.ok()) return keyword.failed();
  auto identification = parse_package_identification(keyword.rest());
  if (!identification.ok()) return identification.failed();
  auto body = parse_package_body_or_semicolon(identification.rest());
  if (!body.ok()) return body.failed();
  // The values are given by position in the order of the fields, so metadata comes last although
  // it was read second. The position in body is still needed after body.take().
  PackageDecl decl{prefix.take(), identification.take(), body.take(), metadata.take()};
  return success(body.rest(), with_span(input, body.rest(), std::move(decl)));
}

ParseResult<Node<LibraryPackageDecl>> parse_library_package_declaration(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto prefix = parse_package_visibility(start);
  ParseInput p = prefix.rest();
  bool is_standard = false;
  if (p.starts_with("standard")) {
    // Steps over the 8 characters of "standard". In "standard library package P;" this leaves
    // "library package P;" and sets is_standard.
    p = skip_whitespace_and_comments(p.advanced(8));
    is_standard = true;
  }
  auto library = package_keyword_and_blanks(p, "library");
  if (!library.ok()) return library.failed();
  // Prefix metadata stands between "library" and "package" here, whereas the other two
  // declarations read it before their keyword.
  auto metadata = parse_prefix_metadata_list(library.rest());
  if (!metadata.ok()) return metadata.failed();
  auto package = package_keyword_and_blanks(skip_whitespace_and_comments(metadata.rest()), "package");
  if (!package.ok()) return package.failed();
  auto identification = parse_package_identification(package.rest());
  if (!identification.ok()) return identification.failed();
  auto body = parse_package_body_or_semicolon(identification.rest());
  if (!body.ok()) return body.failed();
  LibraryPackageDecl decl{prefix.take(), is_standard, identification.take(), body.take(), metadata.take()};
  return success(body.rest(), with_span(start, body.rest(), std::move(decl)));
}

ParseResult<Node<NamespaceDecl>> parse_namespace_declaration(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto prefix = parse_package_visibility(start);
  auto metadata = parse_prefix_metadata_list(prefix.rest());
  if (!metadata.ok()) return metadata.failed();
  auto keyword = package_keyword_and_blanks(skip_whitespace_and_comments(metadata.rest()), "namespace");
  if (!keyword.ok()) return keyword.failed();
  auto identification = parse_package_identification(keyword.rest());
  if (!identification.ok()) return identification.failed();
  auto body = parse_package_body_or_semicolon(identification.rest());
  if (!body.ok()) return body.failed();
  NamespaceDecl decl{prefix.take(), identification.take(), body.take(), metadata.take()};
  return success(body.rest(), with_span(start, body.rest(), std::move(decl)));
}

ParseResult<Node<PackageDecl>> try_package_declaration_member(const ParseInput& input) {
  if (!peek_keyword_after_prefixes(input, "package")) return mismatch(input, ParseFailureKind::Literal);
  // Skipping first lets the memoized rule start at the same position as from the root and nested
  // rules, and keeps the blanks out of the span.
  return memoized<parse_package_declaration>(skip_whitespace_and_comments(input));
}

ParseResult<Node<PackageDecl>> try_package_member(const ParseInput& input) {
  return try_package_declaration_member(input);
}

ParseResult<Node<LibraryPackageDecl>> try_library_package(const ParseInput& input) {
  if (!library_follows(input)) return mismatch(input, ParseFailureKind::Literal);
  return memoized<parse_library_package_declaration>(input);
}

// Once a keyword has been seen, a failure of that declaration is returned as it is. Unlike
// parse_root_element, no other alternative is tried.
ParseResult<NestedPackage> try_nested_package_declaration(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (peek_keyword_after_prefixes(at, "package")) {
    auto package = memoized<parse_package_declaration>(at);
    if (!package.ok()) return package.failed();
    const ParseInput rest = package.rest();
    return success(rest, NestedPackage{package.take()});
  }
  if (library_follows(at)) {
    auto library = memoized<parse_library_package_declaration>(at);
    if (!library.ok()) return library.failed();
    const ParseInput rest = library.rest();
    return success(rest, NestedPackage{library.take()});
  }
  return mismatch(at, ParseFailureKind::Literal);
}

}  // namespace velmar::sysml_parser
