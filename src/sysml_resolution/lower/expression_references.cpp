// What lowering records of an expression: a reference per name (with the
// role of its use), literal elements, invocation elements with their
// argument features, quantity units, filter conditions, the inside of
// braced bodies, and a skipped member for each form the model does not
// represent. Expressions stay syntax: the later stages walk the retained
// tree again and take these references in recorded order.
//
// Every walk here uses an explicit stack: an operator chain nests one node
// per operator, so a tree can be as deep as its text is long. Owner
// substitutions pushed by invocations are popped when their arguments are
// done, and a guard restores the stack on every way out.

#include <string>

#include "lower/construct.hpp"
#include "lower/limits.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"
#include "velmar/sysml_parser/source_access.hpp"
#include "lower/unit_text.hpp"

namespace velmar::sysml_resolution::lower {
namespace expression_references_impl {

namespace ex = sp::expr;
using sp::ExpressionKind;
using sp::ExpressionNode;

// Restores the owner-substitution stack to its depth at construction.
class SubstitutionDepthGuard {
 public:
  // Remembers the stack's current size. Code under the guard may push and pop above this depth but
  // must not go below it, since resizing a shorter stack would fill it with default entries.
  explicit SubstitutionDepthGuard(LoweredModel& model) : model_(model), depth_(model.owner_substitutions.size()) {}
  SubstitutionDepthGuard(const SubstitutionDepthGuard&) = delete;
  SubstitutionDepthGuard& operator=(const SubstitutionDepthGuard&) = delete;
  // Runs on error returns too, where the entries pushed by lower_invocation_expression have not
  // been popped by their own step.
  ~SubstitutionDepthGuard() { model_.owner_substitutions.resize(depth_); }

 private:
  LoweredModel& model_;
  std::size_t depth_;
};

// Tells which binary operators a filter walk goes through: comparisons and logical connectives.
// For an operator that gives false, the walk records one skipped member and does not look at
// either operand.
bool filter_operator(sp::BinaryOperator op) {
  using Op = sp::BinaryOperator;
  switch (op) {
    case Op::Equal:
    case Op::NotEqual:
    case Op::TripleEqual:
    case Op::NotTripleEqual:
    case Op::Less:
    case Op::LessEqual:
    case Op::Greater:
    case Op::GreaterEqual:
    case Op::And:
    case Op::Or:
    case Op::Xor:
    case Op::Implies:
    case Op::VerticalBar:
    case Op::Ampersand:
      return true;
    default:
      return false;
  }
}

// Gives the name record of a node that is a plain name or a feature chain, and nothing for other
// kinds. The walks use it both to read the record and to test whether an operand is such a name.
std::optional<std::uint32_t> name_record_of(const ExpressionNode& node) {
  if (const auto* name = node.payload.as<ex::NameReference>()) return name->name.record;
  if (const auto* chain = node.payload.as<ex::FeatureChainReference>()) return chain->name.record;
  return std::nullopt;
}

// Reads the counter without advancing it, and gives 0 when the element has no counter for this
// kind yet. To mark where a group of references begins, it must be read before the first of them
// is recorded.
std::uint32_t next_reference_ordinal(const LoweredModel& model, ElementIdx element, ReferenceKind kind) {
  return model.reference_counters.find(element, kind).value_or(0);
}

// One step of a walk.
struct WalkItem {
  // Node visits an expression and Pop shrinks the substitution stack. The other three put a record
  // off until whatever was pushed above them is finished, which is how a type or member name ends
  // up after its operand's references.
  enum class Kind : std::uint8_t { Node, Pop, TypeTarget, NameOperand, Body } kind = Kind::Node;
  // Set for Node and Body items, null for the rest.
  const ExpressionNode* node = nullptr;
  const sp::BodyExpressionDecl* body = nullptr;
  std::uint32_t record = 0;                             // TypeTarget, NameOperand
  ReferenceKind role = ReferenceKind::TypeCheckTarget;  // TypeTarget
  // Values passed in this walk: 0 for a name or chain used directly, 1 for the operand of a cast,
  // 2 for the sole name argument of an arrow call, 3 for the member of a DotQuestionAccess. The
  // first two are recorded at once and do not travel in an item.
  std::uint8_t operand_kind = 0;                        // NameOperand
  // Size the substitution stack had before the invocation was lowered.
  std::size_t depth = 0;                                // Pop
};

// The walk of `record_expression_references` and of its filter variant.
class ReferenceWalk {
 public:
  ReferenceWalk(LoweredModel& model, DocumentIdx document, ElementIdx element, UnsupportedMemberContext code,
                bool filter)
      : model_(model), document_(document), element_(element), code_(code), filter_(filter) {
    // A walk starts on a stack an earlier walk on this thread left (one
    // nested in another walk takes another), so most walks allocate none.
    std::vector<std::vector<WalkItem>>& spares = spare_stacks();
    // A spare was cleared before it was put away, so what is taken over here is its room and no
    // old items.
    if (!spares.empty()) {
      stack_ = std::move(spares.back());
      spares.pop_back();
    }
  }
  ~ReferenceWalk() {
    // The stack of a deep expression is freed rather than kept.
    if (stack_.capacity() > kKeptStackRoom) return;
    // Drops the items but keeps the capacity. After a failed walk there can still be items here,
    // and they point into a tree that may be gone by the next walk.
    stack_.clear();
    // Growing the list of spares can throw, and an exception leaving a destructor would end the
    // program.
    try {
      spare_stacks().push_back(std::move(stack_));
    } catch (...) {  // NOLINT(bugprone-empty-catch): the stack is only not kept
    }
  }
  ReferenceWalk(const ReferenceWalk&) = delete;
  ReferenceWalk& operator=(const ReferenceWalk&) = delete;

