/*
 * Reads expression syntax into flat evaluation trees and folds those made only of literals and
 * operators into a value. fold_expression is the main path: a lone literal is read straight from
 * the syntax, while anything else is built by TermBuilder, has its quantity units resolved through
 * the UnitTable, and is then either folded or kept as a pending tree. Trees store children before
 * parents, with the root last, and both the builder and the folding loop depend on that order.
 * Operands are not looked up here; they become keys, numbered by a counter that the caller owns.
 */
#include "fold/fold.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <tuple>

#include "velmar/sysml_parser/ast/body_expression.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"
#include "velmar/sysml_parser/source_access.hpp"
#include "fold/tree_fold.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"

namespace velmar::sysml_resolution::evaluate {
namespace fold_impl {

namespace sp = sysml_parser;
namespace ex = sysml_parser::expr;
using sp::ExpressionKind;
using sp::ExpressionNode;

bool is_name_node(const ExpressionNode& node) noexcept {
  const ExpressionKind kind = node.payload.kind();
  return kind == ExpressionKind::NameReference || kind == ExpressionKind::FeatureChainReference;
}

std::optional<std::uint32_t> name_record(const ExpressionNode& node) noexcept {
  if (const auto* name = node.payload.as<ex::NameReference>()) return name->name.record;
  if (const auto* chain = node.payload.as<ex::FeatureChainReference>()) return chain->name.record;
  return std::nullopt;
}

// A real literal's text as a 64-bit float: the whole text must read; out of
// range gives an infinity or zero.
std::optional<double> read_real(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so a text such as "12x" ends early and
  // is refused instead of being read as 12.
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc()) return value;
  if (error != std::errc::result_out_of_range) return std::nullopt;
  // On a range error from_chars leaves `value` untouched, so strtod reads the text again: "1e999"
  // becomes infinity. strtod needs a terminating null, which a string_view does not promise, hence
  // the copy.
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

// The scalar of a non-quantity literal.
std::optional<EvaluationOutcome> scalar_literal(const sp::ParseOutput& source, const ExpressionNode& node) {
  switch (node.payload.kind()) {
    case ExpressionKind::IntegerLiteral:
      return EvaluationOutcome::integer(node.payload.as<ex::IntegerLiteral>()->value);
    case ExpressionKind::RealLiteral: {
      const auto text = sp::span_text(source, node.payload.as<ex::RealLiteral>()->text_span);
      if (!text) return std::nullopt;
      const auto value = read_real(*text);
      if (!value) return std::nullopt;
      return EvaluationOutcome::real(*value);
    }
    case ExpressionKind::StringLiteral: {
      const auto written = sp::span_text(source, node.span);
      // The written form must be enclosed in double quotes. The length test comes first because a
      // lone quote character is both front and back of its text.
      if (!written || written->size() < 2 || written->front() != '"' || written->back() != '"') return std::nullopt;
      const auto value = sp::span_string_text(source, node.span);
      if (!value) return std::nullopt;
      return EvaluationOutcome::string(std::string(value->view()));
    }
    case ExpressionKind::BooleanLiteral:
      return EvaluationOutcome::boolean(node.payload.as<ex::BooleanLiteral>()->value);
    default:
      return std::nullopt;
  }
}

// One entry of the build stack: a syntax node to enter, a node to finish
// once its children are built, or an operand ordinal to take in turn.
struct BuildItem {
  enum class Step : std::uint8_t { Enter, Finish, Ordinal } step = Step::Enter;
  const ExpressionNode* node = nullptr;
  EvalKind kind = EvalKind::Opaque;
  std::uint8_t code = 0;
  std::uint32_t child_count = 0;
  // End offset of the callee's span in the source; set for call nodes and zero for the other
  // kinds.
  std::uint64_t callee_end = 0;
};

// The work lists of a build, kept by the thread between builds: a value is
// a few nodes, and a pair of lists made and freed for each of thousands of
// values costs more than building its tree. A build started while another
// holds them (none does today) works on lists of its own.
struct BuildLists {
  std::vector<BuildItem> stack;
  std::vector<std::uint32_t> results;
  bool taken = false;
};
thread_local BuildLists thread_build_lists;
// The most entries a thread's build lists keep between builds.
constexpr std::size_t kKeptListEntries = 4096;

// Builds one tree from a syntax node with an explicit stack instead of recursion. Entering a node
// either yields a result at once or schedules a Finish item under its children; each finished
// subtree leaves exactly one node index in results_. An instance serves a single run, since run()
// moves the tree out.
class TermBuilder {
 public:
  TermBuilder(const sp::ParseOutput& source, std::uint32_t& counter)
      : source_(source),
        counter_(counter),
        lists_(thread_build_lists.taken ? own_lists_ : thread_build_lists),
        stack_(lists_.stack),
        results_(lists_.results) {
    // Marks the thread's lists as in use, so a builder constructed before this one is destroyed
    // falls back to its own_lists_.
    lists_.taken = true;
    // A build that failed stops in the middle and leaves entries behind, so the kept lists are
    // emptied at the start of each build.
    stack_.clear();
    results_.clear();
  }
  ~TermBuilder() {
    // Lists a deep value grew are not kept for the thread's life: the
    // thousands of small values need only a few entries each.
    if (lists_.stack.capacity() > kKeptListEntries) std::vector<BuildItem>().swap(lists_.stack);
    // Swapping with an empty vector gives the storage back; clear() would keep the capacity.
    if (lists_.results.capacity() > kKeptListEntries) std::vector<std::uint32_t>().swap(lists_.results);
    lists_.taken = false;
  }
  TermBuilder(const TermBuilder&) = delete;
  TermBuilder& operator=(const TermBuilder&) = delete;

