// The walk of expressions, feature values, feature clauses and usage
// prefixes.

#include <vector>

#include "velmar/sysml_parser/ast/body_expression.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

// One step of the expression walk: a node to walk, a span to hand over, or
// a body to walk.
struct WalkItem {
  // The kind is the sole record of what target points at, and walk_Expression picks its
  // static_cast from it. A new kind needs a matching case there, and an item pushed with the wrong
  // kind would be read as the wrong type.
  enum class Kind : std::uint8_t { Expression, Span, Body, Documentation, Parameter, Member } kind;
  // A borrowed pointer into the tree being walked, so the tree must stay in place until the walk
  // ends.
  const void* target;
};

// Queues the span of the whole bracket first. An element that has both a separator and a value
// gives the separator first, and a trailing comma closes the list. An empty list still yields the
// bracket span.
void add_bracketed(std::vector<WalkItem>& items, const BracketedArguments& arguments) {
  items.push_back({WalkItem::Kind::Span, &arguments.span});
  for (const BracketedElement& element : arguments.elements) {
    // The address is that of the Span inside the optional, not of the optional itself, because the
    // walk casts the pointer back to Span.
    if (element.separator) items.push_back({WalkItem::Kind::Span, &*element.separator});
    if (element.value) items.push_back({WalkItem::Kind::Expression, element.value.get()});
  }
  if (arguments.trailing_comma) items.push_back({WalkItem::Kind::Span, &*arguments.trailing_comma});
}

// Queues just the value of an argument; one without a value adds nothing.
void add_arguments(std::vector<WalkItem>& items, const std::vector<Argument>& arguments) {
  for (const Argument& argument : arguments) {
    if (argument.value) items.push_back({WalkItem::Kind::Expression, argument.value.get()});
  }
}

// Dropping empty boxes here lets walk_Expression dereference its Expression items without a null
// test.
void add_operand(std::vector<WalkItem>& items, const ExprBox& operand) {
  if (operand) items.push_back({WalkItem::Kind::Expression, operand.get()});
}

// The children of one node, in walk order.
void children_of(const ExpressionNode& node, std::vector<WalkItem>& items) {
  using namespace expr;
  const Expression& e = node.payload;
  // The kind decides which as<> is valid in a case, and the result is dereferenced unchecked, so
  // case label and type must agree.
  switch (e.kind()) {
    // The text span is handed over in addition to the node's own span, which walk_Expression
    // reports before it asks for children.
    case ExpressionKind::RealLiteral: items.push_back({WalkItem::Kind::Span, &e.as<RealLiteral>()->text_span}); break;
    case ExpressionKind::MemberAccess: add_operand(items, e.as<MemberAccess>()->target); break;
    case ExpressionKind::IndexAccess:
      add_operand(items, e.as<IndexAccess>()->target);
      // The arguments are dereferenced without a test, unlike the target, so an index access must
      // hold them. The same goes for bracket accesses and sequences.
      add_bracketed(items, *e.as<IndexAccess>()->arguments);
      break;
    case ExpressionKind::BracketAccess:
      add_operand(items, e.as<BracketAccess>()->target);
      add_bracketed(items, *e.as<BracketAccess>()->arguments);
      break;
    case ExpressionKind::Binary:
      add_operand(items, e.as<Binary>()->left);
      add_operand(items, e.as<Binary>()->right);
      break;
    case ExpressionKind::Unary: add_operand(items, e.as<Unary>()->operand); break;
    case ExpressionKind::Invocation:
      add_operand(items, e.as<Invocation>()->callee);
      add_arguments(items, e.as<Invocation>()->arguments);
      break;
    case ExpressionKind::MetaCast: add_operand(items, e.as<MetaCast>()->target); break;
    case ExpressionKind::Classification:
      // The operand can be missing in two ways: an empty optional, tested here, or an empty box,
      // tested by add_operand.
      if (e.as<Classification>()->operand) add_operand(items, *e.as<Classification>()->operand);
      break;
    case ExpressionKind::DotQuestionAccess: add_operand(items, e.as<DotQuestionAccess>()->target); break;
    case ExpressionKind::DotStarStarAccess: add_operand(items, e.as<DotStarStarAccess>()->target); break;
    case ExpressionKind::Sequence: add_bracketed(items, *e.as<Sequence>()->arguments); break;
    case ExpressionKind::Instantiation: add_arguments(items, e.as<Instantiation>()->arguments); break;
    case ExpressionKind::ArrowInvocation: {
      const auto* arrow = e.as<ArrowInvocation>();
      // The function's span is handed over just for the code Other, and it comes ahead of the
      // target and the arguments.
      if (arrow->function.code == ArrowFunctionCode::Other) items.push_back({WalkItem::Kind::Span, &arrow->function.span});
      add_operand(items, arrow->target);
      add_arguments(items, arrow->arguments);
      // Both the optional and the pointer in it are tested, since the Body step dereferences its
      // target unchecked.
      if (arrow->body && arrow->body->get() != nullptr) items.push_back({WalkItem::Kind::Body, arrow->body->get()});
      break;
    }
    case ExpressionKind::MetadataAccess: add_operand(items, e.as<MetadataAccess>()->target); break;
    case ExpressionKind::Conditional:
      add_operand(items, e.as<Conditional>()->condition);
      add_operand(items, e.as<Conditional>()->then_value);
      add_operand(items, e.as<Conditional>()->else_value);
      break;
    case ExpressionKind::Body:
      if (e.as<Body>()->body.get() != nullptr) items.push_back({WalkItem::Kind::Body, e.as<Body>()->body.get()});
      break;
    // Other kinds queue no children; the walk has already handed over their node span.
    default:
      break;
  }
}

