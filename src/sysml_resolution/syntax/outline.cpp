/*
 * Flattens the syntax tree into a list of declarations during one walk, then folds that list into
 * nested outline nodes. OutlineVisitor calls enter() before it descends into a node; enter()
 * records the declaration with the index of its parent and leaves it on the open_ stack until its
 * members have been walked. A package member leaves its kind in hint_ for the next node, because
 * several member kinds share one node type. Only after the walk does finish() move the entries
 * into their parents, and name_anonymous() then fills in the missing names.
 */
#include "syntax/outline.hpp"

#include <algorithm>
#include <array>

#include "syntax/byte_range.hpp"
#include "syntax/declaration_traits.hpp"
#include "velmar/sysml_parser/source_access.hpp"

namespace velmar::sysml_resolution::syntax {

namespace outline_walk {

using sysml_parser::Node;

// The outline kind a node type gives, or none (-1).
template <class T>
inline constexpr int kind_of = -1;
// A type without a specialisation keeps -1: unless a hint applies, it gives no node, yet its
// members are still walked.
#define VELMAR_OUTLINE_KIND(T, K) \
  template <>                     \
  inline constexpr int kind_of<sysml_parser::T> = static_cast<int>(OutlineKind::K);
VELMAR_OUTLINE_KIND(PackageDecl, Package)
VELMAR_OUTLINE_KIND(LibraryPackageDecl, LibraryPackage)
VELMAR_OUTLINE_KIND(NamespaceDecl, Namespace)
VELMAR_OUTLINE_KIND(PartDefinitionDecl, PartDef)
VELMAR_OUTLINE_KIND(PartUsageDecl, Part)
VELMAR_OUTLINE_KIND(ItemDefinitionDecl, ItemDef)
VELMAR_OUTLINE_KIND(ItemUsageDecl, Item)
VELMAR_OUTLINE_KIND(PortDefinitionDecl, PortDef)
VELMAR_OUTLINE_KIND(PortUsageDecl, Port)
VELMAR_OUTLINE_KIND(InterfaceDefinitionDecl, Interface)
VELMAR_OUTLINE_KIND(AttributeDefinitionDecl, AttributeDef)
VELMAR_OUTLINE_KIND(AttributeUsageDecl, Attribute)
VELMAR_OUTLINE_KIND(KermlClassifierDecl, ClassifierDecl)
VELMAR_OUTLINE_KIND(KermlMemberDecl, FeatureDecl)
VELMAR_OUTLINE_KIND(ActionDefinitionDecl, ActionDef)
VELMAR_OUTLINE_KIND(ActionUsageDecl, Action)
VELMAR_OUTLINE_KIND(RequirementDefinitionDecl, RequirementDef)
VELMAR_OUTLINE_KIND(RequirementUsageDecl, Requirement)
VELMAR_OUTLINE_KIND(ViewDefinitionDecl, ViewDef)
VELMAR_OUTLINE_KIND(ViewUsageDecl, View)
VELMAR_OUTLINE_KIND(ViewpointUsageDecl, Viewpoint)
VELMAR_OUTLINE_KIND(RenderingDefinitionDecl, RenderingDef)
VELMAR_OUTLINE_KIND(RenderingUsageDecl, Rendering)
VELMAR_OUTLINE_KIND(EnumerationDefinitionDecl, EnumDef)
VELMAR_OUTLINE_KIND(StateDefinitionDecl, StateDef)
VELMAR_OUTLINE_KIND(StateUsageDecl, State)
VELMAR_OUTLINE_KIND(CalcDefinitionDecl, CalcDef)
VELMAR_OUTLINE_KIND(CalcUsageDecl, Calc)
VELMAR_OUTLINE_KIND(ConstraintDefinitionDecl, ConstraintDef)
VELMAR_OUTLINE_KIND(ConstraintUsageDecl, Constraint)
VELMAR_OUTLINE_KIND(ReferenceUsageDecl, Ref)
#undef VELMAR_OUTLINE_KIND

// Package members whose node type several kinds share: the member's kind
// names the declaration.
int member_kind_hint(sysml_parser::PackageBodyElement::Kind kind) {
  using K = sysml_parser::PackageBodyElement::Kind;
  // A result other than -1 overrides the kind of the node type; -1 leaves that kind in force.
  switch (kind) {
    case K::AnalysisCaseDefinition: return static_cast<int>(OutlineKind::AnalysisDef);
    case K::AnalysisCaseUsage: return static_cast<int>(OutlineKind::Analysis);
    case K::VerificationCaseDefinition: return static_cast<int>(OutlineKind::VerificationDef);
    case K::VerificationCaseUsage: return static_cast<int>(OutlineKind::Verification);
    case K::ViewpointDefinition: return static_cast<int>(OutlineKind::ViewpointDef);
    case K::ViewpointUsage: return static_cast<int>(OutlineKind::Viewpoint);
    case K::RenderingDefinition: return static_cast<int>(OutlineKind::RenderingDef);
    case K::KermlClassifier: return static_cast<int>(OutlineKind::ClassifierDecl);
    default: return -1;
  }
}

// Definitions and features are listed only with a name; usages, packages
// and the behaviour declarations also without (they are named after their
// kind).
bool needs_name(OutlineKind kind) {
  // Attribute and Ref are in the list, so an unnamed one is dropped. EnumDef, StateDef, CalcDef
  // and ConstraintDef fall to the default and stay in the outline as anonymous nodes.
  switch (kind) {
    case OutlineKind::PartDef: case OutlineKind::ItemDef: case OutlineKind::PortDef: case OutlineKind::Interface:
    case OutlineKind::AttributeDef: case OutlineKind::Attribute: case OutlineKind::FeatureDecl:
    case OutlineKind::ClassifierDecl: case OutlineKind::ActionDef: case OutlineKind::RequirementDef:
    case OutlineKind::AnalysisDef: case OutlineKind::VerificationDef: case OutlineKind::ViewDef:
    case OutlineKind::ViewpointDef: case OutlineKind::RenderingDef: case OutlineKind::Ref:
      return true;
    default:
      return false;
  }
}

// Whether a braced body declares a subject (either subject member form).
template <class Body>
bool declares_subject(const Body& body) {
  if (!body.is_braced()) return false;
  // Only the body's direct members count; a subject declared deeper inside one of them is not
  // found.
  for (const auto& member : body.members) {
    if constexpr (requires { member.payload.value; }) {
      const bool subject = std::visit(
          [](const auto& held) {
            using H = std::decay_t<decltype(held)>;
            // The variant holds one form boxed and the other in place, so both exact types are
            // compared.
            return std::is_same_v<H, sysml_parser::Box<Node<sysml_parser::SubjectMemberDecl>>> ||
                   std::is_same_v<H, Node<sysml_parser::BareSubjectDecl>>;
          },
          member.payload.value);
      if (subject) return true;
    }
  }
  return false;
}

// A recorded declaration. The parent is an index into entries_ because pointers would not survive
// the vector's growth; SIZE_MAX marks a top-level declaration.
struct Entry {
  SyntaxOutlineNode node;  // without children
  std::size_t parent = SIZE_MAX;
};

// Keeps references to the parse and the line index, so both must outlive the visitor.
class OutlineVisitor final : public sysml_parser::SyntaxVisitor {
 public:
  OutlineVisitor(const sysml_parser::ParseOutput& output, const LineIndex& index) : output_(output), index_(index) {}

// The pop is tied to enter()'s result: a node that recorded nothing must not take the enclosing
// declaration off the stack.
#define VELMAR_OUTLINE_VISIT(T)                                  \
  void visit_##T(const Node<sysml_parser::T>& node) override {   \
    const bool pushed = enter(node);                             \
    sysml_parser::walk_##T(*this, node);                         \
    if (pushed) open_.pop_back();                                \
  }
  VELMAR_SYNTAX_NODE_TYPES(VELMAR_OUTLINE_VISIT)
#undef VELMAR_OUTLINE_VISIT