  // Takes items from the top until none is left or one fails. As the last item pushed is the first
  // handled, children are pushed in reverse: for a + b the right side goes on first, so a is
  // recorded before b.
  Status run(const ExpressionNode& root) {
    const SubstitutionDepthGuard guard(model_);
    stack_.push_back(WalkItem{WalkItem::Kind::Node, &root});
    while (!stack_.empty()) {
      // Copied rather than referenced, because the item is popped at once and visit pushes onto
      // the same vector, which may move its storage.
      const WalkItem item = stack_.back();
      stack_.pop_back();
      // A Pop item leaves this at its default, which therefore has to count as success in the
      // check below the switch.
      Status s;
      switch (item.kind) {
        case WalkItem::Kind::Node:
          s = visit(*item.node);
          break;
        case WalkItem::Kind::Pop:
          model_.owner_substitutions.resize(item.depth);
          break;
        case WalkItem::Kind::TypeTarget:
          s = record_qualified_reference(model_, document_, element_, item.record, item.role).status();
          break;
        case WalkItem::Kind::NameOperand:
          s = record_expression_operand(model_, document_, element_, item.record, item.operand_kind);
          break;
        case WalkItem::Kind::Body:
          s = lower_body_expression(model_, document_, element_, *item.node, *item.body);
          break;
      }
      // Leaves the remaining items unhandled, including any Pop items; the guard above does their
      // work.
      if (!s.ok()) return s;
    }
    return Status::success();
  }

 private:
  // A missing child is left out here, so the branches of visit can push operands without testing
  // them first.
  void push(const ExpressionNode* node) {
    if (node != nullptr) stack_.push_back(WalkItem{WalkItem::Kind::Node, node});
  }
  void push(const sp::ExprBox& node) { push(node.get()); }
  void push_type(std::uint32_t record, ReferenceKind role) {
    WalkItem item{WalkItem::Kind::TypeTarget};
    item.record = record;
    item.role = role;
    stack_.push_back(item);
  }
  void push_name_operand(std::uint32_t record, std::uint8_t operand_kind) {
    WalkItem item{WalkItem::Kind::NameOperand};
    item.record = record;
    item.operand_kind = operand_kind;
    stack_.push_back(item);
  }
  // Pushed from last to first so that arguments are recorded in written order. An argument's name
  // is not looked at here; lower_invocation_expression records it.
  void push_arguments(const std::vector<sp::Argument>& arguments) {
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) push(it->value);
  }
  void push_elements(const sp::BracketedArguments& arguments) {
    for (auto it = arguments.elements.rbegin(); it != arguments.elements.rend(); ++it) push(it->value);
  }

  // Notes the node as skipped and reports success, so the walk carries on with the siblings. The
  // node's own children are not walked.
  Status unsupported(const ExpressionNode& node) {
    record_skipped_member(model_, document_, node.span, filter_ ? UnsupportedMemberContext::Package : code_);
    return Status::success();
  }

  Status literal(const ExpressionNode& node) {
    return literal_expression_element(model_, document_, element_, node).status();
  }

  // A cast: a plain-name operand is recorded as the cast's operand, any other
  // operand is walked; then the target type.
  Status cast(const sp::ExprBox* operand, std::uint32_t type_record) {
    // Both a null pointer and an empty box mean the cast has no operand; then the target type is
    // recorded alone.
    if (operand != nullptr && *operand) {
      if (const auto record = name_record_of(**operand)) {
        // A name needs no further walk, so operand and target are recorded right here, in the same
        // order that the stacked path below gives.
        if (Status s = record_expression_operand(model_, document_, element_, *record, 1); !s.ok()) return s;
        return record_meta_cast_target(model_, document_, element_, type_record);
      }
      // Pushed before the operand so that it is popped after the operand's whole subtree, however
      // many items that adds.
      push_type(type_record, ReferenceKind::MetaCastTarget);
      push(*operand);
      return Status::success();
    }
    return record_meta_cast_target(model_, document_, element_, type_record);
  }