  /// Builds no tree: the walk only tells whether one builds (each form and
  /// literal read as for the tree, its nodes not kept).
  void shape_only() noexcept { shape_only_ = true; }

  // For `a + 2`, entering the sum pushes its Finish, then 2, then a. The stack pops a first (node
  // 0), then 2 (node 1), and the Finish appends the sum as node 2 with children 0 and 1. This is
  // what makes the node list post-order.
  std::optional<EvalTree> run(const ExpressionNode& root) {
    stack_.push_back(BuildItem{BuildItem::Step::Enter, &root});
    while (!stack_.empty()) {
      const BuildItem item = stack_.back();
      stack_.pop_back();
      switch (item.step) {
        case BuildItem::Step::Ordinal:
          push_operand(OperandKey{OperandKey::Form::Ordinal, take_ordinal()});
          break;
        case BuildItem::Step::Finish:
          finish(item);
          break;
        case BuildItem::Step::Enter:
          if (!enter(*item.node)) {
            // Remembered for fold_term_failure(), which reports the kind of this node. It stays
            // null when the build succeeds.
            failed_ = item.node;
            return std::nullopt;
          }
          break;
      }
    }
    if (results_.size() != 1) return std::nullopt;
    return std::move(tree_);
  }

  bool builds(const ExpressionNode& root) {
    shape_only();
    return run(root).has_value();
  }

 private:
  std::uint32_t take_ordinal() {
    const std::uint32_t ordinal = counter_;
    // Stops at the largest value instead of wrapping, so a run past the limit repeats the last
    // ordinal and never reuses the low ones. The counter belongs to the caller and keeps its
    // advance even when the build fails.
    if (counter_ != std::numeric_limits<std::uint32_t>::max()) ++counter_;
    return ordinal;
  }

