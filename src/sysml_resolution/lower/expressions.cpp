/*
 * Reduces parsed expression trees to the compact data that lowering keeps: bound classes and
 * values, ids of referenced names, Boolean filter formulas and shared expression nodes. The walks
 * are loops over explicit lists instead of recursion, so deep nesting uses heap and not call
 * stack. A multiplicity bound is read twice, first for its literal class and value, then for its
 * shape and the names it mentions. Two kinds of per-thread state exist: scratch lists that walks
 * reuse, and a pointer to the open handover scope's list. That pointer decides whether sharing an
 * expression copies it at once or only records it for finish() to process.
 */
#include "lower/expressions.hpp"

#include "lower/handover.hpp"

#include <limits>
#include <tuple>

namespace velmar::sysml_resolution::lower {
namespace {

namespace ex = sysml_parser::expr;
using sysml_parser::ExpressionKind;
using sysml_parser::ExpressionNode;

// The only item of a one-item parenthesised sequence, else null.
const ExpressionNode* single_sequence_item(const ExpressionNode& node) noexcept {
  // A sequence whose one item has an empty value also yields null, so callers need a single null
  // check for every rejected case.
  const auto* sequence = node.payload.as<ex::Sequence>();
  if (sequence == nullptr || sequence->arguments->elements.size() != 1) return nullptr;
  return sequence->arguments->elements.front().value.get();
}

bool is_reference_node(const ExpressionNode& node) noexcept {
  const ExpressionKind kind = node.payload.kind();
  return kind == ExpressionKind::NameReference || kind == ExpressionKind::FeatureChainReference;
}

// The 0 is a fallback for other node kinds; callers here test is_reference_node() first, so they
// do not take it for a record.
std::uint32_t reference_record_of(const ExpressionNode& node) noexcept {
  if (const auto* name = node.payload.as<ex::NameReference>()) return name->name.record;
  if (const auto* chain = node.payload.as<ex::FeatureChainReference>()) return chain->name.record;
  return 0;
}

// Infinity is left out on purpose of this set: code that accepts it as a bound has to test for it
// separately.
bool is_literal_code(ExpressionKind kind) noexcept {
  return kind == ExpressionKind::IntegerLiteral || kind == ExpressionKind::RealLiteral ||
         kind == ExpressionKind::StringLiteral || kind == ExpressionKind::BooleanLiteral ||
         kind == ExpressionKind::Null;
}

// A sound shape may take part in further arithmetic. kConstant is not one of them: integer
// operands are recognised before this test, so a constant that arrives here is an infinity, and "*
// + 1" becomes kOther.
bool is_shape_sound(std::uint8_t shape) noexcept {
  return shape == reference_shape::kSingleReference || shape == reference_shape::kArithmetic;
}

BoundDetail bound_detail_of(const ExpressionNode& node) {
  BoundDetail detail;
  detail.span = node.span;
  detail.shape = collect_bound_references(node, detail.references);
  // The list grew by push_back and is now final, so spare capacity is given back before the detail
  // is stored.
  detail.references.shrink_to_fit();
  detail.kind = expression_element_kind(static_cast<std::uint8_t>(node.payload.kind()));
  return detail;
}

// The value has meaning only for BoundClass::Integer and is 0 otherwise. "-3" gives Integer with
// -3, "true" gives OtherLiteral with 0, and "n + 1" gives Expression with 0.
std::pair<BoundClass, std::int64_t> bound_class_of(const ExpressionNode& node) {
  // This test must come first, because classify_bound_literal() reports infinity as NotLiteral and
  // the bound would end up as Expression.
  if (node.payload.kind() == ExpressionKind::InfinityLiteral) return {BoundClass::Infinity, 0};
  const BoundLiteralClass c = classify_bound_literal(node);
  switch (c.literal) {
    case BoundLiteral::Integer: return {BoundClass::Integer, c.value};
    case BoundLiteral::Other: return {BoundClass::OtherLiteral, 0};
    case BoundLiteral::NotLiteral: break;
  }
  return {BoundClass::Expression, 0};
}

}  // namespace

namespace {
// Null while the thread has no open scope; otherwise the list of the innermost open one. It points
// into the scope object, so that object must stay in place while open.
thread_local std::vector<sysml_parser::TreeHandover>* tree_handovers = nullptr;
}  // namespace

namespace {

// Frees a thread's scratch list at the end of a walk when a deep expression
// grew it past a small room (a short list is kept for the next walk).
template <class T>
struct ScratchRoom {
  std::vector<T>& list;
  explicit ScratchRoom(std::vector<T>& scratch) : list(scratch) {}
  ScratchRoom(const ScratchRoom&) = delete;
  ScratchRoom& operator=(const ScratchRoom&) = delete;
  ~ScratchRoom() {
    // The limit counts elements, not bytes. Swapping with an empty temporary releases the storage,
    // which clear() would keep.
    if (list.capacity() > 256) std::vector<T>().swap(list);
  }
};

}  // namespace

// Remembering the previous list lets scopes nest. They must close in reverse order on the thread
// that opened them, or the pointer is restored to the wrong list.
TreeHandoverScope::TreeHandoverScope() : outer_(tree_handovers) { tree_handovers = &handovers_; }

// Leaving without finish() only restores the outer list. The recorded handovers are dropped, and
// nodes given out by share_expression() in this scope keep their default content.
TreeHandoverScope::~TreeHandoverScope() {
  if (open_) tree_handovers = outer_;
}

// Closes the scope first and then processes the list, so anything shared from here on goes to the
// outer scope or is copied. A second call does nothing.
void TreeHandoverScope::finish() {
  if (!open_) return;
  tree_handovers = outer_;
  open_ = false;
  sysml_parser::hand_over_trees(handovers_);
  handovers_ = {};
}

// Copies even while a handover scope is open, so the source tree is left as it was.
sysml_parser::ExprBox copy_expression(const ExpressionNode& node) {
  return sysml_parser::ExprBox::from_node(ExpressionNode(node));
}

// Outside a scope the result is a finished copy. Inside one it is a default node, whose content is
// not there until finish() runs, so callers must not read through it earlier.
SharedExpression share_expression(const ExpressionNode& node) {
  if (tree_handovers != nullptr) {
    // The tree is the lowering's to take apart (see `TreeHandoverScope`).
    auto held = std::make_shared<ExpressionNode>();
    // The list holds raw pointers and owns neither side: the source tree and the returned shared
    // pointer must both stay alive until finish().
    tree_handovers->push_back({const_cast<ExpressionNode*>(&node), held.get()});
    return held;
  }
  return std::make_shared<const ExpressionNode>(node);
}

// The argument's end tells the written forms apart: in "x->f(y)" the node ends one or more
// characters after y, while in the bare form both end at the same place. Calls with no arguments
// or several count as arrow calls.
bool is_arrow_call(const ExpressionNode& node) noexcept {
  const auto* arrow = node.payload.as<ex::ArrowInvocation>();
  if (arrow == nullptr || arrow->dot_form || arrow->body) return false;
  // The bare function-reference form holds its name as the one argument,
  // written last; a parenthesised list ends with ")".
  if (arrow->arguments.size() == 1 && arrow->arguments.front().value &&
      arrow->arguments.front().value->span.end() == node.span.end()) {
    return false;
  }
  return true;
}

// Accepts what the end test in is_arrow_call() rejects, and narrows it to an unnamed argument that
// is a plain reference. If the argument ends at offset 20 and the node too, its record is
// returned; if the node ends at 21, a closing parenthesis follows and the result is empty.
std::optional<std::uint32_t> is_single_name_argument_call(const ExpressionNode& node) {
  const auto* arrow = node.payload.as<ex::ArrowInvocation>();
  if (arrow == nullptr || arrow->body || arrow->arguments.size() != 1) return std::nullopt;
  const sysml_parser::Argument& argument = arrow->arguments.front();
  if (argument.name || !argument.value) return std::nullopt;
  if (argument.value->span.end() != node.span.end()) return std::nullopt;
  if (!is_reference_node(*argument.value)) return std::nullopt;
  return reference_record_of(*argument.value);
}

// Appends to ids and casts without clearing them, and leaves all outputs untouched when it returns
// false. For "(a.b as T).c" the walk down keeps c, T, b and ends at a; the way back gives ids a,
// b, c and one cast at position 2, after a and b. The terminal is written only when the base is a
// call or index expression, so the caller must preset it.
bool collect_member_access_chain(const ExpressionNode& node, std::vector<std::uint32_t>& ids,
                                 std::vector<ChainCast>& casts, const ExpressionNode*& terminal) {
  // Walk down to the innermost base, keeping what each level adds after its
  // base; then add those in reverse (base first).
  struct Pending {
    const ExpressionNode* node;
  };
  // Nothing below walks again: one list per thread keeps its room.
  thread_local std::vector<Pending> pending;
  pending.clear();
  // Declared before the loop so that the early returns inside it also release an oversized list.
  const ScratchRoom<Pending> room{pending};
  const ExpressionNode* e = &node;
  for (;;) {
    // Groups can be nested, hence a loop. A group with several items or none has no single base
    // and ends the walk.
    while (e->payload.kind() == ExpressionKind::Sequence) {
      e = single_sequence_item(*e);
      if (e == nullptr) return false;
    }
    if (is_reference_node(*e)) {
      ids.push_back(reference_record_of(*e));
      break;
    }
    if (const auto* access = e->payload.as<ex::MemberAccess>()) {
      if (!access->target) return false;
      pending.push_back({e});
      e = access->target.get();
      continue;
    }
    if (e->payload.kind() == ExpressionKind::IndexAccess || e->payload.kind() == ExpressionKind::Invocation ||
        e->payload.kind() == ExpressionKind::Instantiation) {
      // The base stays an expression for the caller to handle; ids then receives only the members
      // accessed after it.
      terminal = e;
      break;
    }
    if (const auto* test = e->payload.as<ex::Classification>()) {
      // The operand may be absent altogether or present as an empty box, and both must be excluded
      // before it is followed.
      if (!test->operand || !*test->operand) return false;
      pending.push_back({e});
      e = test->operand->get();
      continue;
    }
    if (e->payload.kind() == ExpressionKind::ArrowInvocation && is_arrow_call(*e)) {
      terminal = e;
      break;
    }
    return false;
  }
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    if (const auto* access = it->node->payload.as<ex::MemberAccess>()) {
      ids.push_back(access->member.record);
    } else if (const auto* test = it->node->payload.as<ex::Classification>();
               test && test->op == sysml_parser::ClassificationOperator::As) {
      // The position is the number of ids before the cast, counted from the start of the list,
      // including ids the caller had already put there.
      casts.push_back(ChainCast{ids.size(), test->type_name.record});
    }
  }
  return true;
}