  // Handles one node: it records what the node itself stands for and pushes the operands instead
  // of calling itself on them. Braced bodies are the exception to the flat walk, as lowering one
  // starts a new walk for its result.
  Status visit(const ExpressionNode& node) {
    // Comes before the switch, so nodes that end up as skipped members are noted as well.
    note_expression_owner(model_, element_, node);
    switch (node.payload.kind()) {
      case ExpressionKind::IntegerLiteral:
      case ExpressionKind::RealLiteral:
      case ExpressionKind::StringLiteral:
      case ExpressionKind::BooleanLiteral:
        return literal(node);
      case ExpressionKind::Null:
        // Null is a literal element in ordinary expressions but an unsupported form in a filter.
        return filter_ ? unsupported(node) : literal(node);
      case ExpressionKind::NameReference:
      case ExpressionKind::FeatureChainReference:
        // The two cases are exactly the kinds for which name_record_of gives a value, so it can be
        // dereferenced. A new kind added to these labels has to be added there too.
        return record_expression_operand(model_, document_, element_, *name_record_of(node), 0);
      case ExpressionKind::MemberAccess: {
        // The access is lowered as one chain and its target is not pushed. A false value means the
        // chain has a form that cannot be represented, which becomes a skipped member; an error
        // ends the walk.
        auto chain = lower_reference_expression(model_, document_, element_, ReferenceKind::MemberAccessOperand, node);
        if (!chain.ok()) return chain.error();
        return chain.value() ? Status::success() : unsupported(node);
      }
      case ExpressionKind::IndexAccess: {
        const auto* access = node.payload.as<ex::IndexAccess>();
        // The elements go on before the target, so a target t with elements i and j is recorded as
        // t, i, j.
        push_elements(*access->arguments);
        push(access->target);
        return Status::success();
      }
      case ExpressionKind::BracketAccess: {
        // The unit's names are recorded before anything in the target, and the bracket's contents
        // are not pushed. For 5 [kg], kg becomes a unit reference first and 5 a literal
        // afterwards; kg is not an operand.
        if (Status s = record_quantity_unit_references(model_, document_, element_, node); !s.ok()) return s;
        push(node.payload.as<ex::BracketAccess>()->target);
        return Status::success();
      }
      case ExpressionKind::Binary: {
        const auto* binary = node.payload.as<ex::Binary>();
        // The whole subtree is given up, so names below an unaccepted operator get no reference
        // from this walk.
        if (filter_ && !filter_operator(binary->op)) return unsupported(node);
        push(binary->right);
        push(binary->left);
        return Status::success();
      }
      case ExpressionKind::Unary: {
        const auto* unary = node.payload.as<ex::Unary>();
        // Minus and Not are the unary operators walked through; any other one hides its operand
        // from the walk.
        if (unary->op != sp::UnaryOperator::Minus && unary->op != sp::UnaryOperator::Not) return unsupported(node);
        push(unary->operand);
        return Status::success();
      }
      case ExpressionKind::Invocation:
      case ExpressionKind::Instantiation: {
        // Must be read before the call, which may push a substitution; the Pop item goes back to
        // this size.
        const std::size_t depth = model_.owner_substitutions.size();
        auto invocation = lower_invocation_expression(model_, document_, element_, node);
        if (!invocation.ok()) return invocation.error();
        // Placed under the arguments so that it runs after them. For f(a, g(b)) the order is a,
        // then g, which adds its own Pop and b, then the pop of g, then the pop of f; b is thus
        // handled with both substitutions in force.
        if (invocation.value().pushed) {
          WalkItem pop{WalkItem::Kind::Pop};
          pop.depth = depth;
          stack_.push_back(pop);
        }
        // Arguments are walked even when nothing was pushed, as for a callee that is a member
        // access. They are then recorded without a substitution for this call.
        if (const auto* call = node.payload.as<ex::Invocation>()) {
          push_arguments(call->arguments);
        } else {
          push_arguments(node.payload.as<ex::Instantiation>()->arguments);
        }
        return Status::success();
      }
      case ExpressionKind::AtTypeReference:
        // A type test without an operand has a meaning in filters alone; elsewhere it is a skipped
        // member.
        if (!filter_) return unsupported(node);
        return record_qualified_reference(model_, document_, element_,
                                          node.payload.as<ex::AtTypeReference>()->type_name.record,
                                          ReferenceKind::FilterMetadataTest)
            .status();
      case ExpressionKind::MetaCast: {
        const auto* meta = node.payload.as<ex::MetaCast>();
        return cast(&meta->target, meta->type_name.record);
      }
      case ExpressionKind::Classification: {
        const auto* test = node.payload.as<ex::Classification>();
        // The As operator converts and shares the cast handling, where the operand may be absent.
        // The other classification operators test a type and record it as TypeCheckTarget, after
        // their operand.
        if (test->op == sp::ClassificationOperator::As) {
          return cast(test->operand ? &*test->operand : nullptr, test->type_name.record);
        }
        push_type(test->type_name.record, ReferenceKind::TypeCheckTarget);
        if (test->operand) push(*test->operand);
        return Status::success();
      }
      case ExpressionKind::DotQuestionAccess: {
        const auto* access = node.payload.as<ex::DotQuestionAccess>();
        // Goes under the target so that the member name is recorded once the target's references
        // are.
        push_name_operand(access->member.record, 3);
        push(access->target);
        return Status::success();
      }
      case ExpressionKind::Sequence:
        push_elements(*node.payload.as<ex::Sequence>()->arguments);
        return Status::success();
      case ExpressionKind::ArrowInvocation: {
        const auto* arrow = node.payload.as<ex::ArrowInvocation>();
        // A call whose single argument is a plain name records that name as an operand of its own
        // kind instead of walking it as an ordinary expression.
        if (const auto single = is_single_name_argument_call(node)) {
          push_name_operand(*single, 2);
        } else {
          push_arguments(arrow->arguments);
        }
        if (arrow->body && arrow->body->get() != nullptr) {
          // Lies above the arguments and below the target, which makes the recorded order target,
          // body, arguments. Later stages rely on recorded order, so these pushes cannot be
          // swapped freely.
          WalkItem body{WalkItem::Kind::Body, &node};
          body.body = arrow->body->get();
          stack_.push_back(body);
        }
        push(arrow->target);
        return Status::success();
      }
      case ExpressionKind::MetadataAccess: {
        auto access = lower_metadata_access_expression(model_, document_, element_, node);
        if (!access.ok()) return access.error();
        return access.value() ? Status::success() : unsupported(node);
      }
      case ExpressionKind::Conditional: {
        if (filter_) return unsupported(node);
        const auto* conditional = node.payload.as<ex::Conditional>();
        // Reverse order again: the condition is recorded first, then the value for true, then the
        // value for false.
        push(conditional->else_value);
        push(conditional->then_value);
        push(conditional->condition);
        return Status::success();
      }
      case ExpressionKind::Body: {
        if (filter_) return unsupported(node);
        const sp::BodyExpressionDecl* body = node.payload.as<ex::Body>()->body.get();
        if (body == nullptr) return Status::success();
        // Braces around nothing but a result make no element. The result is walked for the current
        // element, as if the braces were not there; a parameter, member or documentation is enough
        // to take the other path.
        if (body->parameters.empty() && body->members.empty() && body->documentation == std::nullopt && body->result) {
          push(*body->result);
          return Status::success();
        }
        return lower_body_expression(model_, document_, element_, node, *body);
      }
      case ExpressionKind::InfinityLiteral:
      case ExpressionKind::DotStarStarAccess:
      case ExpressionKind::Extent:
        return unsupported(node);
    }
    // Reached for a kind value that none of the cases name, which is treated like an unsupported
    // form.
    return unsupported(node);
  }

