#pragma once

// A value or an error: the return shape of operations that can fail.
// `Result<void, E>` holds only the error, when there is one.

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmar::common {

// An error spelled out, for results whose value and error share a type.
template <typename E>
struct Failure {
  E error;
};
template <typename E>
Failure<E> failure(E error) {
  return Failure<E>{std::move(error)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(E error)  // NOLINT: implicit by design
    requires(!std::is_same_v<T, E>)
      : data_(std::in_place_index<1>, std::move(error)) {}
  Result(Failure<E> failed) : data_(std::in_place_index<1>, std::move(failed.error)) {}  // NOLINT: implicit by design

  bool has_value() const { return data_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { return std::get<1>(data_); }
  E&& error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, E> data_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }

  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace velmar::common