  std::vector<SyntaxOutlineNode> finish() &&;

 private:
  template <class T>
  bool enter(const Node<T>& node);

  TextRange byte_range(const sysml_parser::Span& span) const {
    const ByteRange r = span_byte_range(index_, output_.source.text(), span);
    return {r.start_line, r.start_column, r.end_line, r.end_column};
  }
  std::string token_text(const sysml_parser::NameToken& token) const {
    const auto text = sysml_parser::identifier_text(output_, token);
    return text ? text->str() : std::string();
  }

  const sysml_parser::ParseOutput& output_;
  const LineIndex& index_;
  // Filled in walk order, so a parent has a lower index than its children.
  std::vector<Entry> entries_;
  // Indexes into entries_ of the declarations being walked, outermost first.
  std::vector<std::size_t> open_;
  // Kind handed from a package member to the next node entered; -1 when there is none.
  int hint_ = -1;
};

template <class T>
bool OutlineVisitor::enter(const Node<T>& node) {
  if constexpr (std::is_same_v<T, sysml_parser::PackageBodyElement>) {
    // Set for each package member, so a member without a special kind also clears what an earlier
    // one may have left.
    hint_ = member_kind_hint(node.payload.kind);
    return false;
  } else if constexpr (std::is_same_v<T, sysml_parser::Expression> || std::is_same_v<T, sysml_parser::RootElement>) {
    // These wrappers are passed through without using up the hint, which still reaches the
    // declaration below.
    return false;
  } else {
    // Taken and cleared before anything else, so that the hint reaches one node and never leaks to
    // declarations nested in it.
    const int hint = hint_;
    hint_ = -1;
    int kind = kind_of<T>;
    // A node with neither a kind of its own nor a body is not turned into a declaration by the
    // hint. A type with its own kind yields to it.
    if (hint >= 0 && (kind >= 0 || requires { node.payload.body; })) kind = hint;
    if (kind < 0) return false;
    const traits::DeclaredNames names = traits::names_of(node.payload);
    SyntaxOutlineNode out;
    out.kind = static_cast<OutlineKind>(kind);
    std::optional<TextRange> name_range;
    // The declared name wins, then the qualified name as written, then the short name. name_range
    // follows whichever was used, so the selection matches the text shown.
    if (names.name) {
      out.name = token_text(*names.name);
      name_range = byte_range(names.name->span);
    } else if (names.qualified_name) {
      if (const auto ref = sysml_parser::qualified_reference_at(output_, names.qualified_name->record)) {
        out.name = std::string(ref->reference_text);
        name_range = byte_range(ref->reference->span);
      }
    }
    if (names.short_name) {
      out.short_name = token_text(*names.short_name);
      // An empty short name counts as none, so the fallback below cannot pick it.
      if (out.short_name->empty()) out.short_name.reset();
    }
    if (out.name.empty() && out.short_name) {
      out.name = *out.short_name;
      name_range = byte_range(names.short_name->span);
    }
    // Nothing is pushed here, so the members of a dropped declaration attach to the next open one
    // that contains them: a named part inside an unnamed part definition moves up to the
    // surrounding package.
    if (out.name.empty() && needs_name(out.kind)) return false;
    if (const auto target = traits::first_target_of(node.payload)) {
      if (const auto ref = sysml_parser::qualified_reference_at(output_, *target)) {
        out.detail = std::string(ref->reference_text);
      }
    }
    if constexpr (requires { node.payload.body.members; }) {
      // Analysis and verification case definitions mark a declared subject.
      if (out.kind == OutlineKind::AnalysisDef || out.kind == OutlineKind::VerificationDef) {
        out.flag = declares_subject(node.payload.body) ? 1 : 0;
      }
    }
    out.range = byte_range(node.span);
    // Without a usable braced body the header is the whole declaration.
    out.header_range = out.range;
    if (const auto body = traits::braced_body_of(node.payload)) {
      const TextRange open = byte_range(body->open);
      const TextRange closing = byte_range(body->closing);
      const TextRange body_range{open.start_line, open.start_character, closing.end_line, closing.end_character};
      // The header ends where the body opens. For "part def A {" starting at column 0 the header
      // covers columns 0 to 11 and the body begins at 11. A body that reaches outside the
      // declaration is ignored.
      if (range_contains(out.range, body_range)) {
        out.header_range = {out.range.start_line, out.range.start_character, open.start_line, open.start_character};
        out.body_range = body_range;
      }
    }
    // A name outside the header would put the selection in the wrong place, so the whole range is
    // used instead.
    out.selection_range = name_range && range_contains(out.header_range, *name_range) ? *name_range : out.range;
    // The parent: the innermost open declaration that contains this one
    // (after recovery a declaration may only overlap its enclosing one).
    std::size_t parent = SIZE_MAX;
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      if (range_contains(entries_[*it].node.range, out.range)) {
        parent = *it;
        break;
      }
    }
    entries_.push_back(Entry{std::move(out), parent});
    // Pushed even when no parent was found, so that its own members can still nest in it.
    open_.push_back(entries_.size() - 1);
    return true;
  }
}

