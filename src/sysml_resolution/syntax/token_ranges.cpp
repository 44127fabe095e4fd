/*
 * Walks a parse tree and turns declared names into ranges first, then references. During the walk
 * a stack of kinds tells what a name met in the text callback declares, while the spans of
 * expressions and the ids of qualified names used as declarations are collected on the side. The
 * second pass runs over the parse's flat table of qualified names and needs both collections
 * complete, so it must follow the walk. An optional byte window prunes subtrees in the first pass
 * and references in the second.
 */
#include "syntax/token_ranges.hpp"

#include <algorithm>
#include <utility>

#include "syntax/declaration_traits.hpp"

namespace velmar::sysml_resolution::syntax {

namespace token_walk {

using sysml_parser::Node;

// What the declared names of a node type are: a kind, "same as the
// enclosing node" (member dispatch and clause nodes) or "inside an
// expression" (names there are references, not declarations).
inline constexpr int inherit = -1;
// Both markers are negative so that they cannot collide with the enumerator values stored in the
// same int. This one is pushed on the stack to silence names, whereas `inherit` is never pushed.
inline constexpr int in_expression = -2;
inline constexpr int as_property = static_cast<int>(SyntaxTokenKind::Property);

// A node type without a row below counts as Property. A new member dispatch or clause node
// therefore needs an `inherit` row, or the names directly in it lose the kind of the declaration
// around them.
template <class T>
inline constexpr int kind_of = as_property;
// These specializations must stand before the visitor, whose visit methods instantiate `kind_of`
// for the types they handle.
#define VELMAR_TOKEN_KIND(T, K) \
  template <>                   \
  inline constexpr int kind_of<sysml_parser::T> = K;
#define VELMAR_TOKEN_AS(T, K) VELMAR_TOKEN_KIND(T, static_cast<int>(SyntaxTokenKind::K))
VELMAR_TOKEN_AS(PackageDecl, Namespace)
VELMAR_TOKEN_AS(LibraryPackageDecl, Namespace)
VELMAR_TOKEN_AS(NamespaceDecl, Namespace)
VELMAR_TOKEN_AS(PartDefinitionDecl, Class)
VELMAR_TOKEN_AS(ItemDefinitionDecl, Class)
VELMAR_TOKEN_AS(AttributeDefinitionDecl, Class)
VELMAR_TOKEN_AS(EnumerationDefinitionDecl, Class)
VELMAR_TOKEN_AS(StateDefinitionDecl, Class)
VELMAR_TOKEN_AS(RequirementDefinitionDecl, Class)
VELMAR_TOKEN_AS(ConnectionDefinitionDecl, Class)
VELMAR_TOKEN_AS(MetadataDefinitionDecl, Class)
VELMAR_TOKEN_AS(IndividualDefinitionDecl, Class)
VELMAR_TOKEN_AS(ViewDefinitionDecl, Class)
VELMAR_TOKEN_AS(RenderingDefinitionDecl, Class)
VELMAR_TOKEN_AS(CaseDefinitionDecl, Class)
VELMAR_TOKEN_AS(DefinitionDecl, Class)
VELMAR_TOKEN_AS(GeneralDefinitionDecl, Class)
VELMAR_TOKEN_AS(ExtendedDefinitionDecl, Class)
VELMAR_TOKEN_AS(KermlClassifierDecl, Class)
VELMAR_TOKEN_AS(GeneralTypeDecl, Class)
VELMAR_TOKEN_AS(KermlTypeDecl, Class)
VELMAR_TOKEN_AS(PortDefinitionDecl, Interface)
VELMAR_TOKEN_AS(InterfaceDefinitionDecl, Interface)
VELMAR_TOKEN_AS(ActionDefinitionDecl, Function)
VELMAR_TOKEN_AS(CalcDefinitionDecl, Function)
VELMAR_TOKEN_AS(ConstraintDefinitionDecl, Function)
VELMAR_TOKEN_KIND(Expression, in_expression)
VELMAR_TOKEN_KIND(RootElement, inherit)
VELMAR_TOKEN_KIND(PackageBodyElement, inherit)
VELMAR_TOKEN_KIND(RelationshipBodyElement, inherit)
VELMAR_TOKEN_KIND(MetadataBodyElement, inherit)
VELMAR_TOKEN_KIND(PortBodyElement, inherit)
VELMAR_TOKEN_KIND(PortDefinitionBodyElement, inherit)
VELMAR_TOKEN_KIND(PartDefinitionBodyElement, inherit)
VELMAR_TOKEN_KIND(PartUsageBodyElement, inherit)
VELMAR_TOKEN_KIND(DefinitionBodyElement, inherit)
VELMAR_TOKEN_KIND(InterfaceUsageBodyElement, inherit)
VELMAR_TOKEN_KIND(PerformBodyElement, inherit)
VELMAR_TOKEN_KIND(CalcBodyElement, inherit)
VELMAR_TOKEN_KIND(ConstraintBodyElement, inherit)
VELMAR_TOKEN_KIND(ConnectionDefinitionBodyElement, inherit)
VELMAR_TOKEN_KIND(ActionBodyElement, inherit)
VELMAR_TOKEN_KIND(ActionBodyElementB, inherit)
VELMAR_TOKEN_KIND(FirstMergeBodyElement, inherit)
VELMAR_TOKEN_KIND(StateBodyElement, inherit)
VELMAR_TOKEN_KIND(ReturnRefBodyElement, inherit)
VELMAR_TOKEN_KIND(UseCaseBodyElement, inherit)
VELMAR_TOKEN_KIND(RequirementBodyElement, inherit)
VELMAR_TOKEN_KIND(ViewBodyElement, inherit)
VELMAR_TOKEN_KIND(ViewDefinitionBodyElement, inherit)
VELMAR_TOKEN_KIND(RenderingDefinitionBodyElement, inherit)
VELMAR_TOKEN_KIND(RenderingUsageBodyElement, inherit)
VELMAR_TOKEN_KIND(AttributeBodyElement, inherit)
VELMAR_TOKEN_KIND(EnumerationBodyElement, inherit)
VELMAR_TOKEN_KIND(InterfaceDefinitionBodyElement, inherit)
VELMAR_TOKEN_KIND(FeatureValue, inherit)
VELMAR_TOKEN_KIND(MultiplicityClause, inherit)
VELMAR_TOKEN_KIND(FeatureSpecialization, inherit)
#undef VELMAR_TOKEN_AS
#undef VELMAR_TOKEN_KIND

class TokenRangeVisitor final : public sysml_parser::SyntaxVisitor {
 public:
  TokenRangeVisitor(const sysml_parser::ParseOutput& output, const LineIndex& index,
                    std::optional<ByteWindow> window = std::nullopt)
      : output_(output), index_(index), window_(window) {}

// A node with its own kind pushes it, then calls `enter`, which reads the top of the stack, then
// walks its children; the pop restores the enclosing kind for later siblings. For a part
// definition in a package the stack goes from [Namespace], unchanged by the body element, to
// [Namespace, Class] and back. The early return comes before the push, so a skipped subtree leaves
// the stack balanced.
#define VELMAR_TOKEN_VISIT(T)                                                  \
  void visit_##T(const Node<sysml_parser::T>& node) override {                 \
    if (outside_window(node.span)) return;                                     \
    const int kind = kind_of<sysml_parser::T>;                                 \
    if (kind != inherit) {                                                     \
      kinds_.push_back(kind);                                                  \
      enter(node);                                                             \
    }                                                                          \
    sysml_parser::walk_##T(*this, node);                                       \
    if (kind != inherit) kinds_.pop_back();                                    \
  }
  VELMAR_SYNTAX_NODE_TYPES(VELMAR_TOKEN_VISIT)
#undef VELMAR_TOKEN_VISIT

