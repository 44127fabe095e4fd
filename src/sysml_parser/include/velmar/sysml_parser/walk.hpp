/*
 * Carries a pass over a parsed document by double dispatch: a `visit_` operation defaults to the
 * `walk_` function of the same name, which gets the visitor back, so overrides in the derived pass
 * take effect again further down. One macro list yields the function declarations and the
 * operations of both visitor classes; four types taken without a `Node` wrapper are written out by
 * hand beside it. The visitor classes hold no data, so what a pass gathers lives in its own
 * members. Sites are small records in a variant, some of them pointing at nodes, so those nodes
 * must outlive any site that is kept.
 */
#pragma once

// The syntax-tree walk: a visitor with one operation per node type whose
// default walks the node's children in a fixed order, and leaf hooks for
// every span, for diagnostic sites, for the closing spans of closed braced
// bodies and for the spans that hold source text (names, literals, comment
// bodies). A pass overrides the hooks it needs and inherits the walk.
//
// Two flavours share one order: `SyntaxVisitor` reads the tree;
// `SyntaxVisitorMut` may rewrite spans in place (and nothing else). Both
// are generated from the node list below, so they cannot drift apart.
//
// Every node type held as `Node<T>` gets a `visit_<T>` operation in both
// visitors and a free `walk_<T>` function per flavour (its default), so that
// an override can run the default walk before or after its own work.

#include <optional>
#include <variant>
#include <vector>

#include "velmar/sysml_parser/ast/action_pieces.hpp"
#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/body_expression.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/definition_header.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/ast/imports.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/ast/relationship_body.hpp"
#include "velmar/sysml_parser/ast/requirements.hpp"
#include "velmar/sysml_parser/ast/root.hpp"
#include "velmar/sysml_parser/ast/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {

/// A declared name (short name or name) written as an unquoted reserved word.
struct DeclaredNameSite {
  // Points at the token and does not own it. A pass that collects these sites and reports after
  // the walk must keep the token alive and in place until then. An identification whose short name
  // and name are both reserved gives two sites, one for each token.
  const NameToken* name = nullptr;
};
/// The span an import keeps for its missing visibility.
struct ImportWithoutVisibilitySite {
  // Held by value, so this site stays usable on its own. `UnclosedBodySite` also holds a single
  // span; the two are separate types because the type of the alternative is the only thing that
  // tells a receiver of `DiagnosticSite` which case it has.
  Span span;
};
/// A braced body cut off by the end of the text (its empty closing span).
struct UnclosedBodySite {
  // A copy of the body's `closing_span`, made by `walk_body` when the body's end is
  // `BodyEnd::CutOff`. As the span is empty it marks a position and covers no characters, so a
  // message that quotes the text at the span has nothing to quote.
  Span closing;
};
/// A member that failed to parse.
struct RecoveredNodeSite {
  // Non-owning, like the other pointers in these records. It points at a plain `RecoveredMember`
  // and not at a `Node` of one, matching the parameter of `visit_RecoveredMember`.
  const RecoveredMember* node = nullptr;
};
/// Text of a declaration that its rule read and did not keep.
enum class IgnoredClauseKind : std::uint8_t {
  DefinitionHeaderColon,  // a ":" clause of a definition header
  AttributeDefinition,    // a clause of an attribute definition beyond its one specialization list
  Multiplicity,           // the multiplicity a reference usage replaced by a later one
};
// An aggregate of a span and the reason the text was dropped. The kind travels with the span
// because the span alone cannot tell the three cases apart.
struct IgnoredClauseSite {
  Span span;
  // The default is the first enumerator, so `IgnoredClauseSite{span}` without a second value reads
  // as a header ":" clause. Code that reports one of the other two cases has to name the kind, or
  // the site is silently taken for the wrong one.
  IgnoredClauseKind kind = IgnoredClauseKind::DefinitionHeaderColon;
};
/// A textual representation ("rep"), whose language the reserved-name pass
/// checks.
struct RepAnnotationSite {
  // Points at the whole `Node` and not just the declaration inside it, so a receiver can hand it
  // straight to `walk_TextualAnnotationDecl`. The node is not owned and must outlive the site.
  const Node<TextualAnnotationDecl>* node = nullptr;
};

