#include "velmar/sysml_parser/grammar/packages.hpp"

#include <array>

#include "velmar/sysml_parser/combinators.hpp"
#include "velmar/sysml_parser/grammar/body.hpp"
#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {

constexpr std::array<std::string_view, 82> package_keywords = {
    "#",         "abstract", "action",     "alias",        "allocate",  "allocation", "analysis", "assert",
    "attribute", "bind",     "binding",    "calc",         "case",      "comment",    "concern",  "connection",
    "constraint", "dependency", "doc",     "enum",         "filter",    "flow",       "individual", "interface",
    "item",      "metadata", "occurrence", "package",      "part",      "port",       "private",  "protected",
    "public",    "rendering", "rep",       "requirement",  "snapshot",  "state",      "timeslice", "use",
    "variation", "verification", "view",   "viewpoint",    "connect",   "constant",   "crosses",  "default",
    "defined",   "derived",  "end",        "event",        "exhibit",   "first",      "in",       "include",
    "inout",     "language", "locale",     "message",      "ordered",   "out",        "perform",  "redefines",
    "ref",       "references", "standard", "subsets",      "succession", "actor",     "assume",   "expose",
    "frame",     "import",   "library",    "namespace",    "render",    "require",    "satisfy",  "not",
    "feature",   "class"};

const BodyKind package_kind{"package body", codes::recovered_package_body_element, package_keywords};

// Tags of the memoised declaration rules: the root element and the package
// body element both reach them at the same offset, and their bodies nest.
const char package_tag = 0;
const char library_package_tag = 0;
const char namespace_tag = 0;

ParseResult<Node<PackageDecl>> memoized_package(const ParseInput& input) {
  return memoize_failure(&package_tag, parse_package_declaration, input);
}

ParseResult<Node<LibraryPackageDecl>> memoized_library_package(const ParseInput& input) {
  return memoize_failure(&library_package_tag, parse_library_package_declaration, input);
}

ParseResult<Node<NamespaceDecl>> memoized_namespace(const ParseInput& input) {
  return memoize_failure(&namespace_tag, parse_namespace_declaration, input);
}

template <class Decl>
ParseResult<Node<PackageBodyElement>> as_member(const ParseInput& start, ParseResult<Node<Decl>>& result) {
  if (!result.ok()) return result.failed();
  const ParseInput rest = result.rest();
  return success(rest, with_span(start, rest, PackageBodyElement{Box<Node<Decl>>(result.take())}));
}

// A keyword followed by one or more blanks.
ParseResult<NoValue> keyword_and_blanks(const ParseInput& input, std::string_view keyword) {
  auto word = tag_with_span(keyword, input);
  if (!word.ok()) return word.failed();
  return whitespace1(word.rest());
}

}  // namespace

std::span<const std::string_view> package_body_keywords() noexcept { return package_keywords; }
const BodyKind& package_body_kind() noexcept { return package_kind; }

ParseResult<Node<PackageBodyElement>> parse_package_body_element(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  if (auto import = try_import_member(start); import.ok() || import.is_hard()) return as_member(start, import);
  if (peek_keyword_after_prefixes(start, "library") || peek_keyword_after_prefixes(start, "standard")) {
    auto library = memoized_library_package(start);
    if (library.ok()) return as_member(start, library);
  }
  if (peek_keyword_after_prefixes(start, "package")) {
    auto package = memoized_package(start);
    if (package.ok()) return as_member(start, package);
  }
  if (peek_keyword_after_prefixes(start, "namespace")) {
    auto ns = memoized_namespace(start);
    if (ns.ok()) return as_member(start, ns);
  }
  return mismatch(start, ParseFailureKind::Alternative);
}

ParseResult<Node<RootElement>> parse_root_element(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  const auto root = [&](const ParseInput& rest, RootElement element) {
    return success(rest, with_span(start, rest, std::move(element)));
  };
  if (auto import = try_import_member(start); import.ok()) {
    const ParseInput rest = import.rest();
    return root(rest, RootElement{Box<Node<ImportDecl>>(import.take())});
  }
  if (peek_keyword_after_prefixes(start, "namespace")) {
    if (auto ns = memoized_namespace(start); ns.ok()) {
      const ParseInput rest = ns.rest();
      return root(rest, RootElement{Box<Node<NamespaceDecl>>(ns.take())});
    }
  }
  if (peek_keyword_after_prefixes(start, "library") || peek_keyword_after_prefixes(start, "standard")) {
    if (auto library = memoized_library_package(start); library.ok()) {
      const ParseInput rest = library.rest();
      return root(rest, RootElement{Box<Node<LibraryPackageDecl>>(library.take())});
    }
  }
  if (peek_keyword_after_prefixes(start, "package")) {
    if (auto package = memoized_package(start); package.ok()) {
      const ParseInput rest = package.rest();
      return root(rest, RootElement{Box<Node<PackageDecl>>(package.take())});
    }
  }
  auto element = parse_package_body_element(start);
  if (!element.ok()) return element.failed();
  const ParseInput rest = element.rest();
  Node<PackageBodyElement> node = element.take();
  if (auto* package = std::get_if<Box<Node<PackageDecl>>>(&node.payload.value)) {
    return root(rest, RootElement{std::move(*package)});
  }
  if (auto* library = std::get_if<Box<Node<LibraryPackageDecl>>>(&node.payload.value)) {
    return root(rest, RootElement{std::move(*library)});
  }
  if (auto* ns = std::get_if<Box<Node<NamespaceDecl>>>(&node.payload.value)) {
    return root(rest, RootElement{std::move(*ns)});
  }
  if (auto* import = std::get_if<Box<Node<ImportDecl>>>(&node.payload.value)) {
    return root(rest, RootElement{std::move(*import)});
  }
  return root(rest, RootElement{Box<Node<PackageBodyElement>>(std::move(node))});
}