  void visit_text(const sysml_parser::Span& span, sysml_parser::TextKind kind) override {
    // An empty stack means that no enclosing node gave a kind. A negative top can only be
    // `in_expression`: such names are left to `add_references`, and casting the marker to a token
    // kind would be meaningless.
    if (kind != sysml_parser::TextKind::Name || kinds_.empty() || kinds_.back() < 0) return;
    out.push_back({span_byte_range(index_, output_.source.text(), span), static_cast<SyntaxTokenKind>(kinds_.back())});
  }

  /// The references of the parse, after the declared names: Type, or
  /// Property inside an expression; a package's own qualified name is a
  /// declared name (already emitted).
  void add_references() {
    // Pairs sort by start and then by end, which both the running maximum and the `upper_bound`
    // below rely on. The declared ids are sorted for the binary search; a repeated id does no harm
    // there.
    std::sort(expressions_.begin(), expressions_.end());
    std::sort(declared_.begin(), declared_.end());
    // The furthest end of the expressions up to each one, in start order:
    // a reference lies inside an expression exactly when some expression
    // starting at or before it ends at or after its end.
    std::vector<std::uint64_t> furthest_end(expressions_.size());
    std::uint64_t furthest = 0;
    // With expressions (10, 30) and (12, 15) the stored ends are 30 and 30. The outer expression
    // thus stays visible behind a nested one that starts later and ends sooner.
    for (std::size_t i = 0; i < expressions_.size(); ++i) furthest_end[i] = furthest = std::max(furthest, expressions_[i].second);
    for (std::uint32_t id = 0; id < output_.qualified_names.size(); ++id) {
      const sysml_parser::Span& span = output_.qualified_names[id].span;
      // A kept reference still finds its enclosing expression in a windowed run: that expression's
      // span covers the reference, so it touches the window too and was recorded by the walk.
      if (span.len == 0 || outside_window(span)) continue;
      if (std::binary_search(declared_.begin(), declared_.end(), id)) continue;
      // UINT64_MAX as the second half places expressions that start exactly at the reference
      // before the result, whatever their end. For a reference from 16 to 19 and the expressions
      // (10, 30) and (12, 15), `before` is 2 and the furthest end is 30, so the reference is a
      // Property. One from 31 to 35 fails the end test and becomes a Type.
      const auto starting = std::upper_bound(expressions_.begin(), expressions_.end(),
                                             std::make_pair(std::uint64_t{span.offset}, UINT64_MAX));
      const auto before = static_cast<std::size_t>(starting - expressions_.begin());
      const bool in_expression = before > 0 && span.end() <= furthest_end[before - 1];
      out.push_back({span_byte_range(index_, output_.source.text(), span),
                     in_expression ? SyntaxTokenKind::Property : SyntaxTokenKind::Type});
    }
  }