// Lists the parts of a body in walk order: documentation, parameters, members, result, closing
// span. The closing span is added unconditionally, so even an empty body yields one item.
void body_items(const BodyExpressionDecl& body, std::vector<WalkItem>& items) {
  if (body.documentation) items.push_back({WalkItem::Kind::Documentation, &*body.documentation});
  for (const Node<BodyParameterDecl>& parameter : body.parameters) {
    items.push_back({WalkItem::Kind::Parameter, &parameter});
  }
  for (const Node<CalcBodyElement>& member : body.members) items.push_back({WalkItem::Kind::Member, &member});
  if (body.result) add_operand(items, *body.result);
  items.push_back({WalkItem::Kind::Span, &body.closing});
}

}  // namespace

// Walks in pre-order without recursing into operands. Nested expressions are expanded here and do
// not pass through visit_Expression, so a visitor that overrides that operation sees the root it
// was called with, while operands reach it through visit_span.
void walk_Expression(SyntaxVisitor& v, const ExpressionNode& node) {
  std::vector<WalkItem> stack;
  std::vector<WalkItem> items;
  stack.push_back({WalkItem::Kind::Expression, &node});
  while (!stack.empty()) {
    // The item is copied because pop_back ends the life of the element, and the insert at the end
    // of the loop may reallocate the stack.
    const WalkItem item = stack.back();
    stack.pop_back();
    // The child list is reused between steps. Without the clear, the children of an earlier node
    // would be pushed again.
    items.clear();
    switch (item.kind) {
      case WalkItem::Kind::Span:
        v.visit_span(*static_cast<const Span*>(item.target));
        // Leaf steps skip the push at the end of the loop, as they have no children to add.
        continue;
      // The members of a body are declarations: they are walked through
      // their visitor operations (a body nests no deeper than its braces).
      case WalkItem::Kind::Documentation:
        v.visit_TextualAnnotationDecl(*static_cast<const Node<TextualAnnotationDecl>*>(item.target));
        continue;
      case WalkItem::Kind::Parameter:
        v.visit_BodyParameterDecl(*static_cast<const Node<BodyParameterDecl>*>(item.target));
        continue;
      case WalkItem::Kind::Member:
        v.visit_CalcBodyElement(*static_cast<const Node<CalcBodyElement>*>(item.target));
        continue;
      case WalkItem::Kind::Body:
        body_items(*static_cast<const BodyExpressionDecl*>(item.target), items);
        break;
      case WalkItem::Kind::Expression: {
        const auto& current = *static_cast<const ExpressionNode*>(item.target);
        // The node's span goes out before its children are collected, which gives parents before
        // operands.
        v.visit_span(current.span);
        children_of(current, items);
        break;
      }
    }
    // Children are pushed in reverse so that the first one ends on top. For a + b * c the root
    // queues a and b * c, the stack becomes [b * c, a], and the spans come out as root, a, b * c,
    // b, c.
    stack.insert(stack.end(), items.rbegin(), items.rend());
  }
}

