/*
 * Holds the arithmetic of constant folding: builds outcomes (a scalar or a failure marker inside a
 * stack of units) and combines them by numeric operator code. Failures travel as ordinary
 * outcomes, so an operator looks first for the strongest failure among its operands and then at
 * their types. Quantities are handled by peeling units off the outside, working on the bare
 * numbers and wrapping the result again through `wrap_quantity`. The numeric calls sum, max and
 * min are reduced to the addition and comparison operators. At the end, outcomes are converted to
 * and from `EvaluatedValue`, which carries units as text alone.
 */
#include "velmar/sysml_resolution/fold/outcome.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace velmar::sysml_resolution::evaluate {
namespace outcome_impl {

// The strength of a failure in the precedence order; 0 for a value.
int failure_rank(OutcomeCode code) noexcept {
  // The numbers matter only relative to each other. A code without a case counts as no failure, so
  // a new failure code needs a rank here, or the operators would go on to treat it as a value.
  switch (code) {
    case OutcomeCode::Cyclic:
      return 6;
    case OutcomeCode::UnresolvedOperand:
      return 5;
    case OutcomeCode::NonConstant:
      return 4;
    case OutcomeCode::DivisionByZero:
      return 3;
    case OutcomeCode::TypeMismatch:
      return 2;
    case OutcomeCode::UnsupportedUnitOperation:
      return 1;
    default:
      return 0;
  }
}

// The strongest failure of two operands, if any.
std::optional<OutcomeCode> strongest_failure(const EvaluationOutcome& left, const EvaluationOutcome& right) {
  const int a = failure_rank(left.code());
  const int b = failure_rank(right.code());
  if (a == 0 && b == 0) return std::nullopt;
  // Ranks are distinct, so a tie means both sides carry the same code and operand order does not
  // affect the answer: DivisionByZero (3) with Cyclic (6) gives Cyclic either way round.
  return a >= b ? left.code() : right.code();
}

bool same_element_unit(const UnitLayer& a, const UnitLayer& b) noexcept {
  // Units match by resolved element, not by text. Two units that are spelled alike but have no
  // element do not match.
  return a.reference.form == UnitReference::Form::Element && b.reference.form == UnitReference::Form::Element &&
         a.reference.element == b.reference.element;
}

EvaluationOutcome marker(OutcomeCode code) { return EvaluationOutcome::marker(code); }

// Comparison codes 0 to 7 over two numbers of one type ("===" like "==",
// "!==" like "!="); any other code is not constant. With floats every
// comparison but "!=" is false when a NaN is involved.
template <class T>
EvaluationOutcome compare_ordered(std::uint8_t code, T x, T y) {
  switch (code) {
    case 0:
    case 2:
      return EvaluationOutcome::boolean(x == y);
    case 1:
    case 3:
      return EvaluationOutcome::boolean(x != y);
    case 4:
      return EvaluationOutcome::boolean(x < y);
    case 5:
      return EvaluationOutcome::boolean(x <= y);
    case 6:
      return EvaluationOutcome::boolean(x > y);
    case 7:
      return EvaluationOutcome::boolean(x >= y);
    default:
      return EvaluationOutcome::marker(OutcomeCode::NonConstant);
  }
}

// Compares two non-quantity outcomes (failures already ruled out).
EvaluationOutcome compare_scalars(std::uint8_t code, const EvaluationOutcome& left, const EvaluationOutcome& right) {
  const OutcomeCode a = left.code();
  const OutcomeCode b = right.code();
  // Booleans and strings have equality only.
  const auto equality = [&](bool equal) {
    if (code == 0 || code == 2) return EvaluationOutcome::boolean(equal);
    if (code == 1 || code == 3) return EvaluationOutcome::boolean(!equal);
    return marker(OutcomeCode::NonConstant);
  };
  // Pairs of one type are tried before the mixed case. Two integers must not reach the conversion
  // to double below: 9007199254740993 and 9007199254740992 round to the same double and would
  // compare equal.
  if (a == OutcomeCode::Boolean && b == OutcomeCode::Boolean) {
    return equality(left.boolean_value() == right.boolean_value());
  }
  if (a == OutcomeCode::Integer && b == OutcomeCode::Integer) {
    return compare_ordered(code, left.integer_value(), right.integer_value());
  }
  if (a == OutcomeCode::String && b == OutcomeCode::String) return equality(left.string_value() == right.string_value());
  // A string or Boolean against a number is not constant, even for "==" and "!="; it does not
  // count as unequal.
  if (!left.is_number() || !right.is_number()) return marker(OutcomeCode::NonConstant);
  return compare_ordered(code, left.as_double(), right.as_double());
}

// base ^ exponent over 64-bit integers, every step checked.
EvaluationOutcome integer_power(std::int64_t base, std::int64_t exponent) {
  // A negative exponent leaves the integers: 2 ^ -1 gives the Real 0.5.
  if (exponent < 0) {
    return EvaluationOutcome::real(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
  }
  // The cast keeps the value because negative exponents have already returned. Larger exponents
  // are refused whatever the base, even where the result would fit, as with base 1.
  if (static_cast<std::uint64_t>(exponent) > std::numeric_limits<std::uint32_t>::max()) {
    return marker(OutcomeCode::NonConstant);
  }
  // Square-and-multiply, one round per bit of the exponent. For 3 ^ 5 the result goes 1, 3, 3, 243
  // while the factor goes 3, 9, 81. An exponent of 0 skips the loop and gives 1.
  std::int64_t result = 1;
  std::int64_t factor = base;
  std::uint64_t remaining = static_cast<std::uint64_t>(exponent);
  while (remaining > 0) {
    if ((remaining & 1u) != 0 && __builtin_mul_overflow(result, factor, &result)) {
      return marker(OutcomeCode::NonConstant);
    }
    remaining >>= 1;
    // Squares only while bits remain. For 2 ^ 32 the factor ends at 4294967296, already the
    // answer; one more squaring would overflow and turn a result that fits into NonConstant.
    if (remaining > 0 && __builtin_mul_overflow(factor, factor, &factor)) return marker(OutcomeCode::NonConstant);
  }
  return EvaluationOutcome::integer(result);
}

// Arithmetic on two operands that are neither quantities nor failures.
EvaluationOutcome arithmetic_scalars(std::uint8_t code, const EvaluationOutcome& left,
                                     const EvaluationOutcome& right) {
  // Two integers stay integers, so 7 / 2 gives 3, while 7 / 2.0 takes the floating path below and
  // gives 3.5. Overflow gives NonConstant; there is no fallback to Real.
  if (left.code() == OutcomeCode::Integer && right.code() == OutcomeCode::Integer) {
    const std::int64_t x = left.integer_value();
    const std::int64_t y = right.integer_value();
    std::int64_t r = 0;
    switch (code) {
      case 8:
        return __builtin_add_overflow(x, y, &r) ? marker(OutcomeCode::NonConstant) : EvaluationOutcome::integer(r);
      case 9:
        return __builtin_sub_overflow(x, y, &r) ? marker(OutcomeCode::NonConstant) : EvaluationOutcome::integer(r);
      case 10:
        return __builtin_mul_overflow(x, y, &r) ? marker(OutcomeCode::NonConstant) : EvaluationOutcome::integer(r);
      case 11:
      case 12:
        if (y == 0) return marker(OutcomeCode::DivisionByZero);
        // The quotient would be 2^63, one more than the type holds, and C++ leaves both / and %
        // undefined for this pair, so the test has to come before line's division.
        if (x == std::numeric_limits<std::int64_t>::min() && y == -1) return marker(OutcomeCode::NonConstant);
        return EvaluationOutcome::integer(code == 11 ? x / y : x % y);
      case 13:
      case 14:
        return integer_power(x, y);
      default:
        return marker(OutcomeCode::NonConstant);
    }
  }
  // Strings end here, so "+" does not join them. Booleans have been turned into TypeMismatch by
  // `apply_arithmetic` before this point.
  if (!left.is_number() || !right.is_number()) return marker(OutcomeCode::NonConstant);
  const double x = left.as_double();
  const double y = right.as_double();
  switch (code) {
    case 8:
      return EvaluationOutcome::real(x + y);
    case 9:
      return EvaluationOutcome::real(x - y);
    case 10:
      return EvaluationOutcome::real(x * y);
    case 11:
      // Also true for -0.0. Without this test the division would yield an infinity or NaN as an
      // ordinary Real.
      if (y == 0.0) return marker(OutcomeCode::DivisionByZero);
      return EvaluationOutcome::real(x / y);
    case 12:
      if (y == 0.0) return marker(OutcomeCode::DivisionByZero);
      return EvaluationOutcome::real(std::fmod(x, y));
    case 13:
    case 14:
      return EvaluationOutcome::real(std::pow(x, y));
    default:
      return marker(OutcomeCode::NonConstant);
  }
}

// Applies the pending units, innermost first.
EvaluationOutcome unwind_units(EvaluationOutcome result, std::vector<UnitLayer>& pending) {
  // The unit pushed last was the innermost one peeled, so it is popped first. A failure passes
  // through `wrap_quantity` unchanged, which means a failed operation comes out without its units.
  while (!pending.empty()) {
    UnitLayer unit = std::move(pending.back());
    pending.pop_back();
    result = wrap_quantity(std::move(result), std::move(unit));
  }
  return result;
}

}  // namespace outcome_impl

// ---------------------------------------------------------------------------
// Outcomes

EvaluationOutcome EvaluationOutcome::boolean(bool value) {
  EvaluationOutcome o;
  o.scalar_ = OutcomeCode::Boolean;
  o.boolean_ = value;
  return o;
}
EvaluationOutcome EvaluationOutcome::integer(std::int64_t value) {
  EvaluationOutcome o;
  o.scalar_ = OutcomeCode::Integer;
  o.integer_ = value;
  return o;
}
EvaluationOutcome EvaluationOutcome::real(double value) {
  EvaluationOutcome o;
  o.scalar_ = OutcomeCode::Real;
  o.real_ = value;
  return o;
}
EvaluationOutcome EvaluationOutcome::string(std::string value) {
  EvaluationOutcome o;
  o.scalar_ = OutcomeCode::String;
  o.text_ = std::move(value);
  return o;
}
EvaluationOutcome EvaluationOutcome::marker(OutcomeCode code) {
  EvaluationOutcome o;
  // Codes outside 5 to 11 are replaced by NonConstant, so this factory cannot produce an outcome
  // that claims a code outside the marker range.
  o.scalar_ = static_cast<std::uint8_t>(code) >= 5 && static_cast<std::uint8_t>(code) <= 11 ? code
                                                                                            : OutcomeCode::NonConstant;
  return o;
}
EvaluationOutcome EvaluationOutcome::quantity(std::string unit, UnitReference reference,
                                              EvaluationOutcome magnitude) {
  // The scalar keeps its own code and the new unit goes on the end, so `units_` runs from
  // innermost to outermost. Nothing is checked here; `wrap_quantity` is the variant that tests the
  // magnitude and the unit.
  EvaluationOutcome o = std::move(magnitude);
  o.units_.push_back(UnitLayer{std::move(unit), reference});
  return o;
}

double EvaluationOutcome::as_double() const noexcept {
  // Anything but an Integer reads `real_`, whatever the scalar is, so the callers here test
  // `is_number()` first.
  return scalar_ == OutcomeCode::Integer ? static_cast<double>(integer_) : real_;
}

EvaluationOutcome EvaluationOutcome::magnitude() const& {
  EvaluationOutcome copy = *this;
  // The move selects the overload below; without it this function would call itself forever.
  return std::move(copy).magnitude();
}
EvaluationOutcome EvaluationOutcome::magnitude() && {
  // Removes the outermost unit only; an outcome without units comes back as it is.
  if (!units_.empty()) units_.pop_back();
  return std::move(*this);
}

bool operator==(const EvaluationOutcome& a, const EvaluationOutcome& b) noexcept {
  // After the units, only the field that the scalar code selects is compared; markers have none
  // and are equal by code. A Real NaN makes an outcome unequal even to its own copy.
  if (a.scalar_ != b.scalar_ || a.units_ != b.units_) return false;
  switch (a.scalar_) {
    case OutcomeCode::Boolean:
      return a.boolean_ == b.boolean_;
    case OutcomeCode::Integer:
      return a.integer_ == b.integer_;
    case OutcomeCode::Real:
      return a.real_ == b.real_;
    case OutcomeCode::String:
      return a.text_ == b.text_;
    default:
      return true;
  }
}

// ---------------------------------------------------------------------------
// Kernels

EvaluationOutcome compare_outcomes(std::uint8_t code, EvaluationOutcome left, EvaluationOutcome right) {
  namespace impl = outcome_impl;
  if (const auto failure = impl::strongest_failure(left, right)) return impl::marker(*failure);
  // Two quantities compare their magnitudes, layer by layer from the
  // outermost, while both units are the same element.
  const auto& lu = left.units();
  const auto& ru = right.units();
  std::size_t l = lu.size();
  std::size_t r = ru.size();
  while (l > 0 && r > 0) {
    if (!impl::same_element_unit(lu[l - 1], ru[r - 1])) return impl::marker(OutcomeCode::UnsupportedUnitOperation);
    --l;
    --r;
  }
  // Layers left on one side mean different depths, such as a quantity against a plain number, and
  // these are not comparable.
  if (l > 0 || r > 0) return impl::marker(OutcomeCode::UnsupportedUnitOperation);
  if (lu.empty()) return impl::compare_scalars(code, left, right);
  // The units are known to match, so they are dropped to let `compare_scalars` see the bare
  // scalars; it does not handle quantities. The operands are by-value copies, so the caller's
  // outcomes keep their units.
  left.units().clear();
  right.units().clear();
  return impl::compare_scalars(code, left, right);
}

EvaluationOutcome apply_arithmetic(std::uint8_t code, EvaluationOutcome left, EvaluationOutcome right) {
  namespace impl = outcome_impl;
  std::vector<UnitLayer> pending;
  // Each round either ends with a result or peels one unit to combine the
  // magnitudes, whose result the peeled unit is put around again.
  while (true) {
    if (const auto failure = impl::strongest_failure(left, right)) {
      return impl::unwind_units(impl::marker(*failure), pending);
    }
    const OutcomeCode a = left.code();
    const OutcomeCode b = right.code();
    // Tested before the units, so a Boolean with a quantity is a TypeMismatch and not a unit
    // failure.
    if (a == OutcomeCode::Boolean || b == OutcomeCode::Boolean) {
      return impl::unwind_units(impl::marker(OutcomeCode::TypeMismatch), pending);
    }
    if (b == OutcomeCode::Quantity) {
      if (a == OutcomeCode::Quantity) {
        // Two quantities can only be added or subtracted, and only in the same unit; no compound
        // unit is formed for a product or quotient. For 2 [u] + 3 [u], one u is set aside, 2 + 3
        // gives 5, and u is put back around it.
        if ((code != 8 && code != 9) || !impl::same_element_unit(left.unit(), right.unit())) {
          return impl::unwind_units(impl::marker(OutcomeCode::UnsupportedUnitOperation), pending);
        }
        // The unit has to be copied before `magnitude()` drops it. One copy stands for both
        // operands, since their elements are equal.
        pending.push_back(left.unit());
        left = std::move(left).magnitude();
        right = std::move(right).magnitude();
        continue;
      }
      if (left.is_number()) {
        // A number on the left can only scale a quantity: 3 * 2 [u] gives 6 [u], while 6 / 2 [u]
        // and 3 + 2 [u] are refused.
        if (code != 10) return impl::unwind_units(impl::marker(OutcomeCode::UnsupportedUnitOperation), pending);
        pending.push_back(right.unit());
        right = std::move(right).magnitude();
        continue;
      }
    } else if (a == OutcomeCode::Quantity && right.is_number()) {
      // With the quantity on the left, division is allowed too: 6 [u] / 2 gives 3 [u].
      if (code != 10 && code != 11) {
        return impl::unwind_units(impl::marker(OutcomeCode::UnsupportedUnitOperation), pending);
      }
      pending.push_back(left.unit());
      left = std::move(left).magnitude();
      continue;
    }
    // What remains here is a quantity paired with something that is no number, such as a string.
    if (a == OutcomeCode::Quantity || b == OutcomeCode::Quantity) {
      return impl::unwind_units(impl::marker(OutcomeCode::NonConstant), pending);
    }
    return impl::unwind_units(impl::arithmetic_scalars(code, left, right), pending);
  }
}

EvaluationOutcome apply_logical(std::uint8_t code, EvaluationOutcome left, EvaluationOutcome right) {
  namespace impl = outcome_impl;
  // There is no short-circuit: false "and" a Cyclic operand gives Cyclic, not false.
  if (const auto failure = impl::strongest_failure(left, right)) return impl::marker(*failure);
  if (left.code() != OutcomeCode::Boolean || right.code() != OutcomeCode::Boolean) {
    return impl::marker(OutcomeCode::NonConstant);
  }
  const bool x = left.boolean_value();
  const bool y = right.boolean_value();
  switch (code) {
    case 15:
    case 21:
      return EvaluationOutcome::boolean(x && y);
    case 16:
    case 20:
      return EvaluationOutcome::boolean(x || y);
    case 17:
      return EvaluationOutcome::boolean(x != y);
    case 18:
      // Implication: false only when the left side is true and the right side false.
      return EvaluationOutcome::boolean(!x || y);
    default:
      return impl::marker(OutcomeCode::NonConstant);
  }
}

EvaluationOutcome apply_unary(std::uint8_t code, EvaluationOutcome operand) {
  namespace impl = outcome_impl;
  std::vector<UnitLayer> pending;
  while (true) {
    switch (operand.code()) {
      case OutcomeCode::Boolean:
        return impl::unwind_units(code == 2 ? EvaluationOutcome::boolean(!operand.boolean_value())
                                            : impl::marker(OutcomeCode::NonConstant),
                                  pending);
      case OutcomeCode::Integer:
        // The smallest 64-bit integer has no positive counterpart, and negating it would be
        // undefined, so it is not constant.
        if (code != 1 || operand.integer_value() == std::numeric_limits<std::int64_t>::min()) {
          return impl::unwind_units(impl::marker(OutcomeCode::NonConstant), pending);
        }
        return impl::unwind_units(EvaluationOutcome::integer(-operand.integer_value()), pending);
      case OutcomeCode::Real:
        return impl::unwind_units(code == 1 ? EvaluationOutcome::real(-operand.real_value())
                                            : impl::marker(OutcomeCode::NonConstant),
                                  pending);
      case OutcomeCode::Quantity:
        // Only negation looks inside a quantity: the unit is set aside, the number negated on the
        // next round, and the unit put back.
        if (code != 1) return impl::unwind_units(impl::marker(OutcomeCode::NonConstant), pending);
        pending.push_back(operand.unit());
        operand = std::move(operand).magnitude();
        continue;
      // Failures keep their code. One missing from this list would fall to the default and be
      // reported as NonConstant, so the list has to follow `failure_rank`.
      case OutcomeCode::UnsupportedUnitOperation:
      case OutcomeCode::UnresolvedOperand:
      case OutcomeCode::Cyclic:
      case OutcomeCode::DivisionByZero:
      case OutcomeCode::TypeMismatch:
        return impl::unwind_units(std::move(operand), pending);
      default:
        return impl::unwind_units(impl::marker(OutcomeCode::NonConstant), pending);
    }
  }
}

EvaluationOutcome fold_numeric_call(std::uint8_t function, std::vector<EvaluationOutcome> arguments) {
  namespace impl = outcome_impl;
  // All arguments are searched before their number and types are checked, so a failing argument
  // outweighs a wrong argument count.
  int strongest = 0;
  OutcomeCode failure = OutcomeCode::NonConstant;
  for (const EvaluationOutcome& argument : arguments) {
    const int rank = impl::failure_rank(argument.code());
    if (rank > strongest) {
      strongest = rank;
      failure = argument.code();
    }
  }
  if (strongest > 0) return impl::marker(failure);
  const bool sum = function == 0;
  // An empty sum is not 0 but not constant. The return also protects `front()` below, which needs
  // at least one argument.
  if (arguments.empty()) return impl::marker(sum ? OutcomeCode::NonConstant : OutcomeCode::TypeMismatch);
  for (const EvaluationOutcome& argument : arguments) {
    const bool number = argument.is_number();
    // A number may carry at most one unit; nested units, strings and Booleans are type mismatches.
    const bool quantity_of_number = argument.units().size() == 1 && (argument.scalar_code() == OutcomeCode::Integer ||
                                                                     argument.scalar_code() == OutcomeCode::Real);
    if (!number && !quantity_of_number) return impl::marker(OutcomeCode::TypeMismatch);
  }
  if (!sum && arguments.size() != 2) return impl::marker(OutcomeCode::TypeMismatch);
  EvaluationOutcome running = std::move(arguments.front());
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (sum) {
      // Units follow the rules of addition, so differing ones give UnsupportedUnitOperation. That
      // marker then lasts to the end, as the remaining arguments hold no failure.
      running = apply_arithmetic(8, std::move(running), std::move(arguments[i]));
      continue;
    }
    // Code 7 is ">=". Both operands are passed as copies because one of them is still needed as
    // the result.
    EvaluationOutcome greater_or_equal = compare_outcomes(7, running, arguments[i]);
    if (greater_or_equal.code() != OutcomeCode::Boolean) {
      running = std::move(greater_or_equal);
      continue;
    }
    // max(3, 5): 3 >= 5 is false, so 5 replaces 3; min(3, 5) keeps 3. On a tie max keeps the first
    // argument and min takes the second, so min(2, 2.0) is the Real 2.0.
    const bool keep = function == 1 ? greater_or_equal.boolean_value() : !greater_or_equal.boolean_value();
    if (!keep) running = std::move(arguments[i]);
  }
  return running;
}