using DiagnosticSite = std::variant<DeclaredNameSite, ImportWithoutVisibilitySite, UnclosedBodySite, RecoveredNodeSite,
                                    IgnoredClauseSite, RepAnnotationSite>;

/// What the text behind a text span is.
enum class TextKind : std::uint8_t {
  // The hook delivers a span and this kind, never the characters. A pass that compares or prints
  // names needs access to the source text the document was parsed from. Since quotes are inside
  // the span, a quoted and an unquoted spelling of one name give different texts unless the pass
  // removes the quotes itself.
  Name,     // a declared name or a named operation, as written (quotes included)
  Literal,  // a string or real literal, a locale or a language value
  // Kept apart from the other two kinds because bodies follow a looser rule in
  // `same_syntax_ignoring_positions`: they may differ in white space, while names and literals
  // have to match exactly. Merging the kinds would leave a visitor unable to draw that line.
  Comment,  // the body of a comment, documentation or textual representation
};

// Every node type that the walk reaches as `Node<T>` with an operation of
// its own. (`RecoveredMember`, `AnnotatingMember` and the usage prefixes
// have theirs below.)
#define VELMAR_SYNTAX_NODE_TYPES(X)                                                                                   \
  X(RootElement)                                                                                                      \
  X(PackageBodyElement)                                                                                               \
  X(PackageDecl)                                                                                                      \
  X(LibraryPackageDecl)                                                                                               \
  X(NamespaceDecl)                                                                                                    \
  X(ImportDecl)                                                                                                       \
  X(RelationshipBodyElement)                                                                                          \
  X(CommentDecl)                                                                                                      \
  X(TextualAnnotationDecl)                                                                                            \
  X(MetadataUsageDecl)                                                                                                \
  X(MetadataMemberDecl)                                                                                               \
  X(MetadataDefinitionDecl)                                                                                           \
  X(PrefixMetadataMemberDecl)                                                                                         \
  X(RefRedefinitionMemberDecl)                                                                                        \
  X(PartDefinitionDecl)                                                                                               \
  X(PartUsageDecl)                                                                                                    \
  X(PortDefinitionDecl)                                                                                               \
  X(PortUsageDecl)                                                                                                    \
  X(ReferenceUsageDecl)                                                                                               \
  X(ConnectionUsageDecl)                                                                                              \
  X(InterfaceUsageDecl)                                                                                               \
  X(ConnectUsageDecl)                                                                                                 \
  X(PerformActionDecl)                                                                                                \
  X(ExhibitStateDecl)                                                                                                 \
  X(AliasDecl)                                                                                                        \
  X(AssertConstraintDecl)                                                                                             \
  X(FlowUsageDecl)                                                                                                    \
  X(GeneralUsageDecl)                                                                                                 \
  X(GeneralDefinitionDecl)                                                                                            \
  X(GeneralTypeDecl)                                                                                                  \
  X(GeneralFeatureDecl)                                                                                               \
  X(EndFeatureDecl)                                                                                                   \
  X(BindingConnectorDecl)                                                                                             \
  X(VariantMemberDecl)                                                                                                \
  X(AllocateToDecl)                                                                                                   \
  X(DirectedBindingDecl)                                                                                              \
  X(ReferenceRedefinitionDecl)                                                                                        \
  X(ActionParameterDecl)                                                                                              \
  X(SuccessionUsageDecl)                                                                                              \
  X(RenderingUsageDecl)                                                                                               \
  X(ConnectorEndDecl)                                                                                                 \
  X(EnumeratedValueDecl)                                                                                              \
  X(AcceptSendActionDecl)                                                                                             \
  X(ActionKeywordUsageDecl)                                                                                           \
  X(LoopActionDecl)                                                                                                   \
  X(AssignActionDecl)                                                                                                 \
  X(DeclaredActionDecl)                                                                                               \
  X(CalcDefinitionDecl)                                                                                               \
  X(CalcUsageDecl)                                                                                                    \
  X(ConstraintDefinitionDecl)                                                                                         \
  X(ConstraintUsageDecl)                                                                                              \
  X(ConnectionDefinitionDecl)                                                                                         \
  X(KermlMemberDecl)                                                                                                  \
  X(KermlConnectorDecl)                                                                                               \
  X(KermlSuccessionDecl)                                                                                              \
  X(KermlInvariantDecl)                                                                                               \
  X(ViewpointUsageDecl)                                                                                               \
  X(AttributeOrRenderingUsageDecl)                                                                                    \
  X(ActionDefinitionDecl)                                                                                             \
  X(ActionUsageDecl)                                                                                                  \
  X(StateDefinitionDecl)                                                                                              \
  X(StateUsageDecl)                                                                                                   \
  X(StateSubactionDecl)                                                                                               \
  X(StateTransitionDecl)                                                                                              \
  X(ResultParameterDecl)                                                                                              \
  X(KermlBindingDecl)                                                                                                 \
  X(BodyParameterDecl)                                                                                                \
  X(ControlNodeDecl)                                                                                                  \
  X(ForLoopActionDecl)                                                                                                \
  X(AssignmentActionDecl)                                                                                             \
  X(TerminateActionDecl)                                                                                              \
  X(TransitionDecl)                                                                                                   \
  X(SuccessionTarget)                                                                                                 \
  X(AcceptActionDecl)                                                                                                 \
  X(IfActionDecl)                                                                                                     \
  X(FirstSuccessionDecl)                                                                                              \
  X(DependencyDecl)                                                                                                   \
  X(IndividualDefinitionDecl)                                                                                         \
  X(RequirementDefinitionDecl)                                                                                        \
  X(RequirementUsageDecl)                                                                                             \
  X(SatisfyRequirementDecl)                                                                                           \
  X(VerifyRequirementDecl)                                                                                            \
  X(ConcernUsageDecl)                                                                                                 \
  X(FrameConcernDecl)                                                                                                 \
  X(SubjectMemberDecl)                                                                                                \
  X(BareSubjectDecl)                                                                                                  \
  X(ParameterMemberDecl)                                                                                              \
  X(StakeholderMemberDecl)                                                                                            \
  X(PurposeMemberDecl)                                                                                                \
  X(RequirementConstraintDecl)                                                                                        \
  X(ActorMemberDecl)                                                                                                  \
  X(ActorUsageDecl)                                                                                                   \
  X(IncludeUseCaseDecl)                                                                                               \
  X(ObjectiveRequirementDecl)                                                                                         \
  X(RefCaseRedefinitionDecl)                                                                                          \
  X(ReturnParameterDecl)                                                                                              \
  X(ReturnMemberDecl)                                                                                                 \
  X(ExpressionMemberDecl)                                                                                             \
  X(ThenIncludeDecl)                                                                                                  \
  X(ThenUseCaseDecl)                                                                                                  \
  X(ViewDefinitionDecl)                                                                                               \
  X(ViewUsageDecl)                                                                                                    \
  X(RenderingDefinitionDecl)                                                                                          \
  X(ExposeDecl)                                                                                                       \
  X(AttributeDefinitionDecl)                                                                                          \
  X(AttributeUsageDecl)                                                                                               \
  X(OccurrenceUsageDecl)                                                                                              \
  X(AllocationUsageDecl)                                                                                              \
  X(FeatureMemberDecl)                                                                                                \
  X(ExtendedDefinitionDecl)                                                                                           \
  X(ExtendedUsageDecl)                                                                                                \
  X(ItemDefinitionDecl)                                                                                               \
  X(ItemUsageDecl)                                                                                                    \
  X(InterfaceDefinitionDecl)                                                                                          \
  X(EnumerationDefinitionDecl)                                                                                        \
  X(EnumerationUsageDecl)                                                                                             \
  X(CaseDefinitionDecl)                                                                                               \
  X(CaseUsageDecl)                                                                                                    \
  X(AnalysisCaseUsageDecl)                                                                                            \
  X(DefinitionDecl)                                                                                                   \
  X(KermlClassifierDecl)                                                                                              \
  X(KermlTypeDecl)                                                                                                    \
  X(KermlRelationshipDecl)                                                                                            \
  X(FilterMemberDecl)                                                                                                 \
  X(PackageBindingDecl)                                                                                               \
  X(MetadataBodyElement)                                                                                              \
  X(PortBodyElement)                                                                                                  \
  X(PortDefinitionBodyElement)                                                                                        \
  X(PartDefinitionBodyElement)                                                                                        \
  X(PartUsageBodyElement)                                                                                             \
  X(DefinitionBodyElement)                                                                                            \
  X(InterfaceUsageBodyElement)                                                                                        \
  X(PerformBodyElement)                                                                                               \
  X(CalcBodyElement)                                                                                                  \
  X(ConstraintBodyElement)                                                                                            \
  X(ConnectionDefinitionBodyElement)                                                                                  \
  X(ActionBodyElement)                                                                                                \
  X(ActionBodyElementB)                                                                                               \
  X(FirstMergeBodyElement)                                                                                            \
  X(StateBodyElement)                                                                                                 \
  X(ReturnRefBodyElement)                                                                                             \
  X(UseCaseBodyElement)                                                                                               \
  X(RequirementBodyElement)                                                                                           \
  X(ViewBodyElement)                                                                                                  \
  X(ViewDefinitionBodyElement)                                                                                        \
  X(RenderingDefinitionBodyElement)                                                                                   \
  X(RenderingUsageBodyElement)                                                                                        \
  X(AttributeBodyElement)                                                                                             \
  X(EnumerationBodyElement)                                                                                           \
  X(InterfaceDefinitionBodyElement)                                                                                   \
  X(FeatureValue)                                                                                                     \
  X(MultiplicityClause)                                                                                               \
  X(FeatureSpecialization)                                                                                            \
  X(Expression)