// Emits operands before their operator, so child indices point to earlier nodes and the root is
// the last one. With the counter at 5, "(not @A) and true" gives node 0 Atom 5, node 1 Not of 0,
// node 2 Const 1, node 3 And of 1 and 2, and leaves the counter at 6. Passing the same counter to
// several calls keeps atom numbers distinct across formulas.
BooleanFormula filter_formula(const ExpressionNode& node, std::uint32_t& atom_counter) {
  struct Frame {
    const ExpressionNode* node;
    std::uint8_t stage;
  };
  BooleanFormula formula;
  std::vector<std::uint32_t> results;
  std::vector<Frame> stack{{&node, 0}};
  const auto emit = [&](FormulaNode n) {
    results.push_back(static_cast<std::uint32_t>(formula.nodes.size()));
    formula.nodes.push_back(n);
  };
  while (!stack.empty()) {
    // Frames are reached by index because push_back can move them. For the same reason a frame's
    // next stage is set before its child is pushed.
    const std::size_t top = stack.size() - 1;
    const ExpressionNode* e = stack[top].node;
    switch (stack[top].stage) {
      case 0: {
        if (e->payload.kind() == ExpressionKind::Sequence) {
          if (const ExpressionNode* item = single_sequence_item(*e)) {
            // The group's frame is reused for its item at stage 0, so parentheses add no formula
            // node.
            stack[top].node = item;
            continue;
          }
          emit({FormulaTag::Other});
          stack.pop_back();
          continue;
        }
        if (const auto* literal = e->payload.as<ex::BooleanLiteral>()) {
          emit({FormulaTag::Const, literal->value ? 1u : 0u});
          stack.pop_back();
          continue;
        }
        if (e->payload.kind() == ExpressionKind::AtTypeReference) {
          emit({FormulaTag::Atom, atom_counter});
          // The counter stops at its maximum instead of wrapping to 0, which would reuse the
          // numbers of earlier atoms.
          if (atom_counter != std::numeric_limits<std::uint32_t>::max()) ++atom_counter;
          stack.pop_back();
          continue;
        }
        if (const auto* binary = e->payload.as<ex::Binary>()) {
          using Op = sysml_parser::BinaryOperator;
          const bool logical = binary->op == Op::And || binary->op == Op::Ampersand || binary->op == Op::Or ||
                               binary->op == Op::VerticalBar;
          // An operator that lacks an operand is not entered and falls through to Other, so stages
          // 1 and 2 can rely on both sides.
          if (logical && binary->left && binary->right) {
            stack[top].stage = 1;
            stack.push_back({binary->left.get(), 0});
            continue;
          }
        }
        if (const auto* unary = e->payload.as<ex::Unary>();
            unary && unary->op == sysml_parser::UnaryOperator::Not && unary->operand) {
          stack[top].stage = 3;
          stack.push_back({unary->operand.get(), 0});
          continue;
        }
        // Anything else, such as a comparison, becomes one opaque node. Its operands are not
        // visited, so type references inside it take no atom number.
        emit({FormulaTag::Other});
        stack.pop_back();
        continue;
      }
      case 1:
        stack[top].stage = 2;
        stack.push_back({e->payload.as<ex::Binary>()->right.get(), 0});
        continue;
      case 2: {
        // The left side finished first, so the right index lies on top and has to be popped first.
        const std::uint32_t right = results.back();
        results.pop_back();
        const std::uint32_t left = results.back();
        results.pop_back();
        using Op = sysml_parser::BinaryOperator;
        const Op op = e->payload.as<ex::Binary>()->op;
        const FormulaTag tag = op == Op::And || op == Op::Ampersand ? FormulaTag::And : FormulaTag::Or;
        emit({tag, 0, left, right});
        stack.pop_back();
        continue;
      }
      // Only stage 3 gets here: the operand of a "not" is done.
      default: {
        const std::uint32_t operand = results.back();
        results.pop_back();
        emit({FormulaTag::Not, 0, operand});
        stack.pop_back();
        continue;
      }
    }
  }
  return formula;
}