  std::uint32_t append(EvalNode node) {
    // The index 0 is a placeholder. Callers still push it to results_, so the child counts in
    // finish() and the single-result test in run() work the same without a tree.
    if (shape_only_) return 0;
    tree_.nodes.push_back(node);
    return static_cast<std::uint32_t>(tree_.nodes.size() - 1);
  }
  void push_operand(OperandKey key) {
    EvalNode node;
    node.kind = EvalKind::Operand;
    node.operand = key;
    results_.push_back(append(node));
  }
  void push_literal(EvaluationOutcome value) {
    if (shape_only_) {
      results_.push_back(0);
      return;
    }
    EvalNode node;
    node.kind = EvalKind::Literal;
    // The index is taken before the push, so it names the slot the value is about to fill.
    node.literal = static_cast<std::uint32_t>(tree_.literals.size());
    tree_.literals.push_back(std::move(value));
    results_.push_back(append(node));
  }
  void finish(const BuildItem& item) {
    EvalNode node;
    node.kind = item.kind;
    node.code = item.code;
    node.callee_end = item.callee_end;
    node.first_child = static_cast<std::uint32_t>(tree_.children.size());
    node.child_count = item.child_count;
    // The node's children are the last child_count results. With results [4, 5, 6] and two
    // children, first is 1: 5 and 6 go to the tree's child list, and results become [4, new node].
    // Each scheduled child must therefore leave exactly one result, or a parent would take its
    // neighbour's.
    const std::size_t first = results_.size() - item.child_count;
    if (!shape_only_) tree_.children.insert(tree_.children.end(), results_.begin() + static_cast<std::ptrdiff_t>(first), results_.end());
    results_.resize(first);
    results_.push_back(append(node));
  }
  // Schedules a node over the given children (entered left to right).
  void composite(EvalKind kind, std::uint8_t code, std::initializer_list<const ExpressionNode*> children,
                 std::uint64_t callee_end = 0) {
    // The Finish item has to go below the children on the stack, so that it is popped only after
    // all their subtrees are built.
    schedule(kind, code, static_cast<std::uint32_t>(children.size()), callee_end);
    for (auto it = std::rbegin(children); it != std::rend(children); ++it) enter_later(*it);
  }
  void schedule(EvalKind kind, std::uint8_t code, std::uint32_t child_count, std::uint64_t callee_end = 0) {
    BuildItem finish{BuildItem::Step::Finish};
    finish.kind = kind;
    finish.code = code;
    finish.child_count = child_count;
    finish.callee_end = callee_end;
    stack_.push_back(finish);
  }
  void enter_later(const ExpressionNode* node) { stack_.push_back(BuildItem{BuildItem::Step::Enter, node}); }
  template <class Items, class Get>
  bool list(EvalKind kind, const ExpressionNode* first, const Items& items, Get get) {
    // Items are checked and counted before anything is scheduled, and a null value refuses the
    // whole node. `first`, when given, becomes child 0: a target with two arguments makes three
    // children.
    std::uint32_t count = first != nullptr ? 1 : 0;
    for (const auto& item : items) {
      if (get(item) == nullptr) return false;
      ++count;
    }
    schedule(kind, 0, count);
    for (auto it = items.rbegin(); it != items.rend(); ++it) enter_later(get(*it));
    if (first != nullptr) enter_later(first);
    return true;
  }