// Declared ahead of the walk functions to break a cycle: those functions take the visitors by
// reference, and the inline default operations inside the visitor classes call those functions.
// The order therefore has to stay visitor names, then walk declarations, then class definitions.
class SyntaxVisitor;
class SyntaxVisitorMut;

// Declares two overloads per listed type. For `PackageDecl` it gives
// `walk_PackageDecl(SyntaxVisitor&, const Node<PackageDecl>&)` and the same name with
// `SyntaxVisitorMut&` and a non-const node; the visitor argument selects the flavour. Because the
// name is made by token pasting, a list entry must be one plain identifier: an entry `a::B` would
// paste to `walk_a::B`, which is not a function name that can be declared here.
#define VELMAR_DECLARE_WALK(T)                                  \
  void walk_##T(SyntaxVisitor& v, const Node<T>& node);         \
  void walk_##T(SyntaxVisitorMut& v, Node<T>& node);
// The semicolons come from the macro, so the list is expanded without one of its own. These are
// declarations only: a type added to the list also needs both of its walk functions defined, since
// the default operations in the two classes call them, and leaving one out shows up as an
// undefined symbol at link time. The list's order sets the order of declarations and has no
// influence on the order in which children are walked.
VELMAR_SYNTAX_NODE_TYPES(VELMAR_DECLARE_WALK)
#undef VELMAR_DECLARE_WALK