void walk_FeatureValue(SyntaxVisitor& v, const Node<FeatureValue>& node) {
  v.visit_span(node.span);
  // The value goes through the visitor's own operation, so an override of visit_Expression sees
  // it. A missing value leaves just the node span.
  if (node.payload.value) v.visit_Expression(*node.payload.value);
}

void walk_typing_clause(SyntaxVisitor& v, const std::optional<Node<TypingClause>>& typing) {
  if (!typing) return;
  v.visit_span(typing->span);
  // The clause yields two spans, that of the node and that stored in its payload, and both are
  // handed over even if they are equal.
  v.visit_span(typing->payload.span);
}

// The bounds come between the node span and the payload span. With lower 2 and upper 5 the order
// is node span, 2, 5, payload span; without a lower bound it is node span, upper, payload span.
void walk_multiplicity(SyntaxVisitor& v, const std::optional<Node<MultiplicityClause>>& multiplicity) {
  if (!multiplicity) return;
  v.visit_span(multiplicity->span);
  if (multiplicity->payload.lower && *multiplicity->payload.lower) v.visit_Expression(**multiplicity->payload.lower);
  if (multiplicity->payload.upper) v.visit_Expression(*multiplicity->payload.upper);
  v.visit_span(multiplicity->payload.span);
}

// Ordering comes before uniqueness whatever order the text used.
void walk_multiplicity_properties(SyntaxVisitor& v, const MultiplicityProperties& properties) {
  if (properties.ordering) v.visit_span(properties.ordering->span);
  if (properties.uniqueness) v.visit_span(properties.uniqueness->span);
}

void walk_feature_relationship(SyntaxVisitor& v, const std::optional<FeatureRelationship>& relationship) {
  if (relationship) v.visit_span(relationship->span);
}

// A clause that is present but has no value still yields its relationship span.
void walk_subsetting_clause(SyntaxVisitor& v, const std::optional<SubsettingClause>& subsetting) {
  if (!subsetting) return;
  v.visit_span(subsetting->relationship.span);
  if (subsetting->value && *subsetting->value) v.visit_Expression(**subsetting->value);
}

void walk_feature_relationship_set(SyntaxVisitor& v, const FeatureRelationshipSet& set) {
  walk_feature_relationship(v, set.subsets);
  // The value is tested apart from subsets, so it is visited even when the subsets relationship is
  // absent.
  if (set.subsetting_value && *set.subsetting_value) v.visit_Expression(**set.subsetting_value);
  walk_feature_relationship(v, set.redefines);
  walk_feature_relationship(v, set.references);
  walk_feature_relationship(v, set.crosses);
  walk_feature_relationship(v, set.intersects);
}

// Follows the order of the vector, whereas walk_feature_relationship_set uses a fixed order of
// relationship kinds.
void walk_feature_relationship_entries(SyntaxVisitor& v, const std::vector<FeatureRelationshipEntry>& entries) {
  for (const FeatureRelationshipEntry& entry : entries) {
    if (const auto* typing = std::get_if<Node<TypingClause>>(&entry.value)) {
      walk_typing_clause(v, *typing);
    } else if (const auto* subsetting = std::get_if<SubsettingClause>(&entry.value)) {
      v.visit_span(subsetting->relationship.span);
      if (subsetting->value && *subsetting->value) v.visit_Expression(**subsetting->value);
    } else {
      // The last branch takes the one remaining alternative. If the variant gained another,
      // std::get would throw std::bad_variant_access for it.
      v.visit_span(std::get<FeatureRelationship>(entry.value).span);
    }
  }
}

