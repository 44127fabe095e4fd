// Iterative operations on expression trees: destruction, deep copy and
// comparison walk the tree with an explicit work stack, so their machine
// stack use does not depend on the depth of the tree. A body expression's
// result is moved onto the teardown stack like an operand; copy and
// comparison of a body go through the body's own operations, whose nesting
// is bounded by the brace nesting of the document.

#include <array>
#include <cstddef>
#include <tuple>
#include <unordered_map>
#include <type_traits>
#include <utility>
#include <vector>

#include "ast/box_ops.hpp"
#include "small_stack.hpp"
#include "velmar/sysml_parser/ast/body_expression.hpp"
#include "velmar/sysml_parser/ast/expression_records.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/ast/take_trees.hpp"

namespace velmar::sysml_parser {

// Instantiates the box operations of the expression family, which makes this file the counterpart
// of the box_instances sources for that list. There is no semicolon because the macro supplies its
// own.
VELMAR_BOXED_EXPRESSIONS(VELMAR_BOX_INSTANCE)

namespace {

// These traits sort payload fields by how they hold sub-expressions. They strip const and
// reference first because callers pass `decltype(field)`, which is a reference type and would
// otherwise match none of them.
template <class T>
inline constexpr bool is_optional_expr_v = std::is_same_v<std::remove_cvref_t<T>, std::optional<ExprBox>>;
template <class T>
inline constexpr bool is_expr_v = std::is_same_v<std::remove_cvref_t<T>, ExprBox>;
template <class T>
inline constexpr bool is_arguments_v = std::is_same_v<std::remove_cvref_t<T>, std::vector<Argument>>;
template <class T>
inline constexpr bool is_bracketed_v = std::is_same_v<std::remove_cvref_t<T>, Box<BracketedArguments>>;
template <class T>
inline constexpr bool is_body_v = std::is_same_v<std::remove_cvref_t<T>, BodyBox>;
template <class T>
inline constexpr bool is_optional_body_v = std::is_same_v<std::remove_cvref_t<T>, std::optional<BodyBox>>;

// False only for a payload held out of line that was moved from: it has no
// fields to visit.
template <class T>
bool holds_fields(const T& payload) noexcept {
  // Decided at compile time, because only the out-of-line payload has to offer get().
  if constexpr (std::is_same_v<T, expr::ArrowInvocationBox>) {
    return payload.get() != nullptr;
  } else {
    return true;
  }
}

// The comma fold runs left to right, so the field pairs are visited in tuple order: index 0, then
// 1, and so on.
template <class TA, class TB, class F, std::size_t... I>
void zip_impl(TA& a, TB& b, F& f, std::index_sequence<I...>) {
  (f(std::get<I>(a), std::get<I>(b)), ...);
}

// Calls f(field_a, field_b) for the fields of two payloads of one type.
template <class TA, class TB, class F>
void zip_fields(TA a, TB b, F&& f) {
  // The tuples hold references, so passing them by value still lets f write to the payload. TA and
  // TB may differ in constness, as when a mutable copy is zipped with a const source.
  zip_impl(a, b, f, std::make_index_sequence<std::tuple_size_v<TA>>{});
}

// Calls f(field) for every field of a payload.
template <class T, class F>
void each_field(T fields, F&& f) {
  std::apply([&](auto&... x) { (f(x), ...); }, fields);
}

// Every sub-expression slot of a node, in field order. With
// `include_body_result`, the result expression of a held body counts too.
template <class F>
void for_each_child_slot(Expression& e, bool include_body_result, F&& f) {
  // The visiting order depends only on the payload's type and list lengths. clone_tree and
  // hand_over_trees rely on this when they match the slots of two nodes by position. A slot may
  // hold a null box, so callbacks that follow it have to test it.
  std::visit(
      [&](auto& payload) {
        if (!holds_fields(payload)) return;
        each_field(payload.fields(), [&](auto& field) {
          using Field = decltype(field);
          if constexpr (is_expr_v<Field>) {
            f(field);
          } else if constexpr (is_optional_expr_v<Field>) {
            // An empty optional yields no slot, but an optional holding a null box yields one.
            // shallow_copy keeps that difference so that slot counts agree.
            if (field) f(*field);
          } else if constexpr (is_arguments_v<Field>) {
            for (Argument& a : field) f(a.value);
          } else if constexpr (is_bracketed_v<Field>) {
            if (field.get() != nullptr)
              for (BracketedElement& el : field->elements) f(el.value);
          } else if constexpr (is_body_v<Field>) {
            // Teardown asks for body results; copying, comparing and renumbering do not, since
            // they deal with bodies separately.
            if (include_body_result && field.get() != nullptr && field->result) f(*field->result);
          } else if constexpr (is_optional_body_v<Field>) {
            if (include_body_result && field && field->get() != nullptr && (*field)->result) f(*(*field)->result);
          }
        });
      },
      e.value);
}

// Read-only form of the walk. It casts constness away to share the code above and passes the slots
// on as const, so nothing is written through them.
template <class F>
void for_each_child_slot(const Expression& e, F&& f) {
  // Body results are not visited: bodies are copied and compared whole.
  for_each_child_slot(const_cast<Expression&>(e), false, [&](ExprBox& slot) { f(std::as_const(slot)); });
}

// Moves every sub-expression of `e` onto the stack (leaving null slots).
template <class Stack>
void release_children(Expression& e, Stack& stack) {
  for_each_child_slot(e, true, [&](ExprBox& slot) {
    // Releasing empties the slot, so deleting the parent later finds no child to destroy and does
    // not enter destroy_tree again.
    if (slot) stack.push_back(slot.release());
  });
}

// Takes ownership of a non-null root. For a + (b + c), the root is popped, a and b + c are pushed
// and the root is deleted; then b + c is popped and replaced by b and c, so the stack holds a, b
// and c.
void destroy_tree(ExpressionNode* root) noexcept {
  SmallStack<ExpressionNode*, 32> stack;
  stack.push_back(root);
  while (!stack.empty()) {
    ExpressionNode* node = stack.back();
    stack.pop_back();
    // The children must be on the stack before the node is deleted, because the node holds the
    // only pointers to them.
    release_children(node->payload, stack);
    delete node;  // owns only null slots now
  }
}

// A copy of the node's own fields; sub-expression slots are left null (lists
// keep their length), bodies are copied whole.
Expression shallow_copy(const Expression& source) {
  return std::visit(
      [](const auto& payload) -> Expression {
        using Payload = std::remove_cvref_t<decltype(payload)>;
        // A payload that was moved from is copied as it is and stays empty.
        if (!holds_fields(payload)) return Expression{Expression::Value(payload)};
        Payload copy{};
        zip_fields(copy.fields(), payload.fields(), [](auto& dst, const auto& src) {
          using Field = decltype(dst);
          if constexpr (is_expr_v<Field>) {
            // filled by the caller
          } else if constexpr (is_optional_expr_v<Field>) {
            // Creates a filled optional with a null box inside, so that the copy offers a slot at
            // the same position as the source.
            if (src) dst.emplace();
          } else if constexpr (is_arguments_v<Field>) {
            dst.resize(src.size());
            // Only the name is copied; the value stays null until the caller fills the slot.
            for (std::size_t i = 0; i < src.size(); ++i) dst[i].name = src[i].name;
          } else if constexpr (is_bracketed_v<Field>) {
            dst->trailing_comma = src->trailing_comma;
            dst->span = src->span;
            dst->elements.resize(src->elements.size());
            for (std::size_t i = 0; i < src->elements.size(); ++i) dst->elements[i].separator = src->elements[i].separator;
          } else {
            // Covers the remaining fields, body boxes included. Assigning a BodyBox copies the
            // whole body with the expressions in it.
            dst = src;
          }
        });
        return Expression{Expression::Value(std::move(copy))};
      },
      source.value);
}

ExpressionNode* clone_tree(const ExpressionNode& root) {
  // The partial copy is owned by an ExprBox until the end, so if an allocation throws midway, the
  // nodes made so far are destroyed. Only the last line gives up ownership.
  ExprBox result = ExprBox::from_node(ExpressionNode{shallow_copy(root.payload), root.span});
  // Each entry pairs a source node with its shallow copy, whose child slots are still null.
  std::vector<std::pair<const ExpressionNode*, ExpressionNode*>> stack;
  stack.emplace_back(&root, result.get());
  std::vector<ExprBox*> slots;
  while (!stack.empty()) {
    auto [source, target] = stack.back();
    stack.pop_back();
    slots.clear();
    // The slot addresses stay valid while they are being filled, because shallow_copy has already
    // given the lists their final length.
    for_each_child_slot(target->payload, false, [&](ExprBox& slot) { slots.push_back(&slot); });
    std::size_t i = 0;
    for_each_child_slot(source->payload, [&](const ExprBox& child) {
      // The index has to advance before the null test. With children x, null, y the slots are 0, 1
      // and 2; returning first would put y into slot 1.
      ExprBox& slot = *slots[i++];
      if (!child) return;
      slot = ExprBox::from_node(ExpressionNode{shallow_copy(child->payload), child->span});
      stack.emplace_back(child.get(), slot.get());
    });
  }
  return result.release();
}

// Compares the nodes' own fields and list lengths; pairs up the children.
bool shallow_equal(const Expression& a, const Expression& b,
                   std::vector<std::pair<const ExpressionNode*, const ExpressionNode*>>& stack) {
  // Besides settling the common case early, this makes the std::get below valid, since both
  // variants then hold the same alternative.
  if (a.value.index() != b.value.index()) return false;
  return std::visit(
      [&](const auto& pa) -> bool {
        using Payload = std::remove_cvref_t<decltype(pa)>;
        const Payload& pb = std::get<Payload>(b.value);
        // Two emptied payloads are equal; an emptied one and a filled one are not.
        if (!holds_fields(pa) || !holds_fields(pb)) return !holds_fields(pa) && !holds_fields(pb);
        bool equal = true;
        // Two null boxes match, and one null box against a node does not. Two nodes are only
        // queued: an entry on the stack means not yet compared, and trees_equal settles it later.
        // Entries left behind after a mismatch do no harm, because the caller then returns at
        // once.
        const auto pair = [&](const ExprBox& x, const ExprBox& y) {
          if (static_cast<bool>(x) != static_cast<bool>(y)) {
            equal = false;
          } else if (x) {
            stack.emplace_back(x.get(), y.get());
          }
        };
        zip_fields(pa.fields(), pb.fields(), [&](const auto& x, const auto& y) {
          // The walk over the fields cannot be broken off, so after a mismatch the remaining
          // fields are skipped one by one.
          if (!equal) return;
          using Field = decltype(x);
          if constexpr (is_expr_v<Field>) {
            pair(x, y);
          } else if constexpr (is_optional_expr_v<Field>) {
            if (x.has_value() != y.has_value()) {
              equal = false;
            } else if (x) {
              pair(*x, *y);
            }
          } else if constexpr (is_arguments_v<Field>) {
            if (x.size() != y.size()) {
              equal = false;
              return;
            }
            for (std::size_t i = 0; i < x.size() && equal; ++i) {
              if (x[i].name != y[i].name) equal = false;
              pair(x[i].value, y[i].value);
            }
          } else if constexpr (is_bracketed_v<Field>) {
            // Punctuation and position count: lists with the same elements are unequal if only the
            // trailing comma, the span or one separator differs.
            if (x->trailing_comma != y->trailing_comma || x->span != y->span ||
                x->elements.size() != y->elements.size()) {
              equal = false;
              return;
            }
            for (std::size_t i = 0; i < x->elements.size() && equal; ++i) {
              if (x->elements[i].separator != y->elements[i].separator) equal = false;
              pair(x->elements[i].value, y->elements[i].value);
            }
          } else {
            // A body field ends up in BodyBox's own comparison, which can come back to trees_equal
            // for the expressions inside the body.
            if (!(x == y)) equal = false;
          }
        });
        return equal;
      },
      a.value);
}

// An Expression carries no span of its own, so the roots are compared without one; for the nodes
// below, the span is checked as each pair is popped. The ExprBox comparison checks the root spans
// before calling this.
bool trees_equal(const Expression& a, const Expression& b) {
  std::vector<std::pair<const ExpressionNode*, const ExpressionNode*>> stack;
  if (!shallow_equal(a, b, stack)) return false;
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->span != y->span) return false;
    if (!shallow_equal(x->payload, y->payload, stack)) return false;
  }
  return true;
}

}  // namespace

