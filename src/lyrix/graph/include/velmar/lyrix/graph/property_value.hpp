#pragma once

// `PropertyValue`: the one interface of every value a property map holds.
// A value knows its type identity, copies itself deeply, compares itself
// with a value of any type (values of different types are never equal) and
// writes its text form and its debug text.
//
// A value type T joins by a `ValueTraits<T>` with `text`, `debug` and
// `equal`; `BoxedValue<T>` then implements the interface for it.

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "velmar/lyrix/graph/enums.hpp"
#include "velmar/lyrix/graph/geometry.hpp"
#include "velmar/lyrix/graph/ids.hpp"
#include "velmar/lyrix/graph/number_text.hpp"

namespace velmar::lyrix {

// One identity per value type, the same for the whole run.
using ValueTypeId = const void*;

template <typename T>
ValueTypeId value_type_id() {
  static const char tag = 0;
  return &tag;
}

class PropertyValue {
 public:
  virtual ~PropertyValue() = default;

  virtual ValueTypeId type_id() const = 0;
  virtual std::unique_ptr<PropertyValue> clone_box() const = 0;
  virtual std::string to_text() const = 0;
  virtual std::string debug_text() const = 0;
  virtual bool eq_dyn(const PropertyValue& other) const = 0;
  // A copy of the value, or the value moved out, made as a new object at
  // `place` (room of the object's size and alignment), for a holder that
  // keeps small values inside itself instead of in a box of their own.
  virtual void copy_into(void* place) const = 0;
  virtual void move_into(void* place) noexcept = 0;

  // The value as T, or null when it is of another type.
  template <typename T>
  const T* as() const;
};

template <typename T>
struct ValueTraits;

template <typename T>
class BoxedValue final : public PropertyValue {
 public:
  explicit BoxedValue(T value) : value_(std::move(value)) {}

  ValueTypeId type_id() const override { return value_type_id<T>(); }
  std::unique_ptr<PropertyValue> clone_box() const override { return std::make_unique<BoxedValue>(value_); }
  std::string to_text() const override { return ValueTraits<T>::text(value_); }
  std::string debug_text() const override { return ValueTraits<T>::debug(value_); }
  bool eq_dyn(const PropertyValue& other) const override {
    const T* same = other.as<T>();
    return same != nullptr && ValueTraits<T>::equal(value_, *same);
  }
  void copy_into(void* place) const override { ::new (place) BoxedValue(value_); }
  // A value whose move may throw is copied; a holder keeps only values that
  // move without throwing in place, so this is not reached for the others.
  void move_into(void* place) noexcept override {
    if constexpr (std::is_nothrow_move_constructible_v<T>) {
      ::new (place) BoxedValue(std::move(value_));
    } else {
      ::new (place) BoxedValue(value_);
    }
  }

  const T& value() const { return value_; }

 private:
  T value_;
};

template <typename T>
const T* PropertyValue::as() const {
  if (type_id() != value_type_id<T>()) return nullptr;
  return &static_cast<const BoxedValue<T>*>(this)->value();
}

template <typename T>
std::unique_ptr<PropertyValue> box_value(T value) {
  return std::make_unique<BoxedValue<T>>(std::move(value));
}

// Debug text of a text: double quotes with escapes.
std::string quoted_text(const std::string& text);

template <>
struct ValueTraits<bool> {
  static std::string text(bool value) { return value ? "true" : "false"; }
  static std::string debug(bool value) { return text(value); }
  static bool equal(bool a, bool b) { return a == b; }
};

template <>
struct ValueTraits<std::int32_t> {
  static std::string text(std::int32_t value) { return std::to_string(value); }
  static std::string debug(std::int32_t value) { return text(value); }
  static bool equal(std::int32_t a, std::int32_t b) { return a == b; }
};

template <>
struct ValueTraits<double> {
  static std::string text(double value) { return number_text(value); }
  static std::string debug(double value) { return debug_number_text(value); }
  static bool equal(double a, double b) { return a == b; }
};

template <>
struct ValueTraits<std::string> {
  static std::string text(const std::string& value) { return value; }
  static std::string debug(const std::string& value) { return quoted_text(value); }
  static bool equal(const std::string& a, const std::string& b) { return a == b; }
};

std::string kvector_text(const KVector& value);
std::string kvector_chain_text(const KVectorChain& value);
std::string spacing_text(const Spacing& value);

template <>
struct ValueTraits<KVector> {
  static std::string text(const KVector& value) { return kvector_text(value); }
  static std::string debug(const KVector& value) { return text(value); }
  static bool equal(const KVector& a, const KVector& b) { return a.x == b.x && a.y == b.y; }
};

template <>
struct ValueTraits<KVectorChain> {
  static std::string text(const KVectorChain& value) { return kvector_chain_text(value); }
  static std::string debug(const KVectorChain& value);
  static bool equal(const KVectorChain& a, const KVectorChain& b);
};

template <>
struct ValueTraits<Spacing> {
  static std::string text(const Spacing& value) { return spacing_text(value); }
  static std::string debug(const Spacing& value);
  static bool equal(const Spacing& a, const Spacing& b) {
    return a.top == b.top && a.bottom == b.bottom && a.left == b.left && a.right == b.right;
  }
};

template <LayoutEnum E>
struct ValueTraits<E> {
  static std::string text(E value) { return std::string(enum_name(value)); }
  static std::string debug(E value) { return text(value); }
  static bool equal(E a, E b) { return a == b; }
};

template <LayoutEnum E>
struct ValueTraits<EnumSet<E>> {
  static std::string text(EnumSet<E> value) { return option_set_text(value); }
  static std::string debug(EnumSet<E> value) { return text(value); }
  static bool equal(EnumSet<E> a, EnumSet<E> b) { return a == b; }
};

template <typename Tag, typename Index>
struct ValueTraits<ArenaId<Tag, Index>> {
  static std::string text(ArenaId<Tag, Index> value) { return value.debug_text(); }
  static std::string debug(ArenaId<Tag, Index> value) { return text(value); }
  static bool equal(ArenaId<Tag, Index> a, ArenaId<Tag, Index> b) { return a == b; }
};

// The four list types: of LNodeId, LEdgeId, LLabelId and signed integers.
template <typename T>
  requires(std::is_same_v<T, LNodeId> || std::is_same_v<T, LEdgeId> || std::is_same_v<T, LLabelId> ||
           std::is_same_v<T, std::int32_t>)
struct ValueTraits<std::vector<T>> {
  static std::string text(const std::vector<T>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ", ";
      out += ValueTraits<T>::debug(list[i]);
    }
    return out + "]";
  }
  static std::string debug(const std::vector<T>& list) { return text(list); }
  static bool equal(const std::vector<T>& a, const std::vector<T>& b) { return a == b; }
};

// The algorithm the engine resolved for a node.
struct ResolvedAlgorithm {
  std::string id;
};

template <>
struct ValueTraits<ResolvedAlgorithm> {
  static std::string text(const ResolvedAlgorithm& value) { return "Layout Algorithm: " + value.id; }
  static std::string debug(const ResolvedAlgorithm& value) { return "ResolvedAlgorithm(" + quoted_text(value.id) + ")"; }
  static bool equal(const ResolvedAlgorithm& a, const ResolvedAlgorithm& b) { return a.id == b.id; }
};

}  // namespace velmar::lyrix
