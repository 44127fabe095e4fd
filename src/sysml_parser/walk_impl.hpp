#pragma once

// The walk, written once for both flavours. A walker wraps the visitor of
// its flavour; `In<W, T>` is `const T` for the read-only walker and `T` for
// the mutating one, so the same template walks a tree read-only or rewrites
// its spans. Node types define their walk with `VELMAR_WALK(T) { ... }`: the
// body sees the walker `w` and the payload `d`, after the node's own span
// has been handed over.

#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser::walk_detail {

template <bool Mutating>
struct Walker;

/// The read-only walker: every hook of `SyntaxVisitor`.
template <>
struct Walker<false> {
  static constexpr bool mutating = false;
  template <class T>
  using In = const T;
  SyntaxVisitor& v;

  void span(const Span& s) { v.visit_span(s); }
  void text(const Span& s, TextKind kind) { v.visit_text(s, kind); }
  void site(const DiagnosticSite& s) { v.visit_site(s); }
  void closed_body(const Span& s) { v.visit_closed_body(s); }
};

/// The mutating walker: spans only.
template <>
struct Walker<true> {
  static constexpr bool mutating = true;
  template <class T>
  using In = T;
  SyntaxVisitorMut& v;

  void span(Span& s) { v.visit_span(s); }
  void text(const Span& /*s*/, TextKind /*kind*/) {}
  template <class Site>
  void site(const Site& /*s*/) {}
  void closed_body(const Span& /*s*/) {}
};

using ReadWalker = Walker<false>;
using MutWalker = Walker<true>;
template <class W, class T>
using In = typename W::template In<T>;

// ---- dispatch to the visitor's operation of a child ----

