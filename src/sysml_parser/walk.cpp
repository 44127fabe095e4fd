#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

void walk_member_prefix(SyntaxVisitor& v, const MemberPrefix& prefix) { v.visit_span(prefix.visibility_span); }

void walk_package_body(SyntaxVisitor& v, const PackageBody& body) {
  walk_body(v, body, [&](const Node<PackageBodyElement>& member) { v.visit_PackageBodyElement(member); });
}

void walk_import_marker(SyntaxVisitor& v, const ImportMarker& marker) {
  v.visit_span(marker.separator);
  v.visit_span(marker.marker);
  v.visit_span(marker.both);
}

}  // namespace

void walk_declared_name(SyntaxVisitor& v, const std::optional<NameToken>& name) {
  if (!name) return;
  v.visit_span(name->span);
  if (name->reserved) v.visit_site(DeclaredNameSite{&*name});
}

void walk_RootElement(SyntaxVisitor& v, const Node<RootElement>& node) {
  v.visit_span(node.span);
  std::visit(Overloaded{
                 [&](const Box<Node<PackageDecl>>& n) { v.visit_PackageDecl(*n); },
                 [&](const Box<Node<LibraryPackageDecl>>& n) { v.visit_LibraryPackageDecl(*n); },
                 [&](const Box<Node<NamespaceDecl>>& n) { v.visit_NamespaceDecl(*n); },
                 [&](const Box<Node<ImportDecl>>& n) { v.visit_ImportDecl(*n); },
                 [&](const Box<Node<PackageBodyElement>>& n) { v.visit_PackageBodyElement(*n); },
             },
             node.payload.value);
}

void walk_PackageBodyElement(SyntaxVisitor& v, const Node<PackageBodyElement>& node) {
  v.visit_span(node.span);
  std::visit(Overloaded{
                 [&](const Box<RecoveredMember>& n) { v.visit_RecoveredMember(*n); },
                 [&](const Box<Node<PackageDecl>>& n) { v.visit_PackageDecl(*n); },
                 [&](const Box<Node<LibraryPackageDecl>>& n) { v.visit_LibraryPackageDecl(*n); },
                 [&](const Box<Node<NamespaceDecl>>& n) { v.visit_NamespaceDecl(*n); },
                 [&](const Box<Node<ImportDecl>>& n) { v.visit_ImportDecl(*n); },
             },
             node.payload.value);
}

void walk_PackageDecl(SyntaxVisitor& v, const Node<PackageDecl>& node) {
  v.visit_span(node.span);
  walk_member_prefix(v, node.payload.member_prefix);
  walk_declared_name(v, node.payload.identification.name);
  walk_declared_name(v, node.payload.identification.short_name);
  walk_package_body(v, node.payload.body);
}

void walk_LibraryPackageDecl(SyntaxVisitor& v, const Node<LibraryPackageDecl>& node) {
  v.visit_span(node.span);
  walk_member_prefix(v, node.payload.member_prefix);
  walk_declared_name(v, node.payload.identification.name);
  walk_declared_name(v, node.payload.identification.short_name);
  walk_package_body(v, node.payload.body);
}

void walk_NamespaceDecl(SyntaxVisitor& v, const Node<NamespaceDecl>& node) {
  v.visit_span(node.span);
  walk_declared_name(v, node.payload.identification.name);
  walk_declared_name(v, node.payload.identification.short_name);
  walk_package_body(v, node.payload.body);
}

void walk_ImportDecl(SyntaxVisitor& v, const Node<ImportDecl>& node) {
  const ImportDecl& decl = node.payload;
  v.visit_span(node.span);
  v.visit_span(decl.visibility.span);
  if (decl.visibility.missing()) v.visit_site(ImportWithoutVisibilitySite{decl.visibility.span});
  v.visit_span(decl.import_keyword);
  if (decl.all) v.visit_span(*decl.all);
  v.visit_span(decl.target_span);
  if (decl.suffix.marker) walk_import_marker(v, *decl.suffix.marker);
  if (decl.suffix.recursive) walk_import_marker(v, *decl.suffix.recursive);
  if (decl.suffix.recursive_span) v.visit_span(*decl.suffix.recursive_span);
  for (const Node<FilterCondition>& filter : decl.filters) {
    v.visit_span(filter.span);
    v.visit_span(filter.payload.open);
    v.visit_span(filter.payload.condition);
    if (filter.payload.expression) v.visit_Expression(*filter.payload.expression);
    v.visit_span(filter.payload.close);
  }
  walk_body(v, decl.body, [&](const Node<RelationshipBodyElement>& member) { v.visit_RelationshipBodyElement(member); });
}

void walk_RelationshipBodyElement(SyntaxVisitor& v, const Node<RelationshipBodyElement>& node) {
  v.visit_span(node.span);
  std::visit(Overloaded{
                 [&](const Box<RecoveredMember>& n) { v.visit_RecoveredMember(*n); },
             },
             node.payload.value);
}

void walk_RecoveredMember(SyntaxVisitor& v, const RecoveredMember& node) {
  v.visit_span(node.span);
  if (node.payload.span) v.visit_span(*node.payload.span);
  v.visit_site(RecoveredNodeSite{&node});
}

}  // namespace velmar::sysml_parser