  bool enter(const ExpressionNode& node) {
    switch (node.payload.kind()) {
      case ExpressionKind::IntegerLiteral:
      case ExpressionKind::RealLiteral:
      case ExpressionKind::StringLiteral:
      case ExpressionKind::BooleanLiteral:
      case ExpressionKind::BracketAccess: {
        // A quantity is read whole here, its brackets included, and becomes one literal node. Its
        // target is not entered, so a bracket around anything but a literal makes the build fail.
        auto value = evaluate_literal(source_, node);
        if (!value) return false;
        push_literal(std::move(*value));
        return true;
      }
      case ExpressionKind::NameReference:
      case ExpressionKind::FeatureChainReference:
        // Only the position is stored, not the name. With the counter at 10, `a + b` gives a the
        // ordinal 10 and b 11, so the left-to-right order of entry is part of the result.
        push_operand(OperandKey{OperandKey::Form::Ordinal, take_ordinal()});
        return true;
      case ExpressionKind::MemberAccess: {
        const auto* access = node.payload.as<ex::MemberAccess>();
        // A member access is keyed by where its member reference ends, not by ordinal: offset 100
        // with length 5 gives 105. Its target is not entered and the counter does not move. A
        // target that reaches an index access is refused.
        if (access->target && contains_target_invocation(*access->target)) return false;
        const auto view = sp::qualified_reference_at(source_, access->member.record);
        if (!view) return false;
        const sp::Span& span = view->reference->span;
        std::uint64_t end = 0;
        if (__builtin_add_overflow(span.offset, span.len, &end)) return false;
        push_operand(OperandKey{OperandKey::Form::EndOffset, end});
        return true;
      }
      case ExpressionKind::IndexAccess: {
        const auto* access = node.payload.as<ex::IndexAccess>();
        if (!access->target) return false;
        return list(EvalKind::Opaque, access->target.get(), access->arguments->elements,
                    [](const sp::BracketedElement& e) { return e.value.get(); });
      }
      case ExpressionKind::Binary: {
        const auto* binary = node.payload.as<ex::Binary>();
        const auto code = static_cast<std::uint8_t>(binary->op);
        EvalKind kind;
        // The class follows from the operator's numeric value: 0 to 7 compare, 8 to 14 are
        // arithmetic, 15 to 18, 20 and 21 are logical, and 19 or anything above 21 is refused.
        // Reordering the operator enum would silently move operators between classes.
        if (code <= 7) {
          kind = EvalKind::Comparison;
        } else if (code <= 14) {
          kind = EvalKind::Arithmetic;
        } else if (code <= 18 || code == 20 || code == 21) {
          kind = EvalKind::Logical;
        } else {
          return false;
        }
        if (!binary->left || !binary->right) return false;
        composite(kind, code, {binary->left.get(), binary->right.get()});
        return true;
      }
      case ExpressionKind::Unary: {
        const auto* unary = node.payload.as<ex::Unary>();
        const auto code = static_cast<std::uint8_t>(unary->op);
        // Only operator codes 1 and 2 build; another code, or an absent operand, fails the whole
        // tree.
        if ((code != 1 && code != 2) || !unary->operand) return false;
        composite(EvalKind::Unary, code, {unary->operand.get()});
        return true;
      }
      case ExpressionKind::Invocation: {
        const auto* call = node.payload.as<ex::Invocation>();
        if (!call->callee) return false;
        // The callee is kept as the end offset of its span and is not entered, so it takes no
        // ordinal; only the arguments become children.
        std::uint64_t end = 0;
        if (__builtin_add_overflow(call->callee->span.offset, call->callee->span.len, &end)) return false;
        // All arguments are checked before the Finish is scheduled, because the loop below
        // dereferences each value without a test.
        for (const auto& argument : call->arguments) {
          if (!argument.value) return false;
        }
        schedule(EvalKind::Call, 0, static_cast<std::uint32_t>(call->arguments.size()), end);
        for (auto it = call->arguments.rbegin(); it != call->arguments.rend(); ++it) enter_later(it->value.get());
        return true;
      }
      case ExpressionKind::MetaCast: {
        const auto* cast = node.payload.as<ex::MetaCast>();
        if (!cast->target) return false;
        // An opaque node still enters its child, so names below it take their ordinals and later
        // operands keep the right numbers.
        composite(EvalKind::Opaque, 0, {cast->target.get()});
        return true;
      }
      case ExpressionKind::Classification: {
        const auto* test = node.payload.as<ex::Classification>();
        // The operand is an optional that may also hold a null pointer, so both are tested.
        // Without an operand the node is opaque and has no children.
        if (test->operand && *test->operand) {
          composite(EvalKind::Opaque, 0, {test->operand->get()});
        } else {
          schedule(EvalKind::Opaque, 0, 0);
        }
        return true;
      }
      case ExpressionKind::DotQuestionAccess: {
        const auto* access = node.payload.as<ex::DotQuestionAccess>();
        if (!access->target) return false;
        // Two children: the target and one extra ordinal. The Ordinal item lies under the target,
        // so it is taken after the target's own names: with the counter at 3 and a single name as
        // target, the name gets 3 and the second child 4.
        schedule(EvalKind::Opaque, 0, 2);
        stack_.push_back(BuildItem{BuildItem::Step::Ordinal});
        enter_later(access->target.get());
        return true;
      }
      case ExpressionKind::Sequence: {
        const auto& elements = node.payload.as<ex::Sequence>()->arguments->elements;
        // Parentheses around one expression add no node: `(7)` builds the same tree as `7`. An
        // empty sequence goes on to list() and becomes a Sequence node without children.
        if (elements.size() == 1) {
          if (!elements.front().value) return false;
          enter_later(elements.front().value.get());
          return true;
        }
        return list(EvalKind::Sequence, nullptr, elements,
                    [](const sp::BracketedElement& e) { return e.value.get(); });
      }
      case ExpressionKind::Instantiation:
        return list(EvalKind::Opaque, nullptr, node.payload.as<ex::Instantiation>()->arguments,
                    [](const sp::Argument& a) { return a.value.get(); });
      case ExpressionKind::ArrowInvocation: {
        const auto* arrow = node.payload.as<ex::ArrowInvocation>();
        // An arrow invocation that carries a body is refused; without one, the target and the
        // arguments become the children of an opaque node.
        if (arrow->body || !arrow->target) return false;
        return list(EvalKind::Opaque, arrow->target.get(), arrow->arguments,
                    [](const sp::Argument& a) { return a.value.get(); });
      }
      case ExpressionKind::Body: {
        const sp::BodyExpressionDecl* body = node.payload.as<ex::Body>()->body.get();
        // A body builds only when it is nothing but a result expression; a parameter or a member
        // refuses it. The result then stands in for the body, without a node of its own.
        if (body == nullptr || !body->parameters.empty() || !body->members.empty() || !body->result ||
            !*body->result) {
          return false;
        }
        enter_later(body->result->get());
        return true;
      }
      default:
        return false;
    }
  }