  LoweredModel& model_;
  DocumentIdx document_;
  ElementIdx element_;
  UnsupportedMemberContext code_;
  bool filter_;
  std::vector<WalkItem> stack_;

  // Measured in items of capacity, not in items used: a stack with room for 256 is kept, one with
  // room for 257 is freed.
  static constexpr std::size_t kKeptStackRoom = 256;
  // The emptied stacks of finished walks on this thread, with their room.
  static std::vector<std::vector<WalkItem>>& spare_stacks() {
    // One list per thread, so no lock is needed. It holds several stacks because a walk nested in
    // another needs its own while the outer one is still in use.
    thread_local std::vector<std::vector<WalkItem>> spares;
    return spares;
  }
};

// The qualified-name records of the names in a unit part, in written order.
void collect_unit_names(const sp::BracketedArguments& unit, std::vector<std::uint32_t>& records) {
  // For kg * m / s the tree is a division over a product; pushing right before left yields kg, m,
  // s. Literals and kinds not named below add no record and are not descended into.
  std::vector<const ExpressionNode*> stack;
  for (auto it = unit.elements.rbegin(); it != unit.elements.rend(); ++it) {
    if (it->value) stack.push_back(it->value.get());
  }
  while (!stack.empty()) {
    const ExpressionNode* node = stack.back();
    stack.pop_back();
    if (const auto record = name_record_of(*node)) {
      records.push_back(*record);
      continue;
    }
    const auto push = [&](const sp::ExprBox& child) {
      if (child) stack.push_back(child.get());
    };
    if (const auto* binary = node->payload.as<ex::Binary>()) {
      push(binary->right);
      push(binary->left);
    } else if (const auto* unary = node->payload.as<ex::Unary>()) {
      push(unary->operand);
    } else if (const auto* sequence = node->payload.as<ex::Sequence>()) {
      for (auto it = sequence->arguments->elements.rbegin(); it != sequence->arguments->elements.rend(); ++it) {
        push(it->value);
      }
    } else if (const auto* access = node->payload.as<ex::MemberAccess>()) {
      // Just the names in the target are collected; the member after it adds no record.
      push(access->target);
    }
  }
}

// The argument lists of an invocation or instantiation.
const std::vector<sp::Argument>* arguments_of(const ExpressionNode& node) {
  // Gives null for other kinds. The caller below dereferences the result because it has already
  // matched one of these two kinds.
  if (const auto* call = node.payload.as<ex::Invocation>()) return &call->arguments;
  if (const auto* instance = node.payload.as<ex::Instantiation>()) return &instance->arguments;
  return nullptr;
}

}  // namespace expression_references_impl