  std::vector<SyntaxTokenRange> out;

 private:
  // Records what the second pass needs and emits names that are stored as ids into the qualified
  // name table. The visit method calls it after pushing the node's kind, so `kinds_.back()` is
  // that of this node.
  template <class T>
  void enter(const Node<T>& node) {
    if constexpr (std::is_same_v<T, sysml_parser::Expression>) {
      expressions_.emplace_back(node.span.offset, node.span.end());
    } else if constexpr (std::is_same_v<T, sysml_parser::ImportDecl>) {
      // What an import names is a namespace (or a member of one).
      const std::uint32_t id = node.payload.target;
      // Recording the id stops `add_references` from emitting the same range again as a Type. An
      // id beyond the table is harmless in this list, but must not be used as an index, hence the
      // check that follows.
      declared_.push_back(id);
      if (id < output_.qualified_names.size()) {
        out.push_back({span_byte_range(index_, output_.source.text(), output_.qualified_names[id].span),
                       SyntaxTokenKind::Namespace});
      }
    } else {
      // A simple declared name needs no work here, since it arrives through `visit_text`. A
      // qualified one is emitted as a single range over the whole name.
      const traits::DeclaredNames names = traits::names_of(node.payload);
      if (names.qualified_name) {
        const std::uint32_t id = names.qualified_name->record;
        declared_.push_back(id);
        if (id < output_.qualified_names.size()) {
          out.push_back({span_byte_range(index_, output_.source.text(), output_.qualified_names[id].span),
                         static_cast<SyntaxTokenKind>(kinds_.back())});
        }
      }
    }
  }

  // Whether a span lies wholly outside the window, when there is one. A
  // node's span covers its children's, so a subtree outside it holds no
  // name inside it; an empty span says nothing and is walked.
  [[nodiscard]] bool outside_window(const sysml_parser::Span& span) const noexcept {
    if (!window_ || span.len == 0) return false;
    // Both comparisons are strict, so touching spans count as inside. For a window from 40 to 50,
    // a span whose end is 40 or whose offset is 50 is walked, while an end of 39 or an offset of
    // 51 is skipped.
    return span.end() < window_->from || span.offset > window_->to;
  }

  const sysml_parser::ParseOutput& output_;
  const LineIndex& index_;
  std::optional<ByteWindow> window_;
  std::vector<int> kinds_;
  // Start offset and end of the visited expressions, nested ones included.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> expressions_;
  // Ids in the qualified name table that act as declarations or import targets.
  std::vector<std::uint32_t> declared_;
};

}  // namespace token_walk

namespace token_walk {

std::vector<SyntaxTokenRange> collect(const sysml_parser::ParseOutput& output, const LineIndex& index,
                                      std::optional<ByteWindow> window) {
  TokenRangeVisitor visitor(output, index, window);
  for (const auto& root : output.roots) visitor.visit_RootElement(root);
  visitor.add_references();
  // A member is not moved implicitly on return; without the explicit move the whole vector would
  // be copied.
  return std::move(visitor.out);
}

}  // namespace token_walk

std::vector<SyntaxTokenRange> collect_syntax_token_ranges(const sysml_parser::ParseOutput& output,
                                                          const LineIndex& index) {
  return token_walk::collect(output, index, std::nullopt);
}

std::vector<SyntaxTokenRange> collect_syntax_token_ranges(const sysml_parser::ParseOutput& output,
                                                          const LineIndex& index, ByteWindow window) {
  return token_walk::collect(output, index, window);
}

}  // namespace velmar::sysml_resolution::syntax