// Sees through signs and one-item groups only; there is no folding, so "2 + 3" is NotLiteral. For
// "-(+(-4))" the list is true, false, true, and the value goes from 4 to -4 and back to 4. Signs
// before another literal, as in "-true", leave it Other.
BoundLiteralClass classify_bound_literal(const ExpressionNode& node) {
  // Collect the signs down to the operand, then apply them innermost first.
  std::vector<bool> negations;
  const ExpressionNode* e = &node;
  for (;;) {
    if (const auto* unary = e->payload.as<ex::Unary>()) {
      if (unary->op != sysml_parser::UnaryOperator::Plus && unary->op != sysml_parser::UnaryOperator::Minus) {
        return {};
      }
      if (!unary->operand) return {};
      negations.push_back(unary->op == sysml_parser::UnaryOperator::Minus);
      e = unary->operand.get();
      continue;
    }
    if (e->payload.kind() == ExpressionKind::Sequence) {
      e = single_sequence_item(*e);
      if (e == nullptr) return {};
      continue;
    }
    break;
  }
  BoundLiteralClass result;
  if (const auto* integer = e->payload.as<ex::IntegerLiteral>()) {
    result = {BoundLiteral::Integer, integer->value};
  } else if (is_literal_code(e->payload.kind())) {
    result = {BoundLiteral::Other, 0};
  } else {
    return {};
  }
  for (auto it = negations.rbegin(); it != negations.rend(); ++it) {
    if (!*it || result.literal != BoundLiteral::Integer) continue;
    // The smallest 64-bit value has no positive counterpart, and negating it would be signed
    // overflow. The bound is reported as NotLiteral, which bound_class_of() turns into Expression.
    if (result.value == std::numeric_limits<std::int64_t>::min()) return {};
    result.value = -result.value;
  }
  return result;
}