void walk_RecoveredMember(SyntaxVisitor& v, const RecoveredMember& node);
// This pair and the three after it are spelled out because the macro wraps its type in `Node<T>`,
// while these functions take the bare type. Another bare type would need its two walk declarations
// here and one `visit_` operation in each visitor class; nothing in the macro list would supply
// them.
void walk_RecoveredMember(SyntaxVisitorMut& v, RecoveredMember& node);
void walk_AnnotatingMember(SyntaxVisitor& v, const AnnotatingMember& member);
void walk_AnnotatingMember(SyntaxVisitorMut& v, AnnotatingMember& member);
void walk_UsagePrefix(SyntaxVisitor& v, const UsagePrefix& prefix);
void walk_UsagePrefix(SyntaxVisitorMut& v, UsagePrefix& prefix);
void walk_ControlNodePrefix(SyntaxVisitor& v, const ControlNodePrefix& prefix);
void walk_ControlNodePrefix(SyntaxVisitorMut& v, ControlNodePrefix& prefix);

/// The read-only walk.
class SyntaxVisitor {
 public:
  // Virtual so that a pass deleted through a `SyntaxVisitor` pointer is destroyed completely,
  // including whatever it collected in its own members.
  virtual ~SyntaxVisitor() = default;

  // Leaf hooks.
  virtual void visit_span(const Span& /*span*/) {}
  // The reference may be to a temporary: `walk_body` passes a freshly built `UnclosedBodySite`,
  // which is converted to a `DiagnosticSite` that ends with the call. An override that keeps sites
  // must copy the variant and not its address. The copy is shallow, so the alternatives holding
  // pointers still depend on the nodes they point at.
  virtual void visit_site(const DiagnosticSite& /*site*/) {}
  // Called by `walk_body` before the members are walked, so closing spans arrive outermost first:
  // for `{ a { } }` the outer closing span comes before the inner one, against their order in the
  // text. The same span reaches `visit_span` later, after the members, so a pass that overrides
  // both hooks sees it twice and should not count it twice.
  virtual void visit_closed_body(const Span& /*closing*/) {}
  /// A span whose text is part of the syntax (a name, a literal, a comment
  /// body), after it was handed to `visit_span`.
  virtual void visit_text(const Span& /*span*/, TextKind /*kind*/) {}