void walk_feature_specialization_part(SyntaxVisitor& v, const FeatureSpecializationPart& part) {
  walk_typing_clause(v, part.typing);
  walk_multiplicity(v, part.multiplicity);
  walk_multiplicity_properties(v, part.properties);
  walk_feature_relationship(v, part.subsets);
  // Here the subsetting value is a field beside subsets. FeatureSpecialization instead keeps both
  // in one SubsettingClause, which is why it calls walk_subsetting_clause.
  if (part.subsetting_value && *part.subsetting_value) v.visit_Expression(**part.subsetting_value);
  walk_feature_relationship(v, part.redefines);
  walk_feature_relationship(v, part.references);
  walk_feature_relationship(v, part.crosses);
  walk_feature_relationship(v, part.intersects);
}

void walk_FeatureSpecialization(SyntaxVisitor& v, const Node<FeatureSpecialization>& node) {
  const FeatureSpecialization& f = node.payload;
  v.visit_span(node.span);
  walk_declared_name(v, f.identification.short_name);
  walk_declared_name(v, f.identification.name);
  // Handed over unconditionally, after the two names, even when neither name is present.
  v.visit_span(f.identification_span);
  walk_typing_clause(v, f.typing);
  walk_multiplicity(v, f.multiplicity);
  walk_multiplicity_properties(v, f.properties);
  walk_subsetting_clause(v, f.subsets);
  walk_feature_relationship(v, f.redefines);
  walk_feature_relationship(v, f.references);
  walk_feature_relationship(v, f.crosses);
  walk_feature_relationship(v, f.intersects);
}

void walk_prefix_metadata(SyntaxVisitor& v, const std::vector<Node<PrefixMetadata>>& metadata) {
  for (const Node<PrefixMetadata>& entry : metadata) {
    v.visit_span(entry.span);
    // An entry yields its whole span and then the span of its hash.
    v.visit_span(entry.payload.hash);
  }
}

// Absent parts are skipped, and those present come in this fixed order. Both heads of a usage
// prefix and the control node prefix share it.
void walk_basic_usage_prefix(SyntaxVisitor& v, const BasicUsagePrefix& prefix) {
  if (prefix.direction) v.visit_span(prefix.direction->span);
  if (prefix.derived) v.visit_span(*prefix.derived);
  if (prefix.abstract_or_variation) v.visit_span(prefix.abstract_or_variation->span);
  if (prefix.constant) v.visit_span(*prefix.constant);
}

void walk_UsagePrefix(SyntaxVisitor& v, const UsagePrefix& prefix) {
  if (const auto* basic = std::get_if<BasicUsagePrefixHead>(&prefix.head)) {
    walk_basic_usage_prefix(v, basic->basic);
    if (basic->reference) v.visit_span(*basic->reference);
    if (basic->individual) v.visit_span(*basic->individual);
    if (basic->portion) v.visit_span(basic->portion->span);
  } else {
    // The head holds one of two alternatives, so failing the first test means this one; a third
    // would make std::get throw.
    const auto& end = std::get<EndUsagePrefixHead>(prefix.head);
    v.visit_span(end.end_keyword);
    if (end.cross_feature && end.cross_feature->get() != nullptr) {
      const Node<EndCrossFeature>& cross = **end.cross_feature;
      v.visit_span(cross.span);
      walk_basic_usage_prefix(v, cross.payload.basic);
      if (cross.payload.reference) v.visit_span(*cross.payload.reference);
      // The declaration goes through the visitor, so an override of visit_FeatureSpecialization
      // also sees declarations nested in an end prefix.
      v.visit_FeatureSpecialization(cross.payload.declaration);
    }
  }
  // The metadata follows either kind of head.
  walk_prefix_metadata(v, prefix.metadata);
}

// Matches the basic head of a usage prefix, except that there is no reference part.
void walk_ControlNodePrefix(SyntaxVisitor& v, const ControlNodePrefix& prefix) {
  walk_basic_usage_prefix(v, prefix.basic);
  if (prefix.individual) v.visit_span(*prefix.individual);
  if (prefix.portion) v.visit_span(prefix.portion->span);
  walk_prefix_metadata(v, prefix.metadata);
}

}  // namespace velmar::sysml_parser