EvaluationOutcome wrap_quantity(EvaluationOutcome magnitude, UnitLayer unit) {
  // Comes before the unit test so that a failure inside keeps its own code: a division by zero
  // stays DivisionByZero even when the unit has no element.
  if (!magnitude.is_number()) return magnitude;
  if (unit.reference.form != UnitReference::Form::Element) {
    return EvaluationOutcome::marker(OutcomeCode::UnsupportedUnitOperation);
  }
  return EvaluationOutcome::quantity(std::move(unit.text), unit.reference, std::move(magnitude));
}

// ---------------------------------------------------------------------------
// Evaluated values

std::optional<EvaluatedValue> literal_to_value(const EvaluationOutcome& outcome) {
  EvaluatedValue value;
  // Reads the scalar beneath any units, so a quantity is converted by its number. Markers have no
  // value and give none.
  switch (outcome.scalar_code()) {
    case OutcomeCode::Boolean:
      value.kind = EvaluatedValue::Kind::Boolean;
      value.boolean = outcome.boolean_value();
      break;
    case OutcomeCode::Integer:
      value.kind = EvaluatedValue::Kind::Integer;
      value.integer = outcome.integer_value();
      break;
    case OutcomeCode::Real:
      value.kind = EvaluatedValue::Kind::Real;
      value.real = outcome.real_value();
      break;
    case OutcomeCode::String:
      value.kind = EvaluatedValue::Kind::String;
      value.text = outcome.string_value();
      break;
    default:
      return std::nullopt;
  }
  value.units.reserve(outcome.units().size());
  // Only the texts survive, innermost first; the element references are lost and must be supplied
  // again on the way back.
  for (const UnitLayer& unit : outcome.units()) value.units.push_back(unit.text);
  return value;
}