Status record_quantity_unit_references(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                       const sp::ExpressionNode& node) {
  namespace impl = expression_references_impl;
  const auto* quantity = node.payload.as<sp::expr::BracketAccess>();
  // Nodes that are not bracket accesses are accepted and leave the model as it is.
  if (quantity == nullptr) return Status::success();
  const sp::ParseOutput* output = parse_output_of(model, document);
  if (output == nullptr) return LoweringError::InvalidParserReference;
  const sp::BracketedArguments& unit = *quantity->arguments;
  const auto text = unit_expression_text(*output, unit);
  // Without a text for the unit, neither its names nor a quantity row are recorded, and this is
  // not a failure.
  if (!text) return Status::success();
  std::vector<std::uint32_t> records;
  impl::collect_unit_names(unit, records);
  std::uint32_t last_ordinal = 0;
  for (const std::uint32_t record : records) {
    // Read before each name is recorded, so after the loop it holds the counter as it stood just
    // before the last name. It stays 0 when the unit has no names.
    last_ordinal = impl::next_reference_ordinal(model, element, ReferenceKind::QuantityUnit);
    if (Status s = record_named_reference(model, document, element, record, ReferenceKind::QuantityUnit); !s.ok()) {
      return s;
    }
  }
  auto text_id = model.texts.intern(*text);
  if (!text_id.ok()) return text_id.error();
  // Starts at 0 for the first quantity of an element and counts up from there, so the rows of one
  // element get ordinals 0, 1, 2 and so on, independent of the reference counters.
  auto [counter, inserted] = model.quantity_counters.try_emplace(element, 0u);
  // Stops before the counter could pass its limit. The unit's names have been recorded by this
  // point and stay.
  if (counter->second == limits::kCounterMax) return LoweringError::Capacity;
  const std::uint32_t ordinal = counter->second++;
  // True for a unit like kg, false for kg * m and also for a feature chain. The test for records
  // comes first for a reason: a single element without a value yields no record, so its null value
  // is not dereferenced.
  const bool single_name = !records.empty() && unit.elements.size() == 1 &&
                           unit.elements.front().value->payload.kind() == sp::ExpressionKind::NameReference;
  model.tables.quantity_units.push_back(
      QuantityUnit{single_name ? 1u : 0u, last_ordinal, unit.span, element, document, ordinal, text_id.value()});
  return Status::success();
}

Status record_expression_references(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                    UnsupportedMemberContext code, const sp::ExpressionNode& node) {
  return expression_references_impl::ReferenceWalk(model, document, element, code, false).run(node);
}

Status record_filter_expression_references(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                           const sp::ExpressionNode& node) {
  return expression_references_impl::ReferenceWalk(model, document, element, UnsupportedMemberContext::Package, true)
      .run(node);
}

// Stores the condition with its boolean formula and then walks it for references. The row is
// appended before the walk, so it is there even when the walk fails.
Status lower_filter_condition(LoweredModel& model, DocumentIdx document, ElementIdx owner, std::uint8_t form,
                              const sp::ExpressionNode& condition) {
  namespace impl = expression_references_impl;
  LoweredExpression expression;
  expression.expression = share_expression(condition);
  expression.document = document;
  expression.element = owner;
  // This and the next counter are read before the walk at the end records anything, so they mark
  // where this condition's operands and metadata tests begin among those of the owner. Two
  // conditions on one owner are told apart by these starting points.
  expression.first_operand = impl::next_reference_ordinal(model, owner, ReferenceKind::ExpressionOperand);
  std::uint32_t atoms = impl::next_reference_ordinal(model, owner, ReferenceKind::FilterMetadataTest);
  BooleanFormula formula = filter_formula(condition, atoms);
  model.tables.filter_conditions.push_back(
      FilterCondition{condition.span, std::move(formula), std::move(expression), owner, document, form});
  // Uses the filter variant of the walk, so arithmetic or a conditional inside the condition is
  // recorded as a skipped member rather than as references.
  return record_filter_expression_references(model, document, owner, condition);
}

