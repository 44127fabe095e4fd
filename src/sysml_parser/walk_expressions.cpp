// The walk of expressions, feature values, feature clauses and usage
// prefixes. Expression trees are walked with an explicit stack: an operator
// chain nests one node per operator, so a tree can be as deep as its text
// is long.

#include "small_stack.hpp"
#include "velmar/sysml_parser/ast/body_expression.hpp"
#include "walk_impl.hpp"

namespace velmar::sysml_parser {
namespace walk_detail {
namespace {

// One step of the expression walk: a node to walk, a span or text span to
// hand over, a body to walk, or a declaration of a body (its documentation,
// a parameter or a member) to hand to the visitor.
template <class W>
struct WalkItem {
  // Literal and Name both point at a Span, as the Span kind does; they differ in the text kind
  // that run reports after the span.
  enum class Kind : std::uint8_t { Expression, Span, Literal, Name, Body, Documentation, Parameter, Member } kind{};
  // The pointer's constness follows the walker. The mutating walk can then cast back to a writable
  // type, while a read-only walk that tried to do so would not compile.
  std::conditional_t<W::mutating, void*, const void*> target = nullptr;
};

// Holds the pending work of one walk. The walker type W decides constness and which hooks take
// effect, so a single traversal order serves both visitors.
template <class W>
class ExpressionWalk {
 public:
  // The walker is kept by reference and must outlive this object.
  explicit ExpressionWalk(W& w) : w_(w) {}

  // Expands expressions and bodies into items_ and moves those to stack_; the other kinds are
  // handed over at once. The stack is empty again when the loop ends.
  void run(In<W, ExpressionNode>& root) {
    stack_.push_back({Item::Kind::Expression, &root});
    while (!stack_.empty()) {
      // A copy, because the slot is popped next and may be overwritten by the children pushed
      // below.
      const Item item = stack_.back();
      stack_.pop_back();
      items_.clear();
      switch (item.kind) {
        case Item::Kind::Span:
          w_.span(*static_cast<In<W, Span>*>(item.target));
          continue;
        case Item::Kind::Literal:
        case Item::Kind::Name: {
          // The span goes out before the text. Under the mutating walker the text call does
          // nothing, so just the span can be rewritten.
          auto& span = *static_cast<In<W, Span>*>(item.target);
          w_.span(span);
          w_.text(span, item.kind == Item::Kind::Name ? TextKind::Name : TextKind::Literal);
          continue;
        }
        // The declarations of a body are walked through their visitor
        // operations (a body nests no deeper than its braces).
        case Item::Kind::Documentation:
          // From here control passes to the visitor's operation for the declaration. Expressions
          // inside it are reached by a fresh walk with its own stack, if that operation walks
          // them.
          visit_child(w_, *static_cast<In<W, Node<TextualAnnotationDecl>>*>(item.target));
          continue;
        case Item::Kind::Parameter:
          visit_child(w_, *static_cast<In<W, Node<BodyParameterDecl>>*>(item.target));
          continue;
        case Item::Kind::Member:
          visit_child(w_, *static_cast<In<W, Node<CalcBodyElement>>*>(item.target));
          continue;
        case Item::Kind::Body:
          // A body hands over nothing itself at this point; it is replaced by its parts.
          body_items(*static_cast<In<W, BodyExpressionDecl>*>(item.target));
          break;
        case Item::Kind::Expression: {
          auto& current = *static_cast<In<W, ExpressionNode>*>(item.target);
          // A string literal has no separate text span, so the node's own span is reported as the
          // text. A real literal queues its text_span as a child instead.
          if (current.payload.kind() == ExpressionKind::StringLiteral) {
            w_.span(current.span);
            w_.text(current.span, TextKind::Literal);
          } else {
            w_.span(current.span);
          }
          // Collected after the span was handed over, so a parent is reported before its operands.
          children_of(current);
          break;
        }
      }
      // Counts down so that the first child ends on top. With three items the indexes are 2, 1, 0;
      // with none the test fails at once, before the unsigned index could be used.
      for (std::size_t i = items_.size(); i-- > 0;) stack_.push_back(items_[i]);
    }
  }

 private:
  using Item = WalkItem<W>;