  const sp::ParseOutput& source_;
  std::uint32_t& counter_;
  EvalTree tree_;
  // Members are initialised in declaration order: own_lists_ must stay above lists_, and lists_
  // above the two references that bind to its vectors.
  BuildLists own_lists_;
  BuildLists& lists_;
  std::vector<BuildItem>& stack_;
  std::vector<std::uint32_t>& results_;
  bool shape_only_ = false;

 public:
  /// The node at which the build gave none.
  const ExpressionNode* failed_ = nullptr;
};

// Whether a node is read whole as one literal by the tree build (a lone
// literal's tree is that literal).
bool is_literal_form(const ExpressionNode& node) noexcept {
  // This set has to match the literal cases of TermBuilder::enter(), since callers use it to skip
  // the builder and read the node with evaluate_literal() directly.
  switch (node.payload.kind()) {
    case ExpressionKind::IntegerLiteral:
    case ExpressionKind::RealLiteral:
    case ExpressionKind::StringLiteral:
    case ExpressionKind::BooleanLiteral:
    case ExpressionKind::BracketAccess:
      return true;
    default:
      return false;
  }
}

// Shared by the purity test and the unit walk, so a kind added here is both folded as an operator
// and searched for quantity units.
bool is_operator_kind(EvalKind kind) noexcept {
  return kind == EvalKind::Comparison || kind == EvalKind::Arithmetic || kind == EvalKind::Logical ||
         kind == EvalKind::Unary;
}

}  // namespace fold_impl

// ---------------------------------------------------------------------------
// Literals

std::optional<EvaluationOutcome> evaluate_literal(const sysml_parser::ParseOutput& source,
                                                  const sysml_parser::ExpressionNode& node) {
  namespace sp = sysml_parser;
  // A quantity nests through its literal child: collect the units outermost
  // first, then read the innermost literal.
  std::vector<UnitLayer> units;
  // Walks inwards through the nested brackets without recursion. A missing target or a unit whose
  // text cannot be read makes the whole literal fail.
  const sp::ExpressionNode* current = &node;
  while (const auto* quantity = current->payload.as<sp::expr::BracketAccess>()) {
    if (!quantity->target) return std::nullopt;
    auto text = unit_expression_text(source, *quantity->arguments);
    if (!text) return std::nullopt;
    const sp::Span& span = quantity->arguments->span;
    units.push_back(UnitLayer{std::move(*text), UnitReference::span(span.offset, span.len)});
    current = quantity->target.get();
  }
  auto value = fold_impl::scalar_literal(source, *current);
  if (!value) return std::nullopt;
  // Units were collected from the outside in; after the reversal the innermost comes first and the
  // outermost is at back(), where resolve_literal_unit() looks for it.
  std::reverse(units.begin(), units.end());
  value->units() = std::move(units);
  return value;
}

// ---------------------------------------------------------------------------
// Trees

std::optional<EvalTree> build_fold_term(const sysml_parser::ParseOutput& source,
                                        const sysml_parser::ExpressionNode& node, std::uint32_t& counter) {
  return fold_impl::TermBuilder(source, counter).run(node);
}

bool fold_term_builds(const sysml_parser::ParseOutput& source, const sysml_parser::ExpressionNode& node,
                      std::uint32_t& counter) {
  // A lone literal builds when it reads (it takes no operand ordinal).
  if (fold_impl::is_literal_form(node)) return evaluate_literal(source, node).has_value();
  // No tree is kept, but the counter advances as in a real build, so the ordinals of the
  // expressions that follow stay the same.
  return fold_impl::TermBuilder(source, counter).builds(node);
}

std::optional<sysml_parser::ExpressionKind> fold_term_failure(const sysml_parser::ParseOutput& source,
                                                              const sysml_parser::ExpressionNode& node,
                                                              std::uint32_t& counter) {
  // The builder is a named object because failed_ is read after the walk. When no node was
  // recorded, the kind of the root is reported instead.
  fold_impl::TermBuilder builder(source, counter);
  if (builder.builds(node)) return std::nullopt;
  return builder.failed_ != nullptr ? builder.failed_->payload.kind() : node.payload.kind();
}

bool contains_target_invocation(const sysml_parser::ExpressionNode& node) {
  namespace sp = sysml_parser;
  namespace ex = sysml_parser::expr;
  // The search follows only member targets, classification operands and sequence items. Any other
  // kind ends its path, so an index access below a binary operator is not reported.
  std::vector<const sp::ExpressionNode*> pending{&node};
  while (!pending.empty()) {
    const sp::ExpressionNode* current = pending.back();
    pending.pop_back();
    switch (current->payload.kind()) {
      case sp::ExpressionKind::IndexAccess:
        return true;
      case sp::ExpressionKind::MemberAccess:
        if (const auto& target = current->payload.as<ex::MemberAccess>()->target) pending.push_back(target.get());
        break;
      case sp::ExpressionKind::Classification:
        if (const auto& operand = current->payload.as<ex::Classification>()->operand; operand && *operand) {
          pending.push_back(operand->get());
        }
        break;
      case sp::ExpressionKind::Sequence: {
        // Items in order: the first that reaches one decides.
        const auto& elements = current->payload.as<ex::Sequence>()->arguments->elements;
        for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
          if (it->value) pending.push_back(it->value.get());
        }
        break;
      }
      default:
        break;
    }
  }
  return false;
}

