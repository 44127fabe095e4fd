#pragma once

// The expression tree. One `Expression` is one of 26 kinds whose codes are
// fixed (readers switch on them). No text is copied into the tree: names are
// indexes of qualified-name records, strings and reals are spans of the
// source, integers and booleans hold their values.
//
// Children are owned through `ExprBox`. An operator chain nests one node per
// operator, so a tree can be as deep as its source is long: destruction, deep
// copy and equality of expression trees use an explicit work stack and never
// recurse over the depth of the tree.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

struct Expression;
using ExpressionNode = Node<Expression>;

/// Owning pointer to an expression node with value semantics: copying copies
/// the tree, comparing compares the trees (spans included). Never null except
/// after being moved from or default-constructed. Destruction, copy and
/// comparison are iterative, whatever the depth of the tree.
class ExprBox {
 public:
  ExprBox() noexcept = default;
  /// Boxes a node (a factory rather than a constructor, so that the node
  /// type may be incomplete where `ExprBox` is used).
  [[nodiscard]] static ExprBox from_node(ExpressionNode&& node);
  ExprBox(const ExprBox& other);
  ExprBox(ExprBox&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  ExprBox& operator=(const ExprBox& other);
  ExprBox& operator=(ExprBox&& other) noexcept;
  ~ExprBox();

  [[nodiscard]] ExpressionNode& operator*() noexcept { return *ptr_; }
  [[nodiscard]] const ExpressionNode& operator*() const noexcept { return *ptr_; }
  [[nodiscard]] ExpressionNode* operator->() noexcept { return ptr_; }
  [[nodiscard]] const ExpressionNode* operator->() const noexcept { return ptr_; }
  [[nodiscard]] ExpressionNode* get() noexcept { return ptr_; }
  [[nodiscard]] const ExpressionNode* get() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  /// Gives up ownership (the caller must destroy the node through an
  /// `ExprBox` again).
  [[nodiscard]] ExpressionNode* release() noexcept {
    ExpressionNode* p = ptr_;
    ptr_ = nullptr;
    return p;
  }
  /// Takes ownership of a node made by `release`.
  static ExprBox adopt(ExpressionNode* node) noexcept {
    ExprBox box;
    box.ptr_ = node;
    return box;
  }

  friend bool operator==(const ExprBox& a, const ExprBox& b);

 private:
  ExpressionNode* ptr_ = nullptr;
};

struct BodyExpressionDecl;

/// Owning pointer to a body expression (defined with the body grammar); value
/// semantics like `Box`. Never null except after being moved from.
class BodyBox {
 public:
  BodyBox();
  explicit BodyBox(BodyExpressionDecl body);
  BodyBox(const BodyBox& other);
  BodyBox(BodyBox&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  BodyBox& operator=(const BodyBox& other);
  BodyBox& operator=(BodyBox&& other) noexcept;
  ~BodyBox();

  [[nodiscard]] BodyExpressionDecl& operator*() noexcept { return *ptr_; }
  [[nodiscard]] const BodyExpressionDecl& operator*() const noexcept { return *ptr_; }
  [[nodiscard]] BodyExpressionDecl* operator->() noexcept { return ptr_; }
  [[nodiscard]] const BodyExpressionDecl* operator->() const noexcept { return ptr_; }
  [[nodiscard]] BodyExpressionDecl* get() noexcept { return ptr_; }
  [[nodiscard]] const BodyExpressionDecl* get() const noexcept { return ptr_; }

  friend bool operator==(const BodyBox& a, const BodyBox& b);

 private:
  BodyExpressionDecl* ptr_ = nullptr;
};

/// Binary operators with their fixed codes.
enum class BinaryOperator : std::uint8_t {
  Equal = 0,           // "=="
  NotEqual = 1,        // "!="
  TripleEqual = 2,     // "==="
  NotTripleEqual = 3,  // "!=="
  Less = 4,            // "<"
  LessEqual = 5,       // "<="
  Greater = 6,         // ">"
  GreaterEqual = 7,    // ">="
  Add = 8,             // "+"
  Subtract = 9,        // "-"
  Multiply = 10,       // "*"
  Divide = 11,         // "/"
  Modulo = 12,         // "%"
  StarStar = 13,       // "**"
  Caret = 14,          // "^"
  And = 15,            // "and", "&&"
  Or = 16,             // "or", "||"
  Xor = 17,            // "xor"
  Implies = 18,        // "implies"
  Range = 19,          // ".."
  VerticalBar = 20,    // "|"
  Ampersand = 21,      // "&"
  DoubleQuestion = 22, // "??"
};

/// Unary (prefix) operators with their fixed codes.
enum class UnaryOperator : std::uint8_t { Plus = 0, Minus = 1, Not = 2, Tilde = 3 };

/// Classification operators with their fixed codes. "@" in operator position
/// is read as `IsType`.
enum class ClassificationOperator : std::uint8_t { IsType = 0, HasType = 1, As = 2, MetaIsType = 3 };

/// The collection operation named after "->" (codes 0 to 19).
enum class ArrowFunctionCode : std::uint8_t {
  Collect = 0,
  Select = 1,
  SelectOne = 2,
  Size = 3,
  IsEmpty = 4,
  NotEmpty = 5,
  Includes = 6,
  Including = 7,
  Excludes = 8,
  Excluding = 9,
  ExcludingAt = 10,
  ExcludingOnce = 11,
  Equals = 12,
  ForAll = 13,
  Exists = 14,
  Sum = 15,
  Sort = 16,
  Filter = 17,
  Reduce = 18,
  Other = 19,
};

/// A collection operation: its code and, for `Other` only, the span of the
/// name as written (the empty span otherwise).
struct ArrowFunction {
  ArrowFunctionCode code = ArrowFunctionCode::Other;
  Span span;