Status record_target_expression_reference(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                          UnsupportedMemberContext code, ReferenceKind kind,
                                          const sp::ExpressionNode& node) {
  namespace impl = expression_references_impl;
  // For these four kinds a chain is recorded under the requested kind itself. For other kinds a
  // chain becomes a MemberAccessOperand, while a plain name still gets the requested kind.
  const bool kept = kind == ReferenceKind::AllocateSource || kind == ReferenceKind::AllocateTarget ||
                    kind == ReferenceKind::BindSource || kind == ReferenceKind::BindTarget;
  const impl::SubstitutionDepthGuard guard(model);
  // Nodes to record, or (null) the depth to pop back to.
  std::vector<std::pair<const sp::ExpressionNode*, std::size_t>> stack{{&node, 0}};
  // Names and chains end a branch, and calls add their arguments. Everything else, operators
  // included, becomes one skipped member without a look inside.
  while (!stack.empty()) {
    const auto [current, depth] = stack.back();
    stack.pop_back();
    if (current == nullptr) {
      model.owner_substitutions.resize(depth);
      continue;
    }
    switch (current->payload.kind()) {
      case sp::ExpressionKind::NameReference: {
        if (Status s = record_named_reference(model, document, element,
                                              current->payload.as<sp::expr::NameReference>()->name.record, kind);
            !s.ok()) {
          return s;
        }
        continue;
      }
      case sp::ExpressionKind::MemberAccess:
      case sp::ExpressionKind::FeatureChainReference: {
        auto chain = lower_reference_expression(model, document, element,
                                                kept ? kind : ReferenceKind::MemberAccessOperand, *current);
        if (!chain.ok()) return chain.error();
        if (!chain.value()) record_skipped_member(model, document, current->span, code);
        continue;
      }
      case sp::ExpressionKind::Invocation:
      case sp::ExpressionKind::Instantiation: {
        const std::size_t before = model.owner_substitutions.size();
        auto invocation = lower_invocation_expression(model, document, element, *current);
        if (!invocation.ok()) return invocation.error();
        // Goes under the arguments, so the substitution is in force until the last of them is
        // done.
        if (invocation.value().pushed) stack.emplace_back(nullptr, before);
        const auto& arguments = *impl::arguments_of(*current);
        for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
          // This test also protects the stack's encoding: a null node stands for a pop, so a
          // missing argument pushed here would cut the substitution stack to depth 0.
          if (it->value) stack.emplace_back(it->value.get(), 0);
        }
        continue;
      }
      default:
        record_skipped_member(model, document, current->span, code);
        continue;
    }
  }
  return Status::success();
}

// ---------------------------------------------------------------------------
// Operands of chain bases

Status lower_operand_expression(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                const sp::ExpressionNode& node) {
  namespace ex = sp::expr;
  // Each expression is paired with the element that represents it. Index accesses and arrow calls
  // are opened up and their operands get elements of their own; any other form is handed whole to
  // the reference walk.
  std::vector<std::pair<ElementIdx, const sp::ExpressionNode*>> stack{{element, &node}};
  std::vector<const sp::ExpressionNode*> children;
  while (!stack.empty()) {
    const auto [current, expression] = stack.back();
    stack.pop_back();
    const bool with_target = expression->payload.kind() == sp::ExpressionKind::IndexAccess;
    const bool call = is_arrow_call(*expression);
    LoweredExpression retained;
    retained.expression = share_expression(*expression);
    retained.document = document;
    retained.value = 1;
    retained.invocation = with_target || call ? 1 : 0;
    retain_expression(model, current, std::move(retained));
    if (!with_target && !call) {
      // Covers the complete subtree of this expression, so nothing is pushed for it.
      if (Status s = record_expression_references(model, document, current, UnsupportedMemberContext::CalcDefinition,
                                                  *expression);
          !s.ok()) {
        return s;
      }
      continue;
    }
    // The reference walk does this for each node it visits; the two forms handled here do not pass
    // through it and need their own call.
    note_expression_owner(model, current, *expression);
    children.clear();
    if (const auto* access = expression->payload.as<ex::IndexAccess>()) {
      // The target takes index 0 and the arguments follow from 1, matching the operand positions
      // read below. Missing children are kept as null so that the indexes stay aligned.
      children.push_back(access->target.get());
      for (const auto& argument : access->arguments->elements) children.push_back(argument.value.get());
    } else {
      const auto* arrow = expression->payload.as<ex::ArrowInvocation>();
      children.push_back(arrow->target.get());
      for (const auto& argument : arrow->arguments) children.push_back(argument.value.get());
    }
    const auto positions = operand_range_of(model, current);
    // There must be one position per child: a target with two arguments needs three. A different
    // count would pair operands with the wrong elements, so it fails instead.
    if (!positions || positions->size() != children.size()) return LoweringError::InvalidIdentity;
    // Counts down with an unsigned index, for three children 2, 1, 0, so that the target ends on
    // top of the stack and is taken next.
    for (std::size_t i = children.size(); i-- > 0;) {
      if (children[i] == nullptr) continue;
      const OperandEntry& position = (*positions)[i];
      if (Status s =
              lower_expression_structure(model, document, position.operand, position.operand_result, *children[i]);
          !s.ok()) {
        return s;
      }
      stack.emplace_back(position.operand, children[i]);
    }
  }
  return Status::success();
}

// ---------------------------------------------------------------------------
// Invocations