  // Node operations. `visit_Expression` is called once per expression tree
  // held by a declaration or clause; nested expressions are walked by
  // `walk_Expression` with an explicit stack.
#define VELMAR_READ_VISIT(T) \
  virtual void visit_##T(const Node<T>& node) { walk_##T(*this, node); }
  // An override that does not call the matching walk function cuts off the subtree: with an empty
  // `visit_PackageDecl`, nothing inside a package reaches the hooks. To continue, call
  // `walk_PackageDecl(*this, node)`; calling `visit_PackageDecl(node)` from the override would
  // dispatch back to itself without end. Mark overrides with `override`: dropping the `const` from
  // the parameter otherwise declares a new function that the walk never calls.
  VELMAR_SYNTAX_NODE_TYPES(VELMAR_READ_VISIT)
#undef VELMAR_READ_VISIT
  virtual void visit_RecoveredMember(const RecoveredMember& node) { walk_RecoveredMember(*this, node); }
  virtual void visit_AnnotatingMember(const AnnotatingMember& member) { walk_AnnotatingMember(*this, member); }
  // Two unrelated operations serve the two prefix types, so overriding this one leaves
  // `visit_ControlNodePrefix` at its default. A pass interested in prefixes in general has to
  // override both, and `BasicUsagePrefix` has no operation at all.
  virtual void visit_UsagePrefix(const UsagePrefix& prefix) { walk_UsagePrefix(*this, prefix); }
  virtual void visit_ControlNodePrefix(const ControlNodePrefix& prefix) { walk_ControlNodePrefix(*this, prefix); }
};

/// The mutating walk: the same operations and order; its only hook may
/// rewrite every span in place. It makes no diagnostic sites.
class SyntaxVisitorMut {
 public:
  // This class shares no base with `SyntaxVisitor`, so a pass written for one flavour cannot be
  // handed to the walk functions of the other.
  virtual ~SyntaxVisitorMut() = default;

  // Gets the span stored in the tree by non-const reference; assigning to the parameter is the
  // whole edit. The default does nothing, so a walk with no overrides leaves the tree as it was.
  // Closing spans, texts and sites have no hooks of their own here, which means an override cannot
  // tell what a span belongs to from this call alone.
  virtual void visit_span(Span& /*span*/) {}

#define VELMAR_MUT_VISIT(T) \
  virtual void visit_##T(Node<T>& node) { walk_##T(*this, node); }
  // The operations receive non-const nodes, so the language does not stop an override from
  // changing more than spans. Keeping the rewrite to spans is a rule the deriving pass has to
  // honour. As in the reading flavour, an override that skips its `walk_` function leaves the
  // spans below that node unvisited, which for a span reset would mean old positions surviving in
  // that subtree.
  VELMAR_SYNTAX_NODE_TYPES(VELMAR_MUT_VISIT)
#undef VELMAR_MUT_VISIT
  virtual void visit_RecoveredMember(RecoveredMember& node) { walk_RecoveredMember(*this, node); }
  virtual void visit_AnnotatingMember(AnnotatingMember& member) { walk_AnnotatingMember(*this, member); }
  virtual void visit_UsagePrefix(UsagePrefix& prefix) { walk_UsagePrefix(*this, prefix); }
  virtual void visit_ControlNodePrefix(ControlNodePrefix& prefix) { walk_ControlNodePrefix(*this, prefix); }
};