ParseResult<MemberPrefix> parse_package_visibility(const ParseInput& input) {
  auto keyword = parse_visibility(input);
  if (!keyword.ok()) return success(input, MemberPrefix{span_between(input, input), 0, std::nullopt});
  return success(skip_whitespace_and_comments(keyword.rest()),
                 MemberPrefix{keyword.value().span, 0, keyword.value().visibility});
}

ParseResult<Identification> parse_package_identification(const ParseInput& input) {
  auto short_name = parse_short_name(input);
  Identification identification;
  identification.short_name = short_name.value();
  ParseInput rest = short_name.rest();
  const ParseInput at = skip_whitespace_and_comments(rest);
  if (auto qualified = parse_qualified_name(at, QualifiedNameOptions{.require_qualified = true}); qualified.ok()) {
    identification.qualified_name = qualified.value();
    rest = qualified.rest();
  } else if (auto name = parse_name(at); name.ok()) {
    identification.name = name.value();
    rest = name.rest();
  }
  if (identification.empty()) return mismatch(input, ParseFailureKind::Literal);
  return success(rest, std::move(identification));
}

ParseResult<PackageBody> parse_package_body_or_semicolon(const ParseInput& input) {
  auto body = parse_package_body(input);
  if (body.ok() || body.is_hard()) return body;
  return parse_semicolon_body<PackageBodyElement>(input);
}

ParseResult<PackageBody> parse_package_body(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!at.starts_with('{')) return mismatch(at, ParseFailureKind::Literal);
  const ParseInput after_open = at.advanced(1);
  PackageBody body;
  body.open_span = span_between(at, after_open);
  ParseContext& context = *input.context;
  ParseInput cursor = after_open;
  for (;;) {
    cursor = skip_whitespace_and_comments(cursor);
    if (cursor.empty() || cursor.starts_with('}')) {
      auto closing = parse_closing_brace(cursor);
      if (!closing.ok()) return closing.failed();
      body.end = closing.value().end;
      body.closing_span = closing.value().span;
      return success(closing.rest(), std::move(body));
    }
    const RecordMark mark = context.record_mark();
    auto element = parse_package_body_element(cursor);
    if (element.ok()) {
      if (element.rest().offset == cursor.offset) return hard_failure(cursor, ParseFailureKind::Repetition);
      body.members.push_back(element.take());
      cursor = element.rest();
      continue;
    }
    context.truncate_records(mark);
    auto point = skip_to_recovery_point(cursor, package_keywords);
    if (!point.ok()) return point.failed();
    if (point.rest().offset <= cursor.offset) return hard_failure(cursor, ParseFailureKind::Repetition);
    const ParseInput end = point.rest();
    body.members.push_back(
        with_span(cursor, end, PackageBodyElement{Box<RecoveredMember>(recover_member(cursor, end, package_kind))}));
    cursor = end;
  }
}

ParseResult<Node<PackageDecl>> parse_package_declaration(const ParseInput& input) {
  auto prefix = parse_package_visibility(input);
  auto keyword = keyword_and_blanks(prefix.rest(), "package");
  if (!keyword.ok()) return keyword.failed();
  auto identification = parse_package_identification(keyword.rest());
  if (!identification.ok()) return identification.failed();
  auto body = parse_package_body_or_semicolon(identification.rest());
  if (!body.ok()) return body.failed();
  PackageDecl decl{prefix.take(), identification.take(), body.take()};
  return success(body.rest(), with_span(input, body.rest(), std::move(decl)));
}

ParseResult<Node<LibraryPackageDecl>> parse_library_package_declaration(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto prefix = parse_package_visibility(start);
  ParseInput p = prefix.rest();
  bool is_standard = false;
  if (p.starts_with("standard")) {
    p = skip_whitespace_and_comments(p.advanced(8));
    is_standard = true;
  }
  auto library = keyword_and_blanks(p, "library");
  if (!library.ok()) return library.failed();
  auto package = keyword_and_blanks(library.rest(), "package");
  if (!package.ok()) return package.failed();
  auto identification = parse_package_identification(package.rest());
  if (!identification.ok()) return identification.failed();
  auto body = parse_package_body_or_semicolon(identification.rest());
  if (!body.ok()) return body.failed();
  LibraryPackageDecl decl{prefix.take(), is_standard, identification.take(), body.take()};
  return success(body.rest(), with_span(start, body.rest(), std::move(decl)));
}

ParseResult<Node<NamespaceDecl>> parse_namespace_declaration(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto keyword = keyword_and_blanks(start, "namespace");
  if (!keyword.ok()) return keyword.failed();
  auto identification = parse_package_identification(keyword.rest());
  if (!identification.ok()) return identification.failed();
  auto body = parse_package_body_or_semicolon(identification.rest());
  if (!body.ok()) return body.failed();
  NamespaceDecl decl{identification.take(), body.take()};
  return success(body.rest(), with_span(start, body.rest(), std::move(decl)));
}

ParseResult<Node<PackageDecl>> try_package_declaration_member(const ParseInput& input) {
  return attempt_with_rollback(
      [](const ParseInput& in) -> ParseResult<Node<PackageDecl>> {
        if (!peek_keyword_after_prefixes(in, "package")) return mismatch(in, ParseFailureKind::Literal);
        return parse_package_declaration(skip_whitespace_and_comments(in));
      },
      input);
}

}  // namespace velmar::sysml_parser
