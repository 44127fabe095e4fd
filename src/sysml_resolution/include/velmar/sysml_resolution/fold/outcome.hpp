#pragma once

// Values of folded expressions. An `EvaluationOutcome` is a value (Boolean,
// Integer, Real, String, or a quantity: a value with a unit) or one of the
// failure markers that evaluation propagates instead of a value. An
// `EvaluatedValue` is the plain value that the model keeps once the unit
// references are dropped.
//
// A quantity whose magnitude is itself a quantity nests; both types keep the
// units of a nest as one list (innermost first, so that taking the outermost
// off is one step) over one scalar, so copying, comparing and destroying
// never recurse however deep a nest is written.
//
// The operator kernels apply one operator to outcomes taken by value. Each
// two-operand kernel first returns the strongest failure among its operands,
// in the order `Cyclic`, `UnresolvedOperand`, `NonConstant`,
// `DivisionByZero`, `TypeMismatch`, `UnsupportedUnitOperation`. Integer
// arithmetic is checked: overflow gives `NonConstant`, never undefined
// behaviour.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmar::sysml_resolution::evaluate {

using ElementIdx = std::uint32_t;

/// The variant of an outcome; codes 0 to 4 are values, 5 to 11 failures.
enum class OutcomeCode : std::uint8_t {
  Boolean = 0,
  Integer = 1,
  Real = 2,
  String = 3,
  Quantity = 4,
  UnsupportedUnitOperation = 5,
  NotRun = 6,
  UnresolvedOperand = 7,
  NonConstant = 8,
  Cyclic = 9,
  DivisionByZero = 10,
  TypeMismatch = 11,
};

/// What the unit of a quantity denotes: where it stands in the source (not
/// resolved yet), the unit element it resolved to, or nothing usable.
struct UnitReference {
  enum class Form : std::uint8_t { Span = 0, Element = 1, None = 2 };
  Form form = Form::None;
  std::uint64_t start = 0;   ///< Span
  std::uint64_t length = 0;  ///< Span
  ElementIdx element = 0;    ///< Element

  [[nodiscard]] static constexpr UnitReference span(std::uint64_t start, std::uint64_t length) noexcept {
    return {Form::Span, start, length, 0};
  }
  [[nodiscard]] static constexpr UnitReference of_element(ElementIdx element) noexcept {
    return {Form::Element, 0, 0, element};
  }
  [[nodiscard]] static constexpr UnitReference none() noexcept { return {}; }
  /// Equal variants with equal payloads.
  friend constexpr bool operator==(const UnitReference& a, const UnitReference& b) noexcept {
    if (a.form != b.form) return false;
    if (a.form == Form::Span) return a.start == b.start && a.length == b.length;
    if (a.form == Form::Element) return a.element == b.element;
    return true;
  }
};

/// One unit of a quantity: its text as written and its reference.
struct UnitLayer {
  std::string text;
  UnitReference reference;
  friend bool operator==(const UnitLayer&, const UnitLayer&) = default;
};

/// A folded (sub)expression.
class EvaluationOutcome {
 public:
  EvaluationOutcome() = default;
  [[nodiscard]] static EvaluationOutcome boolean(bool value);
  [[nodiscard]] static EvaluationOutcome integer(std::int64_t value);
  [[nodiscard]] static EvaluationOutcome real(double value);
  [[nodiscard]] static EvaluationOutcome string(std::string value);
  /// A failure marker (codes 5 to 11; any other code gives `NonConstant`).
  [[nodiscard]] static EvaluationOutcome marker(OutcomeCode code);
  /// `magnitude` with `unit` put around it.
  [[nodiscard]] static EvaluationOutcome quantity(std::string unit, UnitReference reference,
                                                  EvaluationOutcome magnitude);

  [[nodiscard]] OutcomeCode code() const noexcept { return units_.empty() ? scalar_ : OutcomeCode::Quantity; }
  [[nodiscard]] bool is_value() const noexcept { return static_cast<std::uint8_t>(code()) <= 4; }
  [[nodiscard]] bool is_number() const noexcept {
    return code() == OutcomeCode::Integer || code() == OutcomeCode::Real;
  }
  [[nodiscard]] bool boolean_value() const noexcept { return boolean_; }
  [[nodiscard]] std::int64_t integer_value() const noexcept { return integer_; }
  [[nodiscard]] double real_value() const noexcept { return real_; }
  [[nodiscard]] const std::string& string_value() const noexcept { return text_; }
  /// The number as a 64-bit float (Integer converted).
  [[nodiscard]] double as_double() const noexcept;