bool eval_node_is_pure_literal(const EvalTree& tree) noexcept {
  // all_of is true for an empty range, so an empty tree has to be ruled out first.
  if (tree.nodes.empty()) return false;
  return std::all_of(tree.nodes.begin(), tree.nodes.end(), [](const EvalNode& node) {
    return node.kind == EvalKind::Literal || fold_impl::is_operator_kind(node.kind);
  });
}

std::optional<EvaluationOutcome> fold_pure_literal(const EvalTree& tree) {
  if (tree.nodes.empty()) return std::nullopt;
  // Post-order: every child is folded before its parent and used once.
  std::vector<EvaluationOutcome> folded(tree.nodes.size());
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const EvalNode& node = tree.nodes[i];
    const auto children = tree.children_of(node);
    // Moves the child's value out of its slot, which is sound only because each node has one
    // parent. For `(2 + 3) * 4` the sum in slot 2 takes slots 0 and 1, and the product in slot 4
    // takes slots 2 and 3.
    const auto take = [&](std::size_t k) { return std::move(folded[children[k]]); };
    switch (node.kind) {
      case EvalKind::Literal:
        folded[i] = tree.literal_of(node);
        break;
      case EvalKind::Comparison:
        folded[i] = compare_outcomes(node.code, take(0), take(1));
        break;
      case EvalKind::Arithmetic:
        folded[i] = apply_arithmetic(node.code, take(0), take(1));
        break;
      case EvalKind::Logical:
        folded[i] = apply_logical(node.code, take(0), take(1));
        break;
      case EvalKind::Unary:
        folded[i] = apply_unary(node.code, take(0));
        break;
      case EvalKind::Operand:
        // Callers must test the tree with eval_node_is_pure_literal() first; an operand has no
        // value at this point.
        throw index::InternalError(
            "internal error: entered unreachable code: eval_node_is_pure_literal guarantees no Operand leaf is "
            "folded");
      default:
        folded[i] = EvaluationOutcome::marker(OutcomeCode::NonConstant);
        break;
    }
  }
  return std::move(folded.back());
}