#define VELMAR_WALK_CHILD(T)                                                                  \
  inline void visit_child(ReadWalker& w, const Node<T>& n) { w.v.visit_##T(n); }              \
  inline void visit_child(MutWalker& w, Node<T>& n) { w.v.visit_##T(n); }
VELMAR_SYNTAX_NODE_TYPES(VELMAR_WALK_CHILD)
#undef VELMAR_WALK_CHILD

inline void visit_child(ReadWalker& w, const RecoveredMember& n) { w.v.visit_RecoveredMember(n); }
inline void visit_child(MutWalker& w, RecoveredMember& n) { w.v.visit_RecoveredMember(n); }
inline void visit_child(ReadWalker& w, const AnnotatingMember& n) { w.v.visit_AnnotatingMember(n); }
inline void visit_child(MutWalker& w, AnnotatingMember& n) { w.v.visit_AnnotatingMember(n); }
inline void visit_child(ReadWalker& w, const UsagePrefix& n) { w.v.visit_UsagePrefix(n); }
inline void visit_child(MutWalker& w, UsagePrefix& n) { w.v.visit_UsagePrefix(n); }
inline void visit_child(ReadWalker& w, const ControlNodePrefix& n) { w.v.visit_ControlNodePrefix(n); }
inline void visit_child(MutWalker& w, ControlNodePrefix& n) { w.v.visit_ControlNodePrefix(n); }

// Member payloads that are not nodes of their own: a name written as a
// node, and the expression and reference members of calc and action bodies.
template <class W, class N>
  requires std::is_same_v<std::remove_const_t<N>, Node<QualifiedNameRef>>
void visit_child(W& w, N& name) {
  w.span(name.span);
}
template <class W, class M>
  requires(std::is_same_v<std::remove_const_t<M>, ResultExpressionMember> ||
           std::is_same_v<std::remove_const_t<M>, ReturnExpressionMember>)
void visit_child(W& w, M& member) {
  if constexpr (requires { member.visibility; }) w.span(member.visibility.span);
  if (member.expression) visit_child(w, *member.expression);
}
template <class W, class R>
  requires std::is_same_v<std::remove_const_t<R>, ReferenceTarget>
void visit_child(W& w, R& target) {
  walk_multiplicity(w, target.multiplicity);
  walk_name(w, target.end_name);
  if (target.name) visit_child(w, *target.name);
  w.span(target.semicolon);
  walk_optional_body(w, target.body);
}

template <class W, class T>
  requires(!W::mutating)
void visit_child(W& w, const Box<T>& box) {
  visit_child(w, *box);
}
template <class W, class T>
void visit_child(W& w, Box<T>& box) {
  visit_child(w, *box);
}

// ---- leaves and records ----

template <class W, class S>
void walk_optional_span(W& w, S& span) {
  if (span) w.span(*span);
}

/// A declared name: span, text, and the site of an unquoted reserved word.
template <class W, class N>
void walk_name(W& w, N& name) {
  if constexpr (std::is_same_v<std::remove_const_t<N>, NameToken>) {
    w.span(name.span);
    w.text(name.span, TextKind::Name);
    if constexpr (!W::mutating) {
      if (name.reserved) w.site(DeclaredNameSite{&name});
    }
  } else {
    if (name) walk_name(w, *name);
  }
}

template <class W, class I>
void walk_identification(W& w, I& identification) {
  walk_name(w, identification.short_name);
  walk_name(w, identification.name);
}

/// The same with the name handed before the short name.
template <class W, class I>
void walk_identification_name_first(W& w, I& identification) {
  walk_name(w, identification.name);
  walk_name(w, identification.short_name);
}

template <class W, class I>
void walk_optional_identification(W& w, I& identification) {
  if (identification) walk_identification(w, *identification);
}

/// A body: the closed-body hook or the unclosed-body site, the opening span,
/// every member, then the closing span.
template <class W, class B>
void walk_body(W& w, B& body) {
  if (body.end == BodyEnd::Closed) w.closed_body(body.closing_span);
  if constexpr (!W::mutating) {
    if (body.end == BodyEnd::CutOff) w.site(UnclosedBodySite{body.closing_span});
  }
  if (body.is_braced()) {
    w.span(body.open_span);
    for (auto& member : body.members) visit_child(w, member);
  }
  w.span(body.closing_span);
}

template <class W, class B>
void walk_optional_body(W& w, B& body) {
  if (body) walk_body(w, *body);
}

/// One member of a body enumeration: its span, then the alternative it holds.
template <class W, class M>
void walk_member(W& w, M& node) {
  w.span(node.span);
  if constexpr (requires { node.payload.member_visibility; }) w.span(node.payload.member_visibility.span);
  if constexpr (requires { node.payload.then_multiplicity; }) {
    if (node.payload.then_multiplicity) visit_child(w, *node.payload.then_multiplicity);
    walk_optional_span(w, node.payload.then_keyword);
  }
  if constexpr (requires { node.payload.return_keyword; }) walk_optional_span(w, node.payload.return_keyword);
  std::visit([&](auto& alternative) { visit_child(w, alternative); }, node.payload.value);
  if constexpr (requires { node.payload.trailing_semicolon; }) walk_optional_span(w, node.payload.trailing_semicolon);
}

template <class W, class E>
void walk_expression(W& w, E& expression) {
  if (expression) visit_child(w, *expression);
}

template <class W, class E>
void walk_optional_expression(W& w, E& expression) {
  if (expression && *expression) visit_child(w, **expression);
}

template <class W, class V>
void walk_value(W& w, V& value) {
  if (value) visit_child(w, *value);
}

template <class W, class T>
void walk_typing(W& w, T& typing) {
  if (!typing) return;
  w.span(typing->span);
  w.span(typing->payload.span);
}

template <class W, class M>
void walk_multiplicity(W& w, M& multiplicity) {
  if (multiplicity) visit_child(w, *multiplicity);
}

template <class W, class P>
void walk_multiplicity_properties(W& w, P& properties) {
  if (properties.ordering) w.span(properties.ordering->span);
  if (properties.uniqueness) w.span(properties.uniqueness->span);
}

template <class W, class R>
void walk_relationship(W& w, R& relationship) {
  if (relationship) w.span(relationship->span);
}

template <class W, class S>
void walk_subsetting(W& w, S& subsetting) {
  if (!subsetting) return;
  w.span(subsetting->relationship.span);
  walk_optional_expression(w, subsetting->value);
}

template <class W, class S>
void walk_relationship_set(W& w, S& set) {
  walk_relationship(w, set.subsets);
  walk_optional_expression(w, set.subsetting_value);
  walk_relationship(w, set.redefines);
  walk_relationship(w, set.references);
  walk_relationship(w, set.crosses);
  walk_relationship(w, set.intersects);
}

template <class W, class E>
void walk_relationship_entries(W& w, E& entries) {
  for (auto& entry : entries) {
    std::visit(
        [&](auto& clause) {
          using C = std::remove_cvref_t<decltype(clause)>;
          if constexpr (std::is_same_v<C, Node<TypingClause>>) {
            w.span(clause.span);
            w.span(clause.payload.span);
          } else if constexpr (std::is_same_v<C, SubsettingClause>) {
            w.span(clause.relationship.span);
            walk_optional_expression(w, clause.value);
          } else {
            w.span(clause.span);
          }
        },
        entry.value);
  }
}

template <class W, class P>
void walk_specialization_part(W& w, P& part) {
  walk_typing(w, part.typing);
  walk_multiplicity(w, part.multiplicity);
  walk_multiplicity_properties(w, part.properties);
  walk_relationship(w, part.subsets);
  walk_optional_expression(w, part.subsetting_value);
  walk_relationship(w, part.redefines);
  walk_relationship(w, part.references);
  walk_relationship(w, part.crosses);
  walk_relationship(w, part.intersects);
}

template <class W, class M>
void walk_prefix_metadata(W& w, M& metadata) {
  for (auto& entry : metadata) {
    w.span(entry.span);
    w.span(entry.payload.hash);
  }
}

template <class W, class P>
void walk_basic_prefix(W& w, P& prefix) {
  if (prefix.direction) w.span(prefix.direction->span);
  walk_optional_span(w, prefix.derived);
  if (prefix.abstract_or_variation) w.span(prefix.abstract_or_variation->span);
  walk_optional_span(w, prefix.constant);
}

template <class W, class V>
void walk_visibility(W& w, V& visibility) {
  if (visibility) w.span(visibility->span);
}

template <class W, class S>
void walk_specialization_list(W& w, S& list) {
  if (!list) return;
  w.span(list->span);
  w.span(list->payload.span);
}

/// Text a declaration read and did not keep: its span, and its finding.
template <class W, class S>
void walk_ignored_clause(W& w, S& span, IgnoredClauseKind kind) {
  if (!span) return;
  w.span(*span);
  if constexpr (!W::mutating) w.site(IgnoredClauseSite{*span, kind});
}

/// A definition header: visibility, prefix keyword, "#" metadata, the short
/// name and the name, the specialization list.
template <class W, class H>
void walk_header(W& w, H& header) {
  w.span(header.visibility_span);
  if (header.abstract_or_variation) w.span(header.abstract_span);
  walk_prefix_metadata(w, header.prefix_metadata);
  walk_identification(w, header.identification);
  walk_specialization_list(w, header.specialization);
  walk_ignored_clause(w, header.ignored_clause, IgnoredClauseKind::DefinitionHeaderColon);
}

template <class W, class I>
void walk_import_target(W& w, I& suffix) {
  auto marker = [&](auto& m) {
    if (!m) return;
    w.span(m->separator);
    w.span(m->marker);
    w.span(m->both);
  };
  marker(suffix.marker);
  marker(suffix.recursive);
  walk_optional_span(w, suffix.recursive_span);
}

template <class W, class F>
void walk_filters(W& w, F& filters) {
  for (auto& filter : filters) {
    w.span(filter.span);
    w.span(filter.payload.open);
    w.span(filter.payload.condition);
    walk_expression(w, filter.payload.expression);
    w.span(filter.payload.close);
  }
}

/// A node whose payload is itself walked in place (a body or a
/// declaration record held as `Node<T>` without an operation of its own).
template <class W, class N, class F>
void walk_inline_node(W& w, N& node, F&& walk_payload) {
  w.span(node.span);
  walk_payload(node.payload);
}

template <class W, class P>
void walk_member_prefix(W& w, P& prefix) {
  w.span(prefix.visibility_span);
}

/// A visibility that may be absent (its span is then empty).
template <class W, class V>
void walk_optional_visibility(W& w, V& visibility) {
  w.span(visibility.span);
}

/// The node a structure body member holds, through its visitor operation.
template <class W, class V>
void walk_member_value(W& w, V& value) {
  std::visit([&](auto& alternative) { visit_child(w, alternative); }, value);
}

// The value records of the declaration and action pieces, walked in place
// by the nodes that hold them.

template <class W, class T0>
void walk_accept_parameter_part(W& w, T0& part) {
  walk_name(w, part.name);
  if (part.declaration) visit_child(w, *part.declaration);
  if (part.type) w.span(part.type->span);
  walk_value(w, part.value);
  if (part.expression) visit_child(w, *part.expression);
  if (part.via && *part.via) visit_child(w, **part.via);
}

template <class W, class T0>
void walk_action_declaration_head(W& w, T0& head) {
  visit_child(w, head.prefix);
  if (head.action) visit_child(w, *head.action);
  if (head.declaration) visit_child(w, *head.declaration);
  walk_value(w, head.value);
}

template <class W, class T0>
void walk_performed_action_tail(W& w, T0& tail) {
  visit_child(w, *tail.specialization);
  walk_value(w, tail.value);
}

template <class W, class T0>
void walk_feature_multiplicity_and_relationships(W& w, T0& value) {
  walk_multiplicity(w, value.multiplicity);
  walk_multiplicity_properties(w, value.properties);
  walk_relationship_entries(w, value.clauses);
}

template <class W, class T0>
void walk_succession_head(W& w, T0& head) {
  walk_name(w, head.name);
  walk_feature_multiplicity_and_relationships(w, head.relationships);
  w.span(head.first_span);
}

}  // namespace velmar::sysml_parser::walk_detail

/// Defines both flavours of `walk_<T>`: the node's span, then the body that
/// follows the macro, with the walker `w` and the payload `d`.
#define VELMAR_WALK(T)                                                        \
  template <class W, class P>                                                 \
  void walk_fields_##T(W& w, P& d);                                           \
  void walk_##T(SyntaxVisitor& v, const Node<T>& node) {                      \
    walk_detail::ReadWalker w{v};                                             \
    w.span(node.span);                                                        \
    walk_fields_##T(w, node.payload);                                         \
  }                                                                           \
  void walk_##T(SyntaxVisitorMut& v, Node<T>& node) {                         \
    walk_detail::MutWalker w{v};                                              \
    w.span(node.span);                                                        \
    walk_fields_##T(w, node.payload);                                         \
  }                                                                           \
  template <class W, class P>                                                 \
  void walk_fields_##T([[maybe_unused]] W& w, [[maybe_unused]] P& d)

/// The walk of a definition that holds only its header and its body.
#define VELMAR_WALK_HEADER_AND_BODY(T)     \
  VELMAR_WALK(T) {                         \
    walk_detail::walk_header(w, d.header); \
    walk_detail::walk_body(w, d.body);     \
  }

/// Defines both flavours of `walk_<M>` for a body enumeration.
#define VELMAR_WALK_MEMBER(M)                                                     \
  void walk_##M(SyntaxVisitor& v, const Node<M>& node) {                          \
    walk_detail::ReadWalker w{v};                                                 \
    walk_detail::walk_member(w, node);                                            \
  }                                                                               \
  void walk_##M(SyntaxVisitorMut& v, Node<M>& node) {                             \
    walk_detail::MutWalker w{v};                                                  \
    walk_detail::walk_member(w, node);                                            \
  }