  /// The units of a quantity, innermost first (the outermost last); empty for
  /// every other code.
  [[nodiscard]] const std::vector<UnitLayer>& units() const noexcept { return units_; }
  [[nodiscard]] std::vector<UnitLayer>& units() noexcept { return units_; }
  /// The outermost unit of a quantity (the outcome must be one).
  [[nodiscard]] const UnitLayer& unit() const noexcept { return units_.back(); }
  /// The magnitude of a quantity: this outcome without its outermost unit.
  [[nodiscard]] EvaluationOutcome magnitude() const&;
  [[nodiscard]] EvaluationOutcome magnitude() &&;
  /// The innermost scalar's code (a quantity's magnitude at the bottom).
  [[nodiscard]] OutcomeCode scalar_code() const noexcept { return scalar_; }

  /// Structural equality: same variant; Boolean and Integer by value, Real
  /// by floating-point equality (NaN differs from itself), String by bytes,
  /// Quantity by unit text, reference and magnitude; failures by variant.
  friend bool operator==(const EvaluationOutcome& a, const EvaluationOutcome& b) noexcept;

 private:
  OutcomeCode scalar_ = OutcomeCode::NonConstant;
  bool boolean_ = false;
  std::int64_t integer_ = 0;
  double real_ = 0;
  std::string text_;
  std::vector<UnitLayer> units_;
};

[[nodiscard]] inline bool outcome_equals(const EvaluationOutcome& a, const EvaluationOutcome& b) noexcept {
  return a == b;
}
[[nodiscard]] inline EvaluationOutcome clone_outcome(const EvaluationOutcome& outcome) { return outcome; }

// ---------------------------------------------------------------------------
// Kernels

/// Comparison codes 0 to 7 ("==" "!=" "===" "!==" "<" "<=" ">" ">=").
[[nodiscard]] EvaluationOutcome compare_outcomes(std::uint8_t code, EvaluationOutcome left, EvaluationOutcome right);
/// Arithmetic codes 8 to 14 ("+" "-" "*" "/" "%" and the two powers).
[[nodiscard]] EvaluationOutcome apply_arithmetic(std::uint8_t code, EvaluationOutcome left, EvaluationOutcome right);
/// Logical codes 15 to 21 ("and" "or" "xor" "implies" "??" "|" "&"); both
/// operands are always evaluated.
[[nodiscard]] EvaluationOutcome apply_logical(std::uint8_t code, EvaluationOutcome left, EvaluationOutcome right);
/// Unary codes 1 (negation) and 2 ("not").
[[nodiscard]] EvaluationOutcome apply_unary(std::uint8_t code, EvaluationOutcome operand);
/// The built-in numeric functions: 0 `sum`, 1 `max`, any other `min`.
[[nodiscard]] EvaluationOutcome fold_numeric_call(std::uint8_t function, std::vector<EvaluationOutcome> arguments);
/// A number with a unit put around it when the reference is an element;
/// `UnsupportedUnitOperation` for a number with another reference; any other
/// magnitude is returned unchanged (the unit dropped).
[[nodiscard]] EvaluationOutcome wrap_quantity(EvaluationOutcome magnitude, UnitLayer unit);

// ---------------------------------------------------------------------------
// Evaluated values

/// A plain value as the model keeps it: Boolean, Integer, Real, String, or
/// a quantity (a value with unit texts, innermost first).
struct EvaluatedValue {
  enum class Kind : std::uint8_t { Boolean = 0, Integer = 1, Real = 2, String = 3 };
  Kind kind = Kind::Boolean;  ///< of the innermost value
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;
  std::vector<std::string> units;

  [[nodiscard]] bool is_quantity() const noexcept { return !units.empty(); }
  friend bool operator==(const EvaluatedValue&, const EvaluatedValue&) = default;
};

/// The value of a value outcome (its unit references dropped); none for a
/// failure.
[[nodiscard]] std::optional<EvaluatedValue> literal_to_value(const EvaluationOutcome& outcome);
/// The outcome of a stored value; the outermost unit refers to `unit_element`
/// when given, every other unit to nothing.
[[nodiscard]] EvaluationOutcome evaluated_value_to_outcome(const EvaluatedValue& value,
                                                           std::optional<ElementIdx> unit_element);

}  // namespace velmar::sysml_resolution::evaluate