// ---------------------------------------------------------------------------
// Units and the folding of lowered expressions

UnitTable::UnitTable(std::vector<UnitTableEntry> entries) : entries_(std::move(entries)) {
  // The sort key must be the one find() searches by. The sort is stable, so among entries with
  // equal keys find() returns the one that was given first.
  std::stable_sort(entries_.begin(), entries_.end(), [](const UnitTableEntry& a, const UnitTableEntry& b) {
    return std::tie(a.document, a.offset, a.length) < std::tie(b.document, b.offset, b.length);
  });
}

const UnitTableEntry* UnitTable::find(DocumentIdx document, std::uint64_t offset,
                                      std::uint64_t length) const noexcept {
  const auto key = std::make_tuple(document, offset, length);
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key, [](const UnitTableEntry& e, const auto& k) {
    return std::tie(e.document, e.offset, e.length) < k;
  });
  // lower_bound returns the first entry not below the key, which may be a different one, so all
  // three parts are compared again.
  if (it == entries_.end() || std::tie(it->document, it->offset, it->length) != key) return nullptr;
  return &*it;
}

namespace fold_impl {

// The outermost unit of a quantity literal written as a span, resolved
// through the build's unit table: to its element, to the marker of an
// unresolved operand, or to no unit when the table does not know it.
void resolve_literal_unit(EvaluationOutcome& value, const UnitTable& units, DocumentIdx document) {
  if (value.code() != OutcomeCode::Quantity) return;
  // back() is the outermost unit: for `5 [a] [b]` it is b. Only this one is resolved; the inner
  // units keep their span references.
  UnitReference& reference = value.units().back().reference;
  if (reference.form != UnitReference::Form::Span) return;
  const UnitTableEntry* entry = units.find(document, reference.start, reference.length);
  if (entry != nullptr && entry->tag == 0) {
    reference = UnitReference::of_element(entry->element);
  } else if (entry != nullptr && entry->tag == 1) {
    // The whole value is replaced, not only its unit, so the number is dropped and an operator
    // above receives the marker as its operand.
    value = EvaluationOutcome::marker(OutcomeCode::UnresolvedOperand);
  } else {
    reference = UnitReference::none();
  }
}

}  // namespace fold_impl