EvaluationOutcome evaluated_value_to_outcome(const EvaluatedValue& value, std::optional<ElementIdx> unit_element) {
  EvaluationOutcome outcome;
  switch (value.kind) {
    case EvaluatedValue::Kind::Boolean:
      outcome = EvaluationOutcome::boolean(value.boolean);
      break;
    case EvaluatedValue::Kind::Integer:
      outcome = EvaluationOutcome::integer(value.integer);
      break;
    case EvaluatedValue::Kind::Real:
      outcome = EvaluationOutcome::real(value.real);
      break;
    case EvaluatedValue::Kind::String:
      outcome = EvaluationOutcome::string(value.text);
      break;
  }
  // Filled directly and not through `wrap_quantity`, which would turn a unit without an element
  // into a failure.
  auto& units = outcome.units();
  units.reserve(value.units.size());
  for (std::size_t i = 0; i < value.units.size(); ++i) {
    const bool outermost = i + 1 == value.units.size();
    // Just the last, outermost unit can receive the element. Inner layers stay without one and so
    // match no other unit, which makes comparing two nested quantities rebuilt here give
    // UnsupportedUnitOperation.
    const UnitReference reference =
        outermost && unit_element ? UnitReference::of_element(*unit_element) : UnitReference::none();
    units.push_back(UnitLayer{value.units[i], reference});
  }
  return outcome;
}

}  // namespace velmar::sysml_resolution::evaluate