// Returns the shape and appends referenced records from left to right, duplicates included. "n" is
// kSingleReference; "2 * (n + 1)" is kArithmetic with n; "n / 2" is kOther with nothing collected.
// The ids may be non-empty for kOther: "(a / b) + c" still yields c, since the right side is
// walked even after an unsound left side.
std::uint8_t collect_bound_references(const ExpressionNode& node, std::vector<std::uint32_t>& ids) {
  // Stages: 0 evaluate; 1 after a unary operand; 2 before the right side;
  // 3 after the left side; 4 after the right side.
  struct Frame {
    const ExpressionNode* node;
    std::uint8_t stage;
    bool left_sound;
  };
  // The walk calls nothing that walks again, so one stack per thread serves
  // every call and keeps its room (a bound is lowered for most features).
  thread_local std::vector<Frame> stack;
  stack.assign(1, Frame{&node, 0, false});
  const ScratchRoom<Frame> room{stack};
  // Carries the shape of the subtree finished last to the frame waiting below it, much like a
  // return value.
  std::uint8_t result = reference_shape::kOther;
  const auto side_class = [](const sysml_parser::ExprBox& side) {
    // An empty side counts as Other, which makes the sum or product unsound and ensures that only
    // sides with a node are pushed.
    return side ? classify_bound_literal(*side).literal : BoundLiteral::Other;
  };
  while (!stack.empty()) {
    const std::size_t top = stack.size() - 1;
    const ExpressionNode* e = stack[top].node;
    switch (stack[top].stage) {
      case 0: {
        if (e->payload.kind() == ExpressionKind::InfinityLiteral ||
            classify_bound_literal(*e).literal != BoundLiteral::NotLiteral) {
          result = reference_shape::kConstant;
          stack.pop_back();
          continue;
        }
        // A run of unary plus and minus and one-item groups is taken in one
        // step: each sign maps a sound operand shape to 2 and any other to 3,
        // a group passes its item's shape on.
        bool signed_run = false;
        // Taking the run at once also saves work: classify_bound_literal() scans all of it, so
        // stepping level by level would scan the remainder again each time.
        const ExpressionNode* inner = e;
        for (;;) {
          if (const auto* unary = inner->payload.as<ex::Unary>();
              unary && unary->operand &&
              (unary->op == sysml_parser::UnaryOperator::Plus || unary->op == sysml_parser::UnaryOperator::Minus)) {
            signed_run = true;
            inner = unary->operand.get();
          } else if (const ExpressionNode* item = single_sequence_item(*inner)) {
            inner = item;
          } else {
            break;
          }
        }
        if (inner != e) {
          if (inner->payload.kind() == ExpressionKind::IntegerLiteral) {
            // Only a negation that overflows leaves an integer unclassified.
            result = reference_shape::kArithmetic;
            stack.pop_back();
            continue;
          }
          // One stage 1 frame can stand for any number of signs, since applying the mapping again
          // changes nothing. "-(+n)" becomes kArithmetic, while "(n)" has no sign and stays
          // kSingleReference.
          if (signed_run) {
            stack[top].stage = 1;
            stack.push_back({inner, 0, false});
          } else {
            stack[top].node = inner;
          }
          continue;
        }
        // One-item groups were unwrapped above, so what remains here has several items or none
        // usable.
        if (e->payload.kind() == ExpressionKind::Sequence) {
          result = reference_shape::kOther;
          stack.pop_back();
          continue;
        }
        if (is_reference_node(*e)) {
          ids.push_back(reference_record_of(*e));
          result = reference_shape::kSingleReference;
          stack.pop_back();
          continue;
        }
        if (const auto* binary = e->payload.as<ex::Binary>();
            binary && (binary->op == sysml_parser::BinaryOperator::Add ||
                       binary->op == sysml_parser::BinaryOperator::Subtract ||
                       binary->op == sysml_parser::BinaryOperator::Multiply)) {
          switch (side_class(binary->left)) {
            // A literal side needs no frame of its own; the walk moves straight on to the right
            // side.
            case BoundLiteral::Integer: stack[top].left_sound = true; stack[top].stage = 2; continue;
            case BoundLiteral::Other: stack[top].left_sound = false; stack[top].stage = 2; continue;
            case BoundLiteral::NotLiteral:
              stack[top].stage = 3;
              stack.push_back({binary->left.get(), 0, false});
              continue;
          }
        }
        result = reference_shape::kOther;
        stack.pop_back();
        continue;
      }
      case 1:
        result = is_shape_sound(result) ? reference_shape::kArithmetic : reference_shape::kOther;
        stack.pop_back();
        continue;
      case 3:
        // Saved in the frame because walking the right side overwrites the shared result.
        stack[top].left_sound = is_shape_sound(result);
        stack[top].stage = 2;
        continue;
      case 2: {
        const auto* binary = e->payload.as<ex::Binary>();
        switch (side_class(binary->right)) {
          case BoundLiteral::Integer:
            result = stack[top].left_sound ? reference_shape::kArithmetic : reference_shape::kOther;
            stack.pop_back();
            continue;
          case BoundLiteral::Other:
            result = reference_shape::kOther;
            stack.pop_back();
            continue;
          case BoundLiteral::NotLiteral:
            stack[top].stage = 4;
            stack.push_back({binary->right.get(), 0, false});
            continue;
        }
        continue;
      }
      default:
        // Both sides have to be sound: "a + b" gives kArithmetic, but "a + (b / c)" gives kOther.
        result = stack[top].left_sound && is_shape_sound(result) ? reference_shape::kArithmetic
                                                                 : reference_shape::kOther;
        stack.pop_back();
        continue;
    }
  }
  return result;
}