void resolve_quantity_units(EvalTree& tree, const UnitTable& units, DocumentIdx document) {
  if (tree.nodes.empty()) return;
  std::vector<std::uint32_t> pending{tree.root()};
  while (!pending.empty()) {
    const EvalNode& node = tree.nodes[pending.back()];
    pending.pop_back();
    // Descends through operators only. Literals below calls, sequences and opaque nodes are not
    // reached and keep the unit reference they were built with.
    if (fold_impl::is_operator_kind(node.kind)) {
      for (const std::uint32_t child : tree.children_of(node)) pending.push_back(child);
      continue;
    }
    if (node.kind != EvalKind::Literal) continue;
    fold_impl::resolve_literal_unit(tree.literals[node.literal], units, document);
  }
}

EvaluationCandidate fold_expression(ParsedDocuments documents, const lower::LoweredExpression& expression,
                                    const UnitTable& units) {
  EvaluationCandidate candidate;
  // The index is tested against the size before it is used. An absent document, a nonzero
  // invocation or an absent expression returns the candidate as constructed.
  if (expression.document >= documents.size() || !documents[expression.document] || expression.invocation != 0 ||
      !expression.expression) {
    return candidate;
  }
  const sysml_parser::ExpressionNode& root = *expression.expression;
  const sysml_parser::ParseOutput& source = documents[expression.document]->output();
  // A lone literal (most values) is its own value: read straight from the
  // syntax, as the tree build reads it, without building its tree of one
  // node.
  if (fold_impl::is_literal_form(root)) {
    auto value = evaluate_literal(source, root);
    if (!value) return candidate;
    // Does for the direct path what resolve_quantity_units() does for a tree. An unresolved unit
    // turns the value into a marker, but the kind is still Literal.
    fold_impl::resolve_literal_unit(*value, units, expression.document);
    candidate.kind = EvaluationCandidate::Kind::Literal;
    candidate.value = std::move(*value);
    return candidate;
  }
  // Numbering starts at the expression's own first operand: with first_operand 12, the first name
  // met gets ordinal 12. The counter is a local copy, so the record is unchanged.
  std::uint32_t counter = expression.first_operand;
  auto tree = build_fold_term(source, root, counter);
  if (!tree) return candidate;
  // Has to run before the fold, since the operators combine the units as they find them. It also
  // comes before the purity test, so a pending tree leaves with its units resolved too.
  resolve_quantity_units(*tree, units, expression.document);
  if (!eval_node_is_pure_literal(*tree)) {
    candidate.kind = EvaluationCandidate::Kind::Pending;
    candidate.tree = std::move(*tree);
    return candidate;
  }
  // A literal in parentheses or a body is its own value too: taken from the
  // tree, not folded through a copy.
  if (tree->nodes.size() == 1 && tree->nodes.front().kind == EvalKind::Literal) {
    candidate.kind = EvaluationCandidate::Kind::Literal;
    candidate.value = std::move(tree->literals[tree->nodes.front().literal]);
    return candidate;
  }
  auto value = fold_pure_literal(*tree);
  // fold_pure_literal() gives no value only for an empty tree, and the purity test above has
  // already sent that to the pending branch.
  if (!value) throw index::InternalError("resolve_operand never returns None");
  candidate.kind = tree->nodes.back().kind == EvalKind::Literal ? EvaluationCandidate::Kind::Literal
                                                                : EvaluationCandidate::Kind::Folded;
  candidate.value = std::move(*value);
  return candidate;
}

std::optional<EvaluationOutcome> fold_with_operands(
    const EvalTree& tree, const std::function<std::optional<EvaluationOutcome>(OperandKey)>& operand) {
  return tree_fold::fold_tree(tree, operand);
}

}  // namespace velmar::sysml_resolution::evaluate