  friend constexpr bool operator==(const ArrowFunction&, const ArrowFunction&) = default;
};
using CollectionOperation = ArrowFunction;

/// The operation named `name` (exact, case-sensitive); `Other` with `span`
/// for any other name.
[[nodiscard]] ArrowFunction classify_arrow_function(std::string_view name, const Span& span) noexcept;
[[nodiscard]] inline CollectionOperation collection_operation_from_name(std::string_view name,
                                                                        const Span& span) noexcept {
  return classify_arrow_function(name, span);
}
/// The name of a known operation; empty for `Other`.
[[nodiscard]] std::string_view arrow_function_name(ArrowFunctionCode code) noexcept;

/// The text of an operator as the tree prints it ("and" and "or" for the
/// codes that two spellings share).
[[nodiscard]] std::string_view binary_operator_text(BinaryOperator op) noexcept;
[[nodiscard]] std::string_view unary_operator_text(UnaryOperator op) noexcept;
[[nodiscard]] std::string_view classification_operator_text(ClassificationOperator op) noexcept;

/// One argument of an invocation, instantiation or arrow invocation; `name`
/// is present for a named argument (name "=" value).
struct Argument {
  std::optional<QualifiedNameRef> name;
  ExprBox value;

  friend bool operator==(const Argument&, const Argument&) = default;
};

/// One element of a bracketed list with the span of the "," before it
/// (absent for the first).
struct BracketedElement {
  std::optional<Span> separator;
  ExprBox value;

  friend bool operator==(const BracketedElement&, const BracketedElement&) = default;
};

/// The elements of "(...)", "#(...)" or "[...]"; `span` runs from the opening
/// bracket through the closing one.
struct BracketedArguments {
  std::vector<BracketedElement> elements;
  std::optional<Span> trailing_comma;
  Span span;

