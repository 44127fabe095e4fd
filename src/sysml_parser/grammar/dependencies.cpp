// Dependency declarations: `dependency [[<short name>] [name] from]
// clients to suppliers (relationship body | ;)`.

#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/lists.hpp"
#include "velmar/sysml_parser/grammar/pieces.hpp"
#include "velmar/sysml_parser/grammar/relationship_body.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {

// What the three head forms have in common once read. The name stays empty unless the form with a
// name before "from" matched, and both lists are filled together by clients_and_suppliers.
struct DependencyHead {
  std::optional<NameToken> name;
  std::vector<QualifiedNameRef> clients;
  std::vector<QualifiedNameRef> suppliers;
};

ParseResult<std::vector<QualifiedNameRef>> parse_dependency_suppliers(const ParseInput& input) {
  // The "to" is required, so a client list without suppliers fails here and the whole head form
  // with it.
  auto to = parse_keyword_then_blanks(skip_whitespace_and_comments(input), "to");
  if (!to.ok()) return to.failed();
  return parse_dependency_name_list(to.rest());
}

// Clients, then "to" and suppliers.
ParseResult<DependencyHead> clients_and_suppliers(const ParseInput& input, std::optional<NameToken> name) {
  auto clients = parse_dependency_name_list(input);
  if (!clients.ok()) return clients.failed();
  auto suppliers = parse_dependency_suppliers(clients.rest());
  if (!suppliers.ok()) return suppliers.failed();
  return success(suppliers.rest(), DependencyHead{name, clients.take(), suppliers.take()});
}

}  // namespace

// Reads the parts in source order and stops at the first required one that fails. The declaration
// is built only after the body has been read, so a failure never yields a half-filled node.
ParseResult<Node<DependencyDecl>> parse_dependency(const ParseInput& input) {
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  auto keyword = parse_keyword_then_blanks(skip_whitespace_and_comments(visibility.rest()), "dependency");
  if (!keyword.ok()) return keyword.failed();
  auto short_name = parse_short_name(skip_whitespace_and_comments(keyword.rest()));
  if (!short_name.ok()) return short_name.failed();
  const ParseInput head_start = skip_whitespace_and_comments(short_name.rest());

  // "from" and the clients; a name and "from"; or (without a short name)
  // the clients directly.
  auto head = [&]() -> ParseResult<DependencyHead> {
    // For "dependency from A to B;" this branch matches at once and the name stays empty. A soft
    // failure after "from" moves on to the next form, while a hard one ends the choice.
    if (auto from = parse_keyword_then_blanks(head_start, "from"); from.ok()) {
      auto r = clients_and_suppliers(from.rest(), std::nullopt);
      if (r.ok() || r.is_hard()) return r;
    }
    // In "dependency d from A to B;" d becomes the name. In "dependency A to B;" A is also read as
    // a name, but no "from" follows, so the result is dropped and reading restarts at head_start.
    if (auto name = parse_name(head_start); name.ok()) {
      if (auto from = parse_keyword_then_blanks(skip_whitespace_and_comments(name.rest()), "from"); from.ok()) {
        auto r = clients_and_suppliers(from.rest(), name.value());
        if (r.ok() || r.is_hard()) return r;
      }
    } else if (name.is_hard()) {
      return name.failed();
    }
    // A short name has to be followed by "from": "dependency <d> A to B;" is refused here instead
    // of taking A as a client.
    if (short_name.value()) return mismatch(head_start, ParseFailureKind::Literal);
    return clients_and_suppliers(head_start, std::nullopt);
  }();
  if (!head.ok()) return head.failed();

  auto body = parse_relationship_body(head.rest());
  if (!body.ok()) return body.failed();
  DependencyDecl decl;
  decl.visibility = visibility.value();
  decl.short_name = short_name.value();
  decl.name = head.value().name;
  decl.clients = std::move(head.value().clients);
  decl.suppliers = std::move(head.value().suppliers);
  decl.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(decl)));
}

}  // namespace velmar::sysml_parser