Lowered<InvocationOutcome> lower_invocation_expression(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                                       const sp::ExpressionNode& node) {
  namespace ex = sp::expr;
  // Gives an outcome with pushed unset when no invocation element results. Only the return at the
  // end reports a pushed substitution, and failures before it push none.
  if (owner >= model.tables.elements.size()) return LoweringError::InvalidIdentity;
  std::uint32_t callee = 0;
  const std::vector<sp::Argument>* arguments = nullptr;
  bool body_form = false;
  if (const auto* call = node.payload.as<ex::Invocation>()) {
    if (!call->callee) return InvocationOutcome{};
    const sp::ExpressionKind callee_kind = call->callee->payload.kind();
    // A callee reached through a chain gets its chain recorded but no invocation row and no
    // argument features. The caller still walks the arguments.
    if (callee_kind == sp::ExpressionKind::MemberAccess || callee_kind == sp::ExpressionKind::FeatureChainReference) {
      auto chain =
          lower_reference_expression(model, document, owner, ReferenceKind::MemberAccessOperand, *call->callee);
      if (!chain.ok()) return chain.error();
      return InvocationOutcome{};
    }
    const auto* name = call->callee->payload.as<ex::NameReference>();
    if (name == nullptr) return InvocationOutcome{};
    callee = name->name.record;
    arguments = &call->arguments;
  } else if (const auto* instance = node.payload.as<ex::Instantiation>()) {
    callee = instance->type_name.record;
    arguments = &instance->arguments;
    body_form = true;
  } else {
    return InvocationOutcome{};
  }

  // The element made for the invocation when its expression was lowered,
  // else a new one under the owner (or its substitute).
  std::optional<WrappedOperand> wrapped = take_wrapped_operand(model, owner, node.span);
  // Second place to look: the owner may itself be the element made for this node, in which case
  // the entry is kept under the owner's own parent. The equal span is the first hint of that.
  if (!wrapped) {
    const ElementRow& row = model.tables.elements[owner];
    if (row.owner && row.span == node.span) {
      if (auto own = take_wrapped_operand(model, *row.owner, node.span); own && own->expression == owner) {
        wrapped = own;
      } else if (own) {
        // The entry belongs to a different element with the same span, so it is put back for
        // whoever asks for it later.
        model.wrapped_operands[{*row.owner, SpanKey(node.span)}] = *own;
      }
    }
  }
  ElementIdx expression = 0;
  if (wrapped) {
    expression = wrapped->expression;
  } else {
    // Inside the arguments of an outer invocation the substitute is that invocation's element, so
    // a nested call is placed under the call that contains it and not directly under the owner.
    auto created = create_expression_element(model, document, substituted_owner(model, owner),
                                             ElementKind::KermlExpression, membership_role::kNone, node.span);
    if (!created.ok()) return created.error();
    expression = created.value().expression;
    // Added just for an instantiation whose element is made here; a wrapped element found above
    // gets no such row from this function.
    if (body_form) model.tables.body_expressions.push_back(ExpressionPair{expression, created.value().result});
  }
  auto callee_reference =
      record_qualified_reference(model, document, expression, callee, ReferenceKind::InvocationCallee);
  if (!callee_reference.ok()) return callee_reference.error();
  // Checked before the count is narrowed to 32 bits for the row below.
  if (arguments->size() > limits::kCounterMax) return LoweringError::Capacity;
  model.tables.invocations.push_back(InvocationRow{node.span, expression, document, callee_reference.value(),
                                                   static_cast<std::uint32_t>(arguments->size())});
  // `new T(...)` constructs a T: the expression and its arguments carry the
  // constructor marker (its arguments bind features, not parameters).
  const std::uint8_t constructor = body_form ? 1 : 0;
  model.tables.details.edit(expression).constructor_marker = constructor;
  for (std::size_t position = 0; position < arguments->size(); ++position) {
    const sp::Argument& argument = (*arguments)[position];
    // An argument without a value still gets its feature, placed at the span of the whole
    // invocation.
    const Span span = argument.value ? argument.value->span : node.span;
    ElementDetail detail;
    // Counts from 0 over named and unnamed arguments alike. In f(a, x = b), a has position 0, and
    // b has position 1, the named flag and a Redefinition of x.
    detail.argument_position = static_cast<std::uint32_t>(position);
    detail.is_named_argument = argument.name.has_value();
    detail.argument_marker = 1;
    detail.constructor_marker = constructor;
    auto feature =
        create_element(model, document, expression, ElementKind::KermlFeature, std::nullopt, span, std::move(detail));
    if (!feature.ok()) return feature.error();
    if (Status s = record_membership(model, feature.value(), membership_kind::kFeature, 0, span); !s.ok()) {
      return s.error();
    }
    if (argument.name) {
      if (Status s = record_named_reference(model, document, feature.value(), argument.name->record,
                                            ReferenceKind::Redefinition);
          !s.ok()) {
        return s.error();
      }
    }
  }
  // Stays on the stack after the return so that the arguments, walked by the caller, find this
  // element in place of the owner. The caller has to shrink the stack to the size it had before
  // the call.
  model.owner_substitutions.emplace_back(owner, expression);
  return InvocationOutcome{true};
}