// Enters binary operators of any kind and sequences, and nothing else. Children are pushed last to
// first so that they are popped in source order: "a + (b, c)" appends a, b, c, and repeated names
// are kept.
void collect_expression_references(const ExpressionNode& node, std::vector<std::uint32_t>& ids) {
  std::vector<const ExpressionNode*> stack{&node};
  while (!stack.empty()) {
    const ExpressionNode* e = stack.back();
    stack.pop_back();
    if (is_reference_node(*e)) {
      ids.push_back(reference_record_of(*e));
    } else if (const auto* binary = e->payload.as<ex::Binary>()) {
      if (binary->right) stack.push_back(binary->right.get());
      if (binary->left) stack.push_back(binary->left.get());
    } else if (const auto* sequence = e->payload.as<ex::Sequence>()) {
      const auto& elements = sequence->arguments->elements;
      for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        if (it->value) stack.push_back(it->value.get());
      }
    }
  }
}

// "[0..5]" gives Integer 0 and Integer 5 with a detail for each bound. "[3]" gives 3 for both, but
// only lower_detail is filled. Without an upper bound only the span is set.
LoweredMultiplicityRange lower_multiplicity_range(const sysml_parser::Node<sysml_parser::MultiplicityClause>& range) {
  const sysml_parser::MultiplicityClause& clause = range.payload;
  LoweredMultiplicityRange lowered;
  lowered.span = range.span;
  // The lower bound can be absent or an empty box; in both cases the upper one alone is used, as
  // for a single bound.
  if (clause.lower && *clause.lower && clause.upper) {
    std::tie(lowered.lower_class, lowered.lower_value) = bound_class_of(**clause.lower);
    std::tie(lowered.upper_class, lowered.upper_value) = bound_class_of(*clause.upper);
    // The lower bound's detail is made first, then the upper's.
    lowered.lower_detail = bound_detail_of(**clause.lower);
    lowered.upper_detail = bound_detail_of(*clause.upper);
  } else if (clause.upper) {
    std::tie(lowered.lower_class, lowered.lower_value) = bound_class_of(*clause.upper);
    lowered.upper_class = lowered.lower_class;
    lowered.upper_value = lowered.lower_value;
    lowered.lower_detail = bound_detail_of(*clause.upper);
  }
  return lowered;
}

std::optional<LoweredMultiplicityRange> lower_multiplicity_range(
    const std::optional<sysml_parser::Node<sysml_parser::MultiplicityClause>>& range) {
  if (!range) return std::nullopt;
  return lower_multiplicity_range(*range);
}

ValueBox<MultiplicityPair> box_optional_pair(std::optional<LoweredMultiplicityRange> first,
                                             std::optional<LoweredMultiplicityRange> second) {
  // The box is empty only when both ranges are absent. With one present, the pair keeps it in its
  // own position and the other stays empty.
  if (!first && !second) return {};
  return ValueBox<MultiplicityPair>(MultiplicityPair{std::move(first), std::move(second)});
}

}  // namespace velmar::sysml_resolution::lower