ExprBox ExprBox::from_node(ExpressionNode&& node) { return adopt(new ExpressionNode(std::move(node))); }

ExprBox::ExprBox(const ExprBox& other) : ptr_(other.ptr_ != nullptr ? clone_tree(*other.ptr_) : nullptr) {}

ExprBox& ExprBox::operator=(const ExprBox& other) {
  if (this != &other) {
    // The copy is complete before the old tree is given up. If copying throws, this box is
    // unchanged, and the source may even be a part of the tree being replaced.
    ExprBox copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ExprBox& ExprBox::operator=(ExprBox&& other) noexcept {
  if (this != &other) {
    // The order allows `e = std::move(child of e)`. The new pointer is taken and the other box
    // emptied first, so destroying the old tree no longer reaches the node just taken. Destroying
    // first would delete it.
    ExpressionNode* old = ptr_;
    ptr_ = other.ptr_;
    other.ptr_ = nullptr;
    if (old != nullptr) destroy_tree(old);
  }
  return *this;
}

ExprBox::~ExprBox() {
  if (ptr_ != nullptr) destroy_tree(ptr_);
}

bool operator==(const ExprBox& a, const ExprBox& b) {
  // When at least one box is null, the pointers are equal only if both are.
  if (a.ptr_ == nullptr || b.ptr_ == nullptr) return a.ptr_ == b.ptr_;
  return a.ptr_->span == b.ptr_->span && trees_equal(a.ptr_->payload, b.ptr_->payload);
}

bool operator==(const Expression& a, const Expression& b) { return trees_equal(a, b); }

// Strips an expression in place: its sub-expressions, argument lists and body results go, while
// the payload alternative and its plain fields stay. The removed children are collected first and
// destroyed after the visit, when no slot refers to them.
void drop_expression(Expression& expression) noexcept {
  std::vector<ExpressionNode*> stack;
  std::visit(
      [&](auto& payload) {
        if (!holds_fields(payload)) return;
        each_field(payload.fields(), [&](auto& field) {
          using Field = decltype(field);
          if constexpr (is_expr_v<Field>) {
            if (field) stack.push_back(field.release());
            // A required slot gets a Null expression instead of staying empty, so that it still
            // leads to a node; optional slots are simply reset.
            field = make_expression(expr::Null{}, Span{});
          } else if constexpr (is_optional_expr_v<Field>) {
            if (field && *field) stack.push_back(field->release());
            field.reset();
          } else if constexpr (is_arguments_v<Field>) {
            for (Argument& a : field)
              if (a.value) stack.push_back(a.value.release());
            // Swapping with an empty vector gives the memory back, which clear() would not do.
            std::vector<Argument>().swap(field);
          } else if constexpr (is_bracketed_v<Field>) {
            for (BracketedElement& el : field->elements)
              if (el.value) stack.push_back(el.value.release());
            std::vector<BracketedElement>().swap(field->elements);
          } else if constexpr (is_body_v<Field>) {
            if (field.get() != nullptr && field->result) {
              if (*field->result) stack.push_back(field->result->release());
              field->result.reset();
            }
          } else if constexpr (is_optional_body_v<Field>) {
            if (field && field->get() != nullptr && (*field)->result) {
              if (*(*field)->result) stack.push_back((*field)->result->release());
              (*field)->result.reset();
            }
          }
        });
      },
      expression.value);
  for (ExpressionNode* node : stack) destroy_tree(node);
}

namespace {

// Renumbers the records of one expression tree, its bodies' parameters and
// results included (see `shift_expression_records`).
class RecordShift {
 public:
  RecordShift(std::uint32_t from, std::int64_t delta) : from_(from), delta_(delta) {}

  // Works through two lists of pending pointers, taking bodies before expressions, and stops at
  // the first refusal. A false result does not undo the names already renumbered.
  bool run(ExpressionNode& root) {
    expressions_.push_back(&root);
    while (shifted_ && (!expressions_.empty() || !bodies_.empty())) {
      if (!bodies_.empty()) {
        BodyExpressionDecl* body = bodies_.back();
        bodies_.pop_back();
        in_body(*body);
        continue;
      }
      ExpressionNode* node = expressions_.back();
      expressions_.pop_back();
      in_node(*node);
    }
    return shifted_;
  }

 private:
  void name(QualifiedNameRef& name) {
    // Calculated in 64 bits so that a result below zero or above the 32-bit range is seen instead
    // of wrapping. With from 100 and delta -40, record 130 becomes 90 and record 99 is refused for
    // lying below from; with delta -101, record 100 would become -1 and is refused too.
    const std::int64_t moved = std::int64_t{name.record} + delta_;
    if (name.record < from_ || moved < 0 || moved > std::int64_t{UINT32_MAX}) {
      shifted_ = false;
      return;
    }
    name.record = static_cast<std::uint32_t>(moved);
  }
  void names(std::vector<QualifiedNameRef>& list) {
    for (QualifiedNameRef& entry : list) name(entry);
  }
  void identification(Identification& identification) {
    if (identification.qualified_name) name(*identification.qualified_name);
  }
  void expression(std::optional<ExprBox>& box) {
    // Only queues the expression; its names are renumbered when run takes it from the list.
    if (box && *box) expressions_.push_back(box->get());
  }
  void relationship(std::optional<FeatureRelationship>& relationship) {
    if (relationship) names(relationship->targets);
  }

  void in_node(ExpressionNode& node) {
    std::visit(
        [&](auto& payload) {
          if (!holds_fields(payload)) return;
          each_field(payload.fields(), [&](auto& field) {
            using Field = std::remove_cvref_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, QualifiedNameRef>) {
              name(field);
            } else if constexpr (std::is_same_v<Field, std::optional<QualifiedNameRef>>) {
              if (field) name(*field);
            } else if constexpr (is_arguments_v<Field>) {
              for (Argument& argument : field) {
                // The argument's value is not handled here; it is queued as a child slot further
                // down.
                if (argument.name) name(*argument.name);
              }
            } else if constexpr (is_body_v<Field>) {
              if (field.get() != nullptr) bodies_.push_back(field.get());
            } else if constexpr (is_optional_body_v<Field>) {
              if (field && field->get() != nullptr) bodies_.push_back(field->get());
            }
          });
        },
        node.payload.value);
    // Body results must be left out of this walk. in_body queues them itself, and a result queued
    // twice would have its records shifted twice.
    for_each_child_slot(node.payload, false, [&](ExprBox& slot) {
      if (slot) expressions_.push_back(slot.get());
    });
  }

  // A body's documentation, parameters and result. Its members are
  // declarations of every kind, whose records this does not reach: a body
  // with members is refused.
  void in_body(BodyExpressionDecl& body) {
    if (!body.members.empty()) {
      shifted_ = false;
      return;
    }
    if (body.documentation && body.documentation->payload.identification) {
      identification(*body.documentation->payload.identification);
    }
    for (Node<BodyParameterDecl>& parameter : body.parameters) {
      FeatureSpecialization& declaration = parameter.payload.declaration.payload;
      identification(declaration.identification);
      if (declaration.typing) names(declaration.typing->payload.types);
      if (declaration.multiplicity) {
        expression(declaration.multiplicity->payload.lower);
        // The upper bound is a plain box and is tested directly, while the optional lower bound
        // goes through the helper.
        if (declaration.multiplicity->payload.upper) {
          expressions_.push_back(declaration.multiplicity->payload.upper.get());
        }
      }
      // A subsetting carries a value expression beside its targets, so it cannot share the helper
      // used for the four relationships below.
      if (declaration.subsets) {
        names(declaration.subsets->relationship.targets);
        expression(declaration.subsets->value);
      }
      relationship(declaration.redefines);
      relationship(declaration.references);
      relationship(declaration.crosses);
      relationship(declaration.intersects);
      if (parameter.payload.documentation) {
        auto& documentation = (*parameter.payload.documentation)->payload;
        if (documentation.identification) identification(*documentation.identification);
      }
    }
    expression(body.result);
  }

  std::uint32_t from_;
  std::int64_t delta_;
  // Once false it is not set back, and it ends the loop in run.
  bool shifted_ = true;
  // Non-owning pointers into the tree. They stay valid because the walk changes record numbers
  // only and neither moves nor frees a node.
  std::vector<ExpressionNode*> expressions_;
  std::vector<BodyExpressionDecl*> bodies_;
};

}  // namespace

bool shift_expression_records(ExpressionNode& root, std::uint32_t from, std::int64_t delta) {
  return RecordShift(from, delta).run(root);
}

// ---- bodies ----

BodyBox::BodyBox() : ptr_(new BodyExpressionDecl()) {}
BodyBox::BodyBox(BodyExpressionDecl body) : ptr_(new BodyExpressionDecl(std::move(body))) {}
// Copying an emptied box gives another null box; otherwise the body is duplicated, so two boxes
// never share one.
BodyBox::BodyBox(const BodyBox& other) : ptr_(other.ptr_ != nullptr ? new BodyExpressionDecl(*other.ptr_) : nullptr) {}
BodyBox& BodyBox::operator=(const BodyBox& other) {
  if (this != &other) {
    // Copying first leaves this box unchanged if the copy throws.
    BodyBox copy(other);
    *this = std::move(copy);
  }
  return *this;
}
BodyBox& BodyBox::operator=(BodyBox&& other) noexcept {
  if (this != &other) {
    delete ptr_;
    ptr_ = other.ptr_;
    other.ptr_ = nullptr;
  }
  return *this;
}
BodyBox::~BodyBox() { delete ptr_; }

bool operator==(const BodyBox& a, const BodyBox& b) {
  if (a.ptr_ == nullptr || b.ptr_ == nullptr) return a.ptr_ == b.ptr_;
  return *a.ptr_ == *b.ptr_;
}

// ---- names and texts ----

namespace {

// The position in this table is the numeric value of the ArrowFunctionCode, and the functions
// below convert in both directions by a cast. Names have to stay in the order of the enumeration,
// and a new one needs its place in both.
constexpr std::array<std::string_view, 19> arrow_function_names = {
    "collect",  "select",      "selectOne",     "size",   "isEmpty", "notEmpty", "includes",
    "including", "excludes",   "excluding",     "excludingAt", "excludingOnce", "equals", "forAll",
    "exists",   "sum",         "sort",          "filter", "reduce"};

}  // namespace

ArrowFunction classify_arrow_function(std::string_view name, const Span& span) noexcept {
  // Names whose length occurs nowhere in the table skip the search. A new name with another
  // length, 5 or 10 for instance, also needs its case here, or it will be classified as Other.
  switch (name.size()) {
    case 3: case 4: case 6: case 7: case 8: case 9: case 11: case 13:
      for (std::size_t i = 0; i < arrow_function_names.size(); ++i) {
        // A known function can be named again from its code, so its span is left empty: "select"
        // has 6 letters, matches at index 1 and returns code 1. An unknown one keeps the span, as
        // the code Other does not tell which name was written.
        if (arrow_function_names[i] == name) return ArrowFunction{static_cast<ArrowFunctionCode>(i), Span{}};
      }
      break;
    default:
      break;
  }
  return ArrowFunction{ArrowFunctionCode::Other, span};
}

std::string_view arrow_function_name(ArrowFunctionCode code) noexcept {
  const auto i = static_cast<std::size_t>(code);
  // A code beyond the table gives an empty view rather than an out-of-range read.
  return i < arrow_function_names.size() ? arrow_function_names[i] : std::string_view{};
}

std::string_view binary_operator_text(BinaryOperator op) noexcept {
  // Indexed by the numeric value of the operator, so the texts must follow the order of the
  // BinaryOperator enumeration. The views refer to string literals and stay valid for the whole
  // run.
  static constexpr std::array<std::string_view, 23> texts = {
      "==", "!=", "===", "!==", "<", "<=", ">", ">=", "+", "-", "*", "/", "%", "**", "^",
      "and", "or", "xor", "implies", "..", "|", "&", "??"};
  const auto i = static_cast<std::size_t>(op);
  return i < texts.size() ? texts[i] : std::string_view{};
}

std::string_view unary_operator_text(UnaryOperator op) noexcept {
  // Without a default case, compilers can warn when a new enumerator has no text. The return after
  // the switch covers values outside the enumeration.
  switch (op) {
    case UnaryOperator::Plus: return "+";
    case UnaryOperator::Minus: return "-";
    case UnaryOperator::Not: return "not";
    case UnaryOperator::Tilde: return "~";
  }
  return {};
}

std::string_view classification_operator_text(ClassificationOperator op) noexcept {
  switch (op) {
    case ClassificationOperator::IsType: return "istype";
    case ClassificationOperator::HasType: return "hastype";
    case ClassificationOperator::As: return "as";
    case ClassificationOperator::MetaIsType: return "@@";
  }
  return {};
}


// ---- handing subtrees over ----

namespace {

// Whether the node's own fields hold a body expression.
bool holds_body(const Expression& e) noexcept {
  bool found = false;
  std::visit(
      [&](const auto& payload) {
        if (!holds_fields(payload)) return;
        each_field(payload.fields(), [&](const auto& field) {
          using Field = decltype(field);
          if constexpr (is_body_v<Field>) {
            // The field counts by its kind alone, without looking whether the box is empty.
            // Children are not searched; the caller walks them.
            found = true;
          } else if constexpr (is_optional_body_v<Field>) {
            if (field) found = true;
          }
        });
      },
      e.value);
  return found;
}

}  // namespace

// Gives each target the tree of its source, moving children where possible. A source is copied if
// it was listed before, lies below another source or has a body in its tree; otherwise its
// children are moved out, leaving the source with its own fields and null slots.
void hand_over_trees(std::span<const TreeHandover> handovers) {
  const std::size_t count = handovers.size();
  // The first entry of every source; a repeated source is copied.
  std::unordered_map<const ExpressionNode*, std::size_t> entry_of;
  entry_of.reserve(count);
  std::vector<std::uint8_t> copy(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    // emplace fails when the source is already registered, so the first entry keeps the index and
    // the later one is marked for copying.
    if (!entry_of.emplace(handovers[i].source, i).second) copy[i] = 1;
  }
  // One walk per outermost source. A source met below another is copied; a
  // source walked earlier is not walked again (what it holds is known).
  std::vector<std::uint8_t> walked(count, 0);
  std::vector<std::uint8_t> has_body(count, 0);
  std::vector<const ExpressionNode*> stack;
  for (std::size_t i = 0; i < count; ++i) {
    if (copy[i] != 0) continue;
    bool body = false;
    stack.assign(1, handovers[i].source);
    while (!stack.empty()) {
      const ExpressionNode* node = stack.back();
      stack.pop_back();
      if (node != handovers[i].source) {
        const auto found = entry_of.find(node);
        if (found != entry_of.end()) {
          const std::size_t j = found->second;
          copy[j] = 1;
          // With sources b and then a + b, b is walked first. The walk of a + b then meets b,
          // marks it for copying, takes over whether b holds a body and does not descend into it
          // again.
          if (walked[j] != 0) {
            body = body || has_body[j] != 0;
            continue;
          }
        }
      }
      // The walk does not enter bodies, so it would not notice another source inside one. Marking
      // the whole tree for copying leaves such a source where it is.
      if (holds_body(node->payload)) body = true;
      for_each_child_slot(node->payload, [&](const ExprBox& child) {
        if (child) stack.push_back(child.get());
      });
    }
    walked[i] = 1;
    has_body[i] = body ? 1 : 0;
    // Set after the walk, so that has_body still tells an enclosing source about this tree.
    if (body) copy[i] = 1;
  }
  // Copies first: a copied source may lie below one that is taken.
  for (std::size_t i = 0; i < count; ++i) {
    if (copy[i] != 0) *handovers[i].target = ExpressionNode(*handovers[i].source);
  }
  std::vector<ExprBox*> slots;
  for (std::size_t i = 0; i < count; ++i) {
    if (copy[i] != 0) continue;
    ExpressionNode& source = *handovers[i].source;
    ExpressionNode& target = *handovers[i].target;
    // The target gets the source's own fields and a null slot for each of its child slots, ready
    // for the moves below.
    target = ExpressionNode{shallow_copy(source.payload), source.span};
    slots.clear();
    for_each_child_slot(target.payload, false, [&](ExprBox& slot) { slots.push_back(&slot); });
    std::size_t k = 0;
    // Both walks yield slots in the same order, so the counter alone matches them. Null children
    // are moved too, which keeps the positions aligned without a test.
    for_each_child_slot(source.payload, false, [&](ExprBox& child) { *slots[k++] = std::move(child); });
  }
}

}  // namespace velmar::sysml_parser