  friend bool operator==(const BracketedArguments&, const BracketedArguments&) = default;
};

// Field lists used by the iterative tree operations (copy, comparison,
// teardown); every payload lists all its fields.
#define VELMAR_EXPRESSION_FIELDS(...)                                  \
  auto fields() noexcept { return std::tie(__VA_ARGS__); }             \
  auto fields() const noexcept { return std::tie(__VA_ARGS__); }

namespace expr {

struct IntegerLiteral {
  std::int64_t value = 0;
  VELMAR_EXPRESSION_FIELDS(value)
  friend bool operator==(const IntegerLiteral&, const IntegerLiteral&) = default;
};
/// The value is not computed while parsing; `text_span` is the literal.
struct RealLiteral {
  Span text_span;
  VELMAR_EXPRESSION_FIELDS(text_span)
  friend bool operator==(const RealLiteral&, const RealLiteral&) = default;
};
/// The text, quotes included, is the node's span.
struct StringLiteral {
  auto fields() const noexcept { return std::tie(); }
  auto fields() noexcept { return std::tie(); }
  friend bool operator==(const StringLiteral&, const StringLiteral&) = default;
};
struct BooleanLiteral {
  bool value = false;
  VELMAR_EXPRESSION_FIELDS(value)
  friend bool operator==(const BooleanLiteral&, const BooleanLiteral&) = default;
};
/// "*".
struct InfinityLiteral {
  auto fields() const noexcept { return std::tie(); }
  auto fields() noexcept { return std::tie(); }
  friend bool operator==(const InfinityLiteral&, const InfinityLiteral&) = default;
};
struct NameReference {
  QualifiedNameRef name;
  VELMAR_EXPRESSION_FIELDS(name)
  friend bool operator==(const NameReference&, const NameReference&) = default;
};
/// target "::" member (separator 0); target "." member or target "->" member
/// (separator 1).
struct MemberAccess {
  std::uint8_t separator = 1;
  QualifiedNameRef member;
  ExprBox target;
  VELMAR_EXPRESSION_FIELDS(separator, member, target)
  friend bool operator==(const MemberAccess&, const MemberAccess&) = default;
};
/// target "#" "(" elements ")".
struct IndexAccess {
  ExprBox target;
  Box<BracketedArguments> arguments;
  VELMAR_EXPRESSION_FIELDS(target, arguments)
  friend bool operator==(const IndexAccess&, const IndexAccess&) = default;
};
/// target "[" elements "]" (quantities with units are written this way).
struct BracketAccess {
  ExprBox target;
  Box<BracketedArguments> arguments;
  VELMAR_EXPRESSION_FIELDS(target, arguments)
  friend bool operator==(const BracketAccess&, const BracketAccess&) = default;
};
struct Binary {
  BinaryOperator op = BinaryOperator::Add;
  ExprBox left;
  ExprBox right;
  VELMAR_EXPRESSION_FIELDS(op, left, right)
  friend bool operator==(const Binary&, const Binary&) = default;
};
struct Unary {
  UnaryOperator op = UnaryOperator::Plus;
  ExprBox operand;
  VELMAR_EXPRESSION_FIELDS(op, operand)
  friend bool operator==(const Unary&, const Unary&) = default;
};
/// callee "(" arguments ")".
struct Invocation {
  ExprBox callee;
  std::vector<Argument> arguments;
  VELMAR_EXPRESSION_FIELDS(callee, arguments)
  friend bool operator==(const Invocation&, const Invocation&) = default;
};
/// "@" qualified name as a primary.
struct AtTypeReference {
  QualifiedNameRef type_name;
  VELMAR_EXPRESSION_FIELDS(type_name)
  friend bool operator==(const AtTypeReference&, const AtTypeReference&) = default;
};
/// target "meta" qualified name.
struct MetaCast {
  ExprBox target;
  QualifiedNameRef type_name;
  VELMAR_EXPRESSION_FIELDS(target, type_name)
  friend bool operator==(const MetaCast&, const MetaCast&) = default;
};
/// [operand] "istype" | "hastype" | "as" qualified name; no operand when the
/// keyword begins the primary.
struct Classification {
  ClassificationOperator op = ClassificationOperator::IsType;
  QualifiedNameRef type_name;
  std::optional<ExprBox> operand;
  VELMAR_EXPRESSION_FIELDS(op, type_name, operand)
  friend bool operator==(const Classification&, const Classification&) = default;
};
/// target ".?" qualified name.
struct DotQuestionAccess {
  QualifiedNameRef member;
  ExprBox target;
  VELMAR_EXPRESSION_FIELDS(member, target)
  friend bool operator==(const DotQuestionAccess&, const DotQuestionAccess&) = default;
};
/// target ".**" qualified name.
struct DotStarStarAccess {
  QualifiedNameRef member;
  ExprBox target;
  VELMAR_EXPRESSION_FIELDS(member, target)
  friend bool operator==(const DotStarStarAccess&, const DotStarStarAccess&) = default;
};
/// "null" or "()".
struct Null {
  auto fields() const noexcept { return std::tie(); }
  auto fields() noexcept { return std::tie(); }
  friend bool operator==(const Null&, const Null&) = default;
};
/// "(" element {"," element} [","] ")"; one parenthesised expression is a
/// sequence of one element.
struct Sequence {
  Box<BracketedArguments> arguments;
  VELMAR_EXPRESSION_FIELDS(arguments)
  friend bool operator==(const Sequence&, const Sequence&) = default;
};
/// "new" qualified name ["(" arguments ")"].
struct Instantiation {
  QualifiedNameRef type_name;
  std::vector<Argument> arguments;
  VELMAR_EXPRESSION_FIELDS(type_name, arguments)
  friend bool operator==(const Instantiation&, const Instantiation&) = default;
};
/// A qualified name written with "." separators (built only by
/// `parse_qualified_name_node`).
struct FeatureChainReference {
  QualifiedNameRef name;
  VELMAR_EXPRESSION_FIELDS(name)
  friend bool operator==(const FeatureChainReference&, const FeatureChainReference&) = default;
};
/// target "->" function ("(" arguments ")" | body | function reference);
/// target ".{" body (`Collect`); target ".?{" body (`Select`). The dot forms
/// have `dot_form` set, a body and no arguments.
struct ArrowInvocation {
  bool dot_form = false;
  std::optional<BodyBox> body;
  ExprBox target;
  std::vector<Argument> arguments;
  ArrowFunction function;
  VELMAR_EXPRESSION_FIELDS(dot_form, body, target, arguments, function)
  friend bool operator==(const ArrowInvocation&, const ArrowInvocation&) = default;
};

/// How an `ArrowInvocation` is held in a node: out of line. It is three
/// times the size of any other payload, and every node is as large as its
/// largest payload, while arrow invocations are few. Readers reach it
/// through `Expression::as<ArrowInvocation>()`; the iterative tree
/// operations through `fields()`, which forwards to the held payload. Never
/// null except after being moved from.
class ArrowInvocationBox : public Box<ArrowInvocation> {
 public:
  using Box<ArrowInvocation>::Box;
  ArrowInvocationBox() = default;
  auto fields() noexcept { return get()->fields(); }
  auto fields() const noexcept { return get()->fields(); }
};
/// target "." "metadata".
struct MetadataAccess {
  ExprBox target;
  VELMAR_EXPRESSION_FIELDS(target)
  friend bool operator==(const MetadataAccess&, const MetadataAccess&) = default;
};
/// "if" condition "?" then "else" otherwise.
struct Conditional {
  ExprBox condition;
  ExprBox then_value;
  ExprBox else_value;
  VELMAR_EXPRESSION_FIELDS(condition, then_value, else_value)
  friend bool operator==(const Conditional&, const Conditional&) = default;
};
/// "all" qualified name.
struct Extent {
  QualifiedNameRef type_name;
  VELMAR_EXPRESSION_FIELDS(type_name)
  friend bool operator==(const Extent&, const Extent&) = default;
};
/// A braced body used as a value.
struct Body {
  BodyBox body;
  VELMAR_EXPRESSION_FIELDS(body)
  friend bool operator==(const Body&, const Body&) = default;
};

}  // namespace expr

#undef VELMAR_EXPRESSION_FIELDS

/// The kind of an expression; the code is the index in `Expression::value`.
enum class ExpressionKind : std::uint8_t {
  IntegerLiteral = 0,
  RealLiteral = 1,
  StringLiteral = 2,
  BooleanLiteral = 3,
  InfinityLiteral = 4,
  NameReference = 5,
  MemberAccess = 6,
  IndexAccess = 7,
  BracketAccess = 8,
  Binary = 9,
  Unary = 10,
  Invocation = 11,
  AtTypeReference = 12,
  MetaCast = 13,
  Classification = 14,
  DotQuestionAccess = 15,
  DotStarStarAccess = 16,
  Null = 17,
  Sequence = 18,
  Instantiation = 19,
  FeatureChainReference = 20,
  ArrowInvocation = 21,
  MetadataAccess = 22,
  Conditional = 23,
  Extent = 24,
  Body = 25,
};

/// One expression node's payload (kept in a `Node` with its span).
struct Expression {
  using Value = std::variant<expr::IntegerLiteral, expr::RealLiteral, expr::StringLiteral, expr::BooleanLiteral,
                             expr::InfinityLiteral, expr::NameReference, expr::MemberAccess, expr::IndexAccess,
                             expr::BracketAccess, expr::Binary, expr::Unary, expr::Invocation, expr::AtTypeReference,
                             expr::MetaCast, expr::Classification, expr::DotQuestionAccess, expr::DotStarStarAccess,
                             expr::Null, expr::Sequence, expr::Instantiation, expr::FeatureChainReference,
                             expr::ArrowInvocationBox, expr::MetadataAccess, expr::Conditional, expr::Extent, expr::Body>;
  Value value;