  // The pointer loses its type here, so the caller must pass the kind that run casts back to.
  // Under the mutating walker a pointer to const is rejected at compile time.
  void add(typename Item::Kind kind, auto* target) { items_.push_back({kind, target}); }

  void add_operand(In<W, ExprBox>& operand) {
    // Empty boxes are dropped here because run dereferences its target without a test.
    if (operand) add(Item::Kind::Expression, operand.get());
  }

  // The bracket span leads, then separator and value per element, then a trailing comma. Missing
  // parts are skipped.
  void add_bracketed(In<W, BracketedArguments>& arguments) {
    add(Item::Kind::Span, &arguments.span);
    for (auto& element : arguments.elements) {
      if (element.separator) add(Item::Kind::Span, &*element.separator);
      if (element.value) add(Item::Kind::Expression, element.value.get());
    }
    if (arguments.trailing_comma) add(Item::Kind::Span, &*arguments.trailing_comma);
  }

  void add_arguments(In<W, std::vector<Argument>>& arguments) {
    for (auto& argument : arguments) {
      if (argument.value) add(Item::Kind::Expression, argument.value.get());
    }
  }

  // The children of one node, in walk order.
  void children_of(In<W, ExpressionNode>& node) {
    using namespace expr;
    // The type of e depends on W, so the as<> calls below need the template keyword to parse.
    auto& e = node.payload;
    switch (e.kind()) {
      // Queued as Literal rather than Span, so the visitor receives the text as well. A real
      // literal therefore yields the node span, the text span and the text.
      case ExpressionKind::RealLiteral: add(Item::Kind::Literal, &e.template as<RealLiteral>()->text_span); break;
      case ExpressionKind::MemberAccess: add_operand(e.template as<MemberAccess>()->target); break;
      case ExpressionKind::IndexAccess:
        add_operand(e.template as<IndexAccess>()->target);
        // Dereferenced without a test, so this kind of node must hold its arguments.
        add_bracketed(*e.template as<IndexAccess>()->arguments);
        break;
      case ExpressionKind::BracketAccess:
        add_operand(e.template as<BracketAccess>()->target);
        add_bracketed(*e.template as<BracketAccess>()->arguments);
        break;
      case ExpressionKind::Binary:
        add_operand(e.template as<Binary>()->left);
        add_operand(e.template as<Binary>()->right);
        break;
      case ExpressionKind::Unary: add_operand(e.template as<Unary>()->operand); break;
      case ExpressionKind::Invocation:
        add_operand(e.template as<Invocation>()->callee);
        add_arguments(e.template as<Invocation>()->arguments);
        break;
      case ExpressionKind::MetaCast: add_operand(e.template as<MetaCast>()->target); break;
      case ExpressionKind::Classification:
        // The optional is tested here and the box inside it by add_operand.
        if (e.template as<Classification>()->operand) add_operand(*e.template as<Classification>()->operand);
        break;
      case ExpressionKind::DotQuestionAccess: add_operand(e.template as<DotQuestionAccess>()->target); break;
      case ExpressionKind::DotStarStarAccess: add_operand(e.template as<DotStarStarAccess>()->target); break;
      case ExpressionKind::Sequence: add_bracketed(*e.template as<Sequence>()->arguments); break;
      case ExpressionKind::Instantiation: add_arguments(e.template as<Instantiation>()->arguments); break;
      case ExpressionKind::ArrowInvocation: {
        auto* arrow = e.template as<ArrowInvocation>();
        // Queued as Name, so a function with the code Other is also reported as name text. For
        // other codes nothing is reported for the function itself.
        if (arrow->function.code == ArrowFunctionCode::Other) add(Item::Kind::Name, &arrow->function.span);
        add_operand(arrow->target);
        add_arguments(arrow->arguments);
        // An optional that holds an empty pointer is treated like an absent body.
        if (arrow->body && arrow->body->get() != nullptr) add(Item::Kind::Body, arrow->body->get());
        break;
      }
      case ExpressionKind::MetadataAccess: add_operand(e.template as<MetadataAccess>()->target); break;
      case ExpressionKind::Conditional:
        add_operand(e.template as<Conditional>()->condition);
        add_operand(e.template as<Conditional>()->then_value);
        add_operand(e.template as<Conditional>()->else_value);
        break;
      case ExpressionKind::Body:
        if (e.template as<Body>()->body.get() != nullptr) add(Item::Kind::Body, e.template as<Body>()->body.get());
        break;
      // String literals land here too if they have no case above; run has already reported their
      // text.
      default:
        break;
    }
  }

