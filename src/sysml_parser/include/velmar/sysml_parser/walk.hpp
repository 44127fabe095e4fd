#pragma once

// The syntax-tree walk: a visitor with one operation per node type whose
// default walks the node's children in a fixed order, and three leaf hooks
// (every span, diagnostic sites, closing spans of closed braced bodies). A
// pass overrides the hooks it needs and inherits the walk.
//
// Every node type of the grammar gets a `visit_<Type>` operation here and a
// `walk_<Type>` free function (its default), so that an override can run the
// default walk before or after its own work.

#include <variant>

#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/ast/imports.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/ast/relationship_body.hpp"
#include "velmar/sysml_parser/ast/root.hpp"
#include "velmar/sysml_parser/ast/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {

/// A declared name (short name or name) written as an unquoted reserved word.
struct DeclaredNameSite {
  const NameToken* name = nullptr;
};
/// The span an import keeps for its missing visibility.
struct ImportWithoutVisibilitySite {
  Span span;
};
/// A braced body cut off by the end of the text (its empty closing span).
struct UnclosedBodySite {
  Span closing;
};
/// A member that failed to parse.
struct RecoveredNodeSite {
  const RecoveredMember* node = nullptr;
};

using DiagnosticSite = std::variant<DeclaredNameSite, ImportWithoutVisibilitySite, UnclosedBodySite, RecoveredNodeSite>;

class SyntaxVisitor;

void walk_RootElement(SyntaxVisitor& v, const Node<RootElement>& node);
void walk_PackageBodyElement(SyntaxVisitor& v, const Node<PackageBodyElement>& node);
void walk_PackageDecl(SyntaxVisitor& v, const Node<PackageDecl>& node);
void walk_LibraryPackageDecl(SyntaxVisitor& v, const Node<LibraryPackageDecl>& node);
void walk_NamespaceDecl(SyntaxVisitor& v, const Node<NamespaceDecl>& node);
void walk_ImportDecl(SyntaxVisitor& v, const Node<ImportDecl>& node);
void walk_RelationshipBodyElement(SyntaxVisitor& v, const Node<RelationshipBodyElement>& node);
void walk_RecoveredMember(SyntaxVisitor& v, const RecoveredMember& node);
/// A whole expression tree, with an explicit stack: every node's span, then
/// its literal, bracket, separator and function spans, its operands and
/// arguments, and the spans and result of a held body. Nested expressions
/// are walked here, not through `visit_Expression`.
void walk_Expression(SyntaxVisitor& v, const ExpressionNode& node);
void walk_FeatureValue(SyntaxVisitor& v, const Node<FeatureValue>& node);
void walk_FeatureSpecialization(SyntaxVisitor& v, const Node<FeatureSpecialization>& node);
void walk_UsagePrefix(SyntaxVisitor& v, const UsagePrefix& prefix);
void walk_ControlNodePrefix(SyntaxVisitor& v, const ControlNodePrefix& prefix);

/// The read-only walk.
class SyntaxVisitor {
 public:
  virtual ~SyntaxVisitor() = default;

  // Leaf hooks.
  virtual void visit_span(const Span& /*span*/) {}
  virtual void visit_site(const DiagnosticSite& /*site*/) {}
  virtual void visit_closed_body(const Span& /*closing*/) {}

  // Node operations.
  virtual void visit_RootElement(const Node<RootElement>& node) { walk_RootElement(*this, node); }
  virtual void visit_PackageBodyElement(const Node<PackageBodyElement>& node) { walk_PackageBodyElement(*this, node); }
  virtual void visit_PackageDecl(const Node<PackageDecl>& node) { walk_PackageDecl(*this, node); }
  virtual void visit_LibraryPackageDecl(const Node<LibraryPackageDecl>& node) { walk_LibraryPackageDecl(*this, node); }
  virtual void visit_NamespaceDecl(const Node<NamespaceDecl>& node) { walk_NamespaceDecl(*this, node); }
  virtual void visit_ImportDecl(const Node<ImportDecl>& node) { walk_ImportDecl(*this, node); }
  virtual void visit_RelationshipBodyElement(const Node<RelationshipBodyElement>& node) {
    walk_RelationshipBodyElement(*this, node);
  }
  virtual void visit_RecoveredMember(const RecoveredMember& node) { walk_RecoveredMember(*this, node); }
  /// Once per expression tree held by a declaration or clause.
  virtual void visit_Expression(const ExpressionNode& node) { walk_Expression(*this, node); }
  virtual void visit_FeatureValue(const Node<FeatureValue>& node) { walk_FeatureValue(*this, node); }
  virtual void visit_FeatureSpecialization(const Node<FeatureSpecialization>& node) {
    walk_FeatureSpecialization(*this, node);
  }
  virtual void visit_UsagePrefix(const UsagePrefix& prefix) { walk_UsagePrefix(*this, prefix); }
  virtual void visit_ControlNodePrefix(const ControlNodePrefix& prefix) { walk_ControlNodePrefix(*this, prefix); }
};

// The clause records that declarations embed, walked in place.
void walk_typing_clause(SyntaxVisitor& v, const std::optional<Node<TypingClause>>& typing);
void walk_multiplicity(SyntaxVisitor& v, const std::optional<Node<MultiplicityClause>>& multiplicity);
void walk_multiplicity_properties(SyntaxVisitor& v, const MultiplicityProperties& properties);
void walk_feature_relationship(SyntaxVisitor& v, const std::optional<FeatureRelationship>& relationship);
void walk_subsetting_clause(SyntaxVisitor& v, const std::optional<SubsettingClause>& subsetting);
void walk_feature_relationship_set(SyntaxVisitor& v, const FeatureRelationshipSet& set);
void walk_feature_relationship_entries(SyntaxVisitor& v, const std::vector<FeatureRelationshipEntry>& entries);
void walk_feature_specialization_part(SyntaxVisitor& v, const FeatureSpecializationPart& part);
void walk_prefix_metadata(SyntaxVisitor& v, const std::vector<Node<PrefixMetadata>>& metadata);
void walk_basic_usage_prefix(SyntaxVisitor& v, const BasicUsagePrefix& prefix);

/// A declared name: its span, then a `DeclaredNameSite` when it is reserved.
void walk_declared_name(SyntaxVisitor& v, const std::optional<NameToken>& name);

/// A body: the closed-body hook or the unclosed-body site, the opening span,
/// every member through `visit_member`, then the closing span.
template <class M, class VisitMember>
void walk_body(SyntaxVisitor& v, const DeclarationBody<M>& body, VisitMember&& visit_member) {
  if (body.end == BodyEnd::Closed) v.visit_closed_body(body.closing_span);
  if (body.end == BodyEnd::CutOff) v.visit_site(UnclosedBodySite{body.closing_span});
  if (body.is_braced()) {
    v.visit_span(body.open_span);
    for (const auto& member : body.members) visit_member(member);
  }
  v.visit_span(body.closing_span);
}

}  // namespace velmar::sysml_parser