// The clause records that declarations embed, walked in place (read-only
// flavour; the walk itself uses their shared templates).
void walk_typing_clause(SyntaxVisitor& v, const std::optional<Node<TypingClause>>& typing);
// Takes the optional field as a declaration stores it. A caller that already holds the node uses
// `visit_MultiplicityClause` or `walk_MultiplicityClause` instead, since `MultiplicityClause` is
// in the node list.
void walk_multiplicity(SyntaxVisitor& v, const std::optional<Node<MultiplicityClause>>& multiplicity);
// Like the rest of this group it exists by this name for `SyntaxVisitor` alone; passing a
// `SyntaxVisitorMut` does not compile.
void walk_multiplicity_properties(SyntaxVisitor& v, const MultiplicityProperties& properties);
void walk_feature_relationship(SyntaxVisitor& v, const std::optional<FeatureRelationship>& relationship);
void walk_subsetting_clause(SyntaxVisitor& v, const std::optional<SubsettingClause>& subsetting);
void walk_feature_relationship_set(SyntaxVisitor& v, const FeatureRelationshipSet& set);
void walk_feature_relationship_entries(SyntaxVisitor& v, const std::vector<FeatureRelationshipEntry>& entries);
// Walks the part as a whole and has no `visit_` operation to override. What can be overridden by
// type is `visit_FeatureSpecialization`, which comes from the node list and takes a single
// `Node<FeatureSpecialization>`.
void walk_feature_specialization_part(SyntaxVisitor& v, const FeatureSpecializationPart& part);
// `PrefixMetadata` is not in the node list, so there is no `visit_PrefixMetadata` to override.
// `PrefixMetadataMemberDecl` is a different, listed type, and overriding its operation does not
// intercept the entries of this vector.
void walk_prefix_metadata(SyntaxVisitor& v, const std::vector<Node<PrefixMetadata>>& metadata);
// A pass cannot replace this step by overriding an operation, unlike the walks of `UsagePrefix`
// and `ControlNodePrefix`, which each have one in both visitors.
void walk_basic_usage_prefix(SyntaxVisitor& v, const BasicUsagePrefix& prefix);

/// A declared name: its span, its text, then a `DeclaredNameSite` when it is
/// reserved.
void walk_declared_name(SyntaxVisitor& v, const std::optional<NameToken>& name);
/// The short name and the name of an identification, as declared names.
void walk_identification(SyntaxVisitor& v, const Identification& identification);
/// A definition header: visibility, prefix, "#" metadata, declared names and
/// the specialization list.
void walk_definition_header(SyntaxVisitor& v, const DefinitionHeader& header);

/// A body: the closed-body hook or the unclosed-body site, the opening span,
/// every member through `visit_member`, then the closing span.
template <class M, class VisitMember>
void walk_body(SyntaxVisitor& v, const DeclarationBody<M>& body, VisitMember&& visit_member) {
  // The way the body ended is reported before anything inside it. For a closed `{ x; }` the calls
  // are `visit_closed_body`, `visit_span` for the opening, the member `x`, then `visit_span` for
  // the closing. Moving this below the loop would turn the outermost-first order of closing spans
  // into innermost-first.
  if (body.end == BodyEnd::Closed) v.visit_closed_body(body.closing_span);
  // A separate test and not an `else`, because a body whose end is neither `Closed` nor `CutOff`
  // must trigger neither report. With two bodies cut off together, as in `{ a {`, the outer site
  // is reported first and the inner one follows while the outer's members are walked.
  if (body.end == BodyEnd::CutOff) v.visit_site(UnclosedBodySite{body.closing_span});
  // The opening span and the members are used for braced bodies only. For any other body both are
  // skipped, and the closing span below is the one span it reports.
  if (body.is_braced()) {
    v.visit_span(body.open_span);
    // Members go in stored order, and the callable chooses the operation because this template
    // does not know which `visit_` belongs to `M`. A member with a body of its own may come back
    // here through that callable, so its nested body is finished before the next sibling starts.
    // `visit_member` is called as an lvalue and not forwarded, since it is used once per member
    // and must still be intact for the next.
    for (const auto& member : body.members) visit_member(member);
  }
  // Outside the braced branch so that bodies without braces report their closing span too. It is
  // also passed on for a cut-off body, where it is empty, so a `visit_span` override has to cope
  // with empty spans.
  v.visit_span(body.closing_span);
}

}  // namespace velmar::sysml_parser