  void body_items(In<W, BodyExpressionDecl>& body) {
    if (body.documentation) add(Item::Kind::Documentation, &*body.documentation);
    for (auto& parameter : body.parameters) add(Item::Kind::Parameter, &parameter);
    for (auto& member : body.members) add(Item::Kind::Member, &member);
    // The visibility span is queued when a visibility was set, even if there is no result, and it
    // precedes the result expression.
    if (body.result_visibility.visibility) add(Item::Kind::Span, &body.result_visibility.span);
    if (body.result) add_operand(*body.result);
    // Added unconditionally and last, so the closing span follows everything nested in the body.
    add(Item::Kind::Span, &body.closing);
  }

  W& w_;
  // Keeps pending items across steps, while items_ holds just the children of the current step so
  // that they can be reversed.
  SmallStack<Item, 32> stack_;
  SmallStack<Item, 16> items_;
};

}  // namespace

// P is deduced as const or not from the caller, so one body serves both walkers, and get_if then
// returns a pointer of the same constness.
template <class W, class P>
void walk_usage_prefix(W& w, P& prefix) {
  if (auto* basic = std::get_if<BasicUsagePrefixHead>(&prefix.head)) {
    walk_basic_prefix(w, basic->basic);
    walk_optional_span(w, basic->reference);
    walk_optional_span(w, basic->individual);
    if (basic->portion) w.span(basic->portion->span);
  } else {
    // Reached when the head is not the basic one; std::get would throw if the variant held some
    // further alternative.
    auto& end = std::get<EndUsagePrefixHead>(prefix.head);
    w.span(end.end_keyword);
    // An absent cross feature and an empty box are both skipped, which leaves the end keyword and
    // the metadata.
    if (end.cross_feature && end.cross_feature->get() != nullptr) {
      auto& cross = **end.cross_feature;
      w.span(cross.span);
      walk_basic_prefix(w, cross.payload.basic);
      walk_optional_span(w, cross.payload.reference);
      // Dispatches to visit_FeatureSpecialization of the wrapped visitor, so overrides take part.
      visit_child(w, cross.payload.declaration);
    }
  }
  walk_prefix_metadata(w, prefix.metadata);
}

template <class W, class P>
void walk_control_node_prefix(W& w, P& prefix) {
  walk_basic_prefix(w, prefix.basic);
  walk_optional_span(w, prefix.individual);
  if (prefix.portion) w.span(prefix.portion->span);
  walk_prefix_metadata(w, prefix.metadata);
}

}  // namespace walk_detail

using namespace walk_detail;

// The walker is a local that wraps the visitor by reference; it lives exactly as long as the walk
// that uses it.
void walk_Expression(SyntaxVisitor& v, const ExpressionNode& node) {
  ReadWalker w{v};
  ExpressionWalk<ReadWalker>(w).run(node);
}

void walk_Expression(SyntaxVisitorMut& v, ExpressionNode& node) {
  MutWalker w{v};
  ExpressionWalk<MutWalker>(w).run(node);
}

// The macro hands over the node span before this body runs, so a missing value still yields one
// span.
VELMAR_WALK(FeatureValue) { walk_expression(w, d.value); }

// With lower 2 and upper 5 the visitor gets the node span, 2, 5 and then the payload span.
VELMAR_WALK(MultiplicityClause) {
  walk_optional_expression(w, d.lower);
  walk_expression(w, d.upper);
  w.span(d.span);
}

// The order is fixed by this list and does not depend on the order of clauses in the text. A
// change here affects both visitors.
VELMAR_WALK(FeatureSpecialization) {
  walk_identification(w, d.identification);
  w.span(d.identification_span);
  walk_typing(w, d.typing);
  walk_multiplicity(w, d.multiplicity);
  walk_multiplicity_properties(w, d.properties);
  // This field carries its value with the relationship, so the subsetting helper is needed;
  // walk_relationship would hand over the span and skip the value.
  walk_subsetting(w, d.subsets);
  walk_relationship(w, d.redefines);
  walk_relationship(w, d.references);
  walk_relationship(w, d.crosses);
  walk_relationship(w, d.intersects);
}

// A prefix is not a node with a span of its own, so the walk starts directly with the parts of its
// head.
void walk_UsagePrefix(SyntaxVisitor& v, const UsagePrefix& prefix) {
  ReadWalker w{v};
  walk_usage_prefix(w, prefix);
}
void walk_UsagePrefix(SyntaxVisitorMut& v, UsagePrefix& prefix) {
  MutWalker w{v};
  walk_usage_prefix(w, prefix);
}
void walk_ControlNodePrefix(SyntaxVisitor& v, const ControlNodePrefix& prefix) {
  ReadWalker w{v};
  walk_control_node_prefix(w, prefix);
}
void walk_ControlNodePrefix(SyntaxVisitorMut& v, ControlNodePrefix& prefix) {
  MutWalker w{v};
  walk_control_node_prefix(w, prefix);
}

// The read-only clause helpers.

void walk_typing_clause(SyntaxVisitor& v, const std::optional<Node<TypingClause>>& typing) {
  ReadWalker w{v};
  walk_typing(w, typing);
}
void walk_multiplicity(SyntaxVisitor& v, const std::optional<Node<MultiplicityClause>>& multiplicity) {
  ReadWalker w{v};
  // The qualified name selects the walker template, which shares its name with this function. It
  // passes a present clause to visit_MultiplicityClause rather than walking it here.
  walk_detail::walk_multiplicity(w, multiplicity);
}
void walk_multiplicity_properties(SyntaxVisitor& v, const MultiplicityProperties& properties) {
  ReadWalker w{v};
  walk_detail::walk_multiplicity_properties(w, properties);
}
void walk_feature_relationship(SyntaxVisitor& v, const std::optional<FeatureRelationship>& relationship) {
  ReadWalker w{v};
  walk_relationship(w, relationship);
}
void walk_subsetting_clause(SyntaxVisitor& v, const std::optional<SubsettingClause>& subsetting) {
  ReadWalker w{v};
  walk_subsetting(w, subsetting);
}
void walk_feature_relationship_set(SyntaxVisitor& v, const FeatureRelationshipSet& set) {
  ReadWalker w{v};
  // Uses a fixed order of kinds, with the subsetting value right after subsets.
  walk_relationship_set(w, set);
}
void walk_feature_relationship_entries(SyntaxVisitor& v, const std::vector<FeatureRelationshipEntry>& entries) {
  ReadWalker w{v};
  // Keeps the order in which the entries are stored.
  walk_relationship_entries(w, entries);
}
void walk_feature_specialization_part(SyntaxVisitor& v, const FeatureSpecializationPart& part) {
  ReadWalker w{v};
  walk_specialization_part(w, part);
}
void walk_prefix_metadata(SyntaxVisitor& v, const std::vector<Node<PrefixMetadata>>& metadata) {
  ReadWalker w{v};
  walk_detail::walk_prefix_metadata(w, metadata);
}
void walk_basic_usage_prefix(SyntaxVisitor& v, const BasicUsagePrefix& prefix) {
  ReadWalker w{v};
  walk_basic_prefix(w, prefix);
}
void walk_declared_name(SyntaxVisitor& v, const std::optional<NameToken>& name) {
  ReadWalker w{v};
  // A present name yields its span and its text, plus a diagnostic site if it is marked reserved;
  // an absent one yields nothing.
  walk_name(w, name);
}
void walk_identification(SyntaxVisitor& v, const Identification& identification) {
  ReadWalker w{v};
  // The short name comes before the name.
  walk_detail::walk_identification(w, identification);
}
void walk_definition_header(SyntaxVisitor& v, const DefinitionHeader& header) {
  ReadWalker w{v};
  // The visibility span is handed over unconditionally, the abstract span just when that part is
  // set. An ignored clause yields its span and a diagnostic site at the end.
  walk_header(w, header);
}

}  // namespace velmar::sysml_parser