  [[nodiscard]] ExpressionKind kind() const noexcept { return static_cast<ExpressionKind>(value.index()); }
  template <class T>
  [[nodiscard]] const T* as() const noexcept {
    if constexpr (std::is_same_v<T, expr::ArrowInvocation>) {
      const auto* held = std::get_if<expr::ArrowInvocationBox>(&value);
      return held != nullptr ? held->get() : nullptr;
    } else {
      return std::get_if<T>(&value);
    }
  }
  template <class T>
  [[nodiscard]] T* as() noexcept {
    if constexpr (std::is_same_v<T, expr::ArrowInvocation>) {
      auto* held = std::get_if<expr::ArrowInvocationBox>(&value);
      return held != nullptr ? held->get() : nullptr;
    } else {
      return std::get_if<T>(&value);
    }
  }

  /// Trees are equal when kinds, fields and spans are equal (iterative).
  friend bool operator==(const Expression& a, const Expression& b);
};

/// Makes a boxed node.
template <class Payload>
[[nodiscard]] ExprBox make_expression(Payload payload, const Span& span) {
  return ExprBox::adopt(new ExpressionNode{Expression{Expression::Value(std::move(payload))}, span});
}

/// Dismantles everything below `expression` without recursion: afterwards
/// every operand is a null literal with the empty span, an optional operand
/// and a body's result are absent, and argument and element lists are empty.
void drop_expression(Expression& expression) noexcept;

/// The "=", ":=" or "default" value clause of a declaration. A braced body
/// is held as the `Body` kind.
struct FeatureValue {
  bool is_default = false;
  bool is_initial = false;
  bool has_operator = false;
  ExprBox value;

  friend bool operator==(const FeatureValue&, const FeatureValue&) = default;
};

}  // namespace velmar::sysml_parser