// Orders by start; on equal starts the longer range comes first, so 0:0 to 5:1 precedes 0:0 to
// 2:1.
bool position_order(const SyntaxOutlineNode& a, const SyntaxOutlineNode& b) {
  if (a.range.start() != b.range.start()) return a.range.start() < b.range.start();
  return b.range.end() < a.range.end();
}

std::vector<SyntaxOutlineNode> OutlineVisitor::finish() && {
  // Children lists by parent, then the nodes moved in from the deepest
  // entries up: an entry always comes after its parent, so walking
  // backwards every child is complete before its parent takes it.
  std::vector<std::vector<SyntaxOutlineNode>> children(entries_.size());
  std::vector<SyntaxOutlineNode> top;
  for (std::size_t i = entries_.size(); i-- > 0;) {
    Entry& entry = entries_[i];
    std::vector<SyntaxOutlineNode>& kids = children[i];
    // Walking backwards gathers children last to first: with P holding A and B, children of P is
    // [B, A] until this reversal. The stable sort then keeps walk order for equal ranges.
    std::reverse(kids.begin(), kids.end());
    std::stable_sort(kids.begin(), kids.end(), position_order);
    entry.node.children = std::move(kids);
    auto& target = entry.parent == SIZE_MAX ? top : children[entry.parent];
    // The node is moved out last, after it has taken its children; its entry is not read again.
    target.push_back(std::move(entry.node));
  }
  std::reverse(top.begin(), top.end());
  std::stable_sort(top.begin(), top.end(), position_order);
  return top;
}

// Gives every nameless node at any depth a label in parentheses. A name made only of whitespace
// counts as missing.
void name_anonymous(std::vector<SyntaxOutlineNode>& nodes) {
  for (SyntaxOutlineNode& node : nodes) {
    const auto first = node.name.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) {
      const bool package_like = node.kind == OutlineKind::Package || node.kind == OutlineKind::LibraryPackage ||
                                node.kind == OutlineKind::Namespace;
      node.name = package_like ? std::string("(top level)")
                               : "(anonymous " + std::string(outline_kind_label(node.kind)) + ")";
    }
    name_anonymous(node.children);
  }
}

}  // namespace outline_walk

std::vector<SyntaxOutlineNode> build_syntax_outline(const sysml_parser::ParseOutput& output, const LineIndex& index) {
  outline_walk::OutlineVisitor visitor(output, index);
  // All roots go through the same visitor, so their declarations share one entry list; finish()
  // then empties it, so it runs once, after the last root.
  for (const auto& root : output.roots) visitor.visit_RootElement(root);
  std::vector<SyntaxOutlineNode> nodes = std::move(visitor).finish();
  outline_walk::name_anonymous(nodes);
  return nodes;
}

}  // namespace velmar::sysml_resolution::syntax