// ---------------------------------------------------------------------------
// Bodies and results

Status lower_body_expression(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                             const sp::ExpressionNode& node, const sp::BodyExpressionDecl& body) {
  if (owner >= model.tables.elements.size()) return LoweringError::InvalidIdentity;
  // A feature value that is this body already made its element.
  const ElementRow& row = model.tables.elements[owner];
  ElementIdx expression = owner;
  // Kind and span must both match for the owner to be reused; otherwise a new expression element
  // is made under it. Without the test, a body that is a feature value would get a second element.
  if (!(row.kind == ElementKind::KermlExpression && row.span == node.span)) {
    auto created = create_expression_element(model, document, owner, ElementKind::KermlExpression,
                                             membership_role::kNone, node.span);
    if (!created.ok()) return created.error();
    expression = created.value().expression;
  }
  return lower_expression_body_members(model, document, expression, body);
}

// Lowers the inside of a body in a fixed order: documentation, parameters, members, result. It
// stops at the first failure and leaves what was added before it.
Status lower_expression_body_members(LoweredModel& model, DocumentIdx document, ElementIdx expression,
                                     const sp::BodyExpressionDecl& body) {
  // Shared by the body's own documentation and that of its parameters. Without an identification,
  // name and short name are left unset.
  const auto documentation_of = [](const sp::Node<sp::TextualAnnotationDecl>& node) {
    DocumentationInput input;
    input.span = node.span;
    if (node.payload.identification) {
      input.name = node.payload.identification->name;
      input.short_name = node.payload.identification->short_name;
    }
    input.locale = node.payload.literal;
    input.body = node.payload.text;
    return input;
  };
  if (body.documentation) {
    if (auto doc = lower_documentation(model, document, expression, documentation_of(*body.documentation)); !doc.ok()) {
      return doc.error();
    }
  }
  for (const sp::Node<sp::BodyParameterDecl>& parameter : body.parameters) {
    const sp::FeatureSpecialization& d = parameter.payload.declaration.payload;
    auto name = intern_optional_name(model, document, d.identification.name);
    if (!name.ok()) return name.error();
    ElementDetail detail;
    if (Status s = intern_short_name(model, document, d.identification.short_name, detail); !s.ok()) return s;
    set_multiplicity(detail, d.multiplicity, d.properties);
    detail.is_reference = parameter.payload.ref_keyword.has_value();
    if (parameter.payload.direction) detail.direction = static_cast<std::uint8_t>(parameter.payload.direction->value);
    // Copied out because detail is moved into the new element just below, while the specialization
    // step after it still needs the direction.
    const std::uint8_t direction = detail.direction;
    auto element = create_named_element(model, document, expression, ElementKind::Parameter, name.value(),
                                        parameter.span, std::move(detail));
    if (!element.ok()) return element.error();
    if (Status s = record_membership(model, element.value(), membership_kind::kFeature, 0, parameter.span); !s.ok()) {
      return s;
    }
    if (Status s = record_specialization_part(model, document, element.value(), d, 0, direction); !s.ok()) return s;
    if (parameter.payload.documentation && parameter.payload.documentation->get() != nullptr) {
      if (auto doc = lower_documentation(model, document, element.value(),
                                         documentation_of(**parameter.payload.documentation));
          !doc.ok()) {
        return doc.error();
      }
    }
  }
  // Members are lowered as those of a calculation, with the body's expression element as their
  // owner.
  const Scope scope{document, expression, UnsupportedMemberContext::CalcDefinition, BodyKind::Calc};
  for (const auto& member : body.members) {
    if (Status s = lower_calc_body_element(model, scope, member); !s.ok()) return s;
  }
  // Both the optional and the box inside it may be empty; such a body is complete without a
  // result.
  if (body.result && *body.result) {
    return lower_result_expression(model, document, expression, UnsupportedMemberContext::CalcDefinition, **body.result,
                                   1);
  }
  return Status::success();
}

// Makes the result's element, retains the expression on it and then records its references. The
// references belong to the new element, not to the owner passed in.
Status lower_result_expression(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                               UnsupportedMemberContext code, const sp::ExpressionNode& node, std::uint8_t value) {
  auto created = lower_expression_element(model, document, owner, node, membership_role::kResultExpression);
  if (!created.ok()) return created.error();
  const ElementIdx expression = created.value().expression;
  LoweredExpression retained;
  retained.expression = share_expression(node);
  retained.document = document;
  // Read before the walk at the end, so it marks the first operand that the walk will add to this
  // element.
  retained.first_operand =
      expression_references_impl::next_reference_ordinal(model, expression, ReferenceKind::ExpressionOperand);
  retained.value = value;
  retain_expression(model, expression, std::move(retained));
  return record_expression_references(model, document, expression, code, node);
}

}  // namespace velmar::sysml_resolution::lower
