#pragma once

// Small operations on the JSON values that preparation, layout and drawing
// pass between them: member lookup and copies, element ranges, text sets,
// the object copy, JSON equality and the endpoint ids of a laid-out layout
// edge.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "velmar/common/json_value.hpp"

namespace velmar::diagram {

// A hash set of texts looked up by `std::string_view` without a copy.
// The call is deliberately not noexcept: libstdc++ then keeps each key's
// hash in its node, so walking a bucket compares stored hashes instead of
// hashing every key it passes, and a rehash reads no key text. On tables
// of 100,000 texts and more that walk is most of a lookup's cost.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// The value of an object's member; a shared null when the member is
// missing or the value is no object.
[[nodiscard]] inline const common::JsonValue& json_member_or_null(const common::JsonValue& object,
                                                                  std::string_view key) {
  static const common::JsonValue absent;
  const common::JsonValue* value = object.find(key);
  return value == nullptr ? absent : *value;
}

// An object's member when it is of that kind; nothing when it is missing,
// of another kind or the value is no object.
[[nodiscard]] inline const common::JsonValue* json_member_of_kind(const common::JsonValue& object, std::string_view key,
                                                                  common::JsonValue::Kind kind) {
  const common::JsonValue* value = object.find(key);
  return value != nullptr && value->kind() == kind ? value : nullptr;
}

// The value of a member of an object's "attributes"; a shared null when
// either is missing or no object.
[[nodiscard]] inline const common::JsonValue& json_attribute_or_null(const common::JsonValue& object,
                                                                     std::string_view key) {
  return json_member_or_null(json_member_or_null(object, "attributes"), key);
}

// A copy of an object's member; null when the member is missing or the
// value is no object.
[[nodiscard]] inline common::JsonValue json_member_copy(const common::JsonValue& object, std::string_view key) {
  return json_member_or_null(object, key);
}

// The elements of an array as a range; any other value, and a missing one,
// has none.
class JsonElements {
 public:
  class Iterator {
   public:
    using value_type = common::JsonValue;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const common::JsonValue* array, std::size_t at) : array_(array), at_(at) {}
    const common::JsonValue& operator*() const { return array_->at(at_); }
    const common::JsonValue* operator->() const { return &array_->at(at_); }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

   private:
    const common::JsonValue* array_ = nullptr;
    std::size_t at_ = 0;
  };

  explicit JsonElements(const common::JsonValue* value)
      : array_(value != nullptr && value->kind() == common::JsonValue::Kind::Array ? value : nullptr) {}
  Iterator begin() const { return Iterator(array_, 0); }
  Iterator end() const { return Iterator(array_, size()); }
  std::size_t size() const { return array_ == nullptr ? 0 : array_->size(); }
  bool empty() const { return size() == 0; }
  const common::JsonValue& operator[](std::size_t index) const { return array_->at(index); }

 private:
  const common::JsonValue* array_;
};

[[nodiscard]] inline JsonElements json_elements(const common::JsonValue& value) { return JsonElements(&value); }
// The addresses of an array's elements, in order; none for any other
// value or a missing one.
[[nodiscard]] std::vector<const common::JsonValue*> json_element_addresses(const common::JsonValue* value);
[[nodiscard]] inline JsonElements json_elements(const common::JsonValue* value) { return JsonElements(value); }

// An independent copy of an object's members in their order, or an empty
// object for any other value.
[[nodiscard]] common::JsonValue json_object_or_empty(const common::JsonValue& value);
// The member `key` of an object, for changing in place: made an empty
// object first when it is absent or no object (a present member keeps its
// place). `object` must be an object.
[[nodiscard]] common::JsonValue& json_object_member(common::JsonValue& object, std::string_view key);

// The texts of a hash set in byte order: the one order in which output
// built from a set is written.
[[nodiscard]] std::vector<std::string_view> texts_in_byte_order(const TextSet& texts);

// The first of `keys` whose member is present and not null, or none (a
// value that is no object has no members).
[[nodiscard]] const common::JsonValue* json_first_present(const common::JsonValue& object,
                                                          std::initializer_list<std::string_view> keys);

}  // namespace velmar::diagram
