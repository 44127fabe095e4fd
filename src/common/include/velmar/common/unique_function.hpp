/*
 * Holds a callable behind one virtual call on a heap-allocated Model, so moving the wrapper moves
 * a pointer and the callable itself stays where it is. A default-made, nullptr-made or moved-from
 * wrapper is empty; the call operator does not test for this, so callers check with operator bool
 * first.
 */
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace velmar::common {

template <typename Signature>
class UniqueFunction;

// A move-only, type-erased callable: like std::function, but it can hold
// callables that own move-only state (promises, unique pointers).
template <typename R, typename... Args>
class UniqueFunction<R(Args...)> {
public:
  UniqueFunction() noexcept = default;
  UniqueFunction(std::nullptr_t) noexcept {}

  // The first condition keeps this template from taking over the move constructor. The second asks
  // for a callable usable as an lvalue, because Model::call invokes its stored f that way.
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueFunction> &&
                                                    std::is_invocable_r_v<R, std::decay_t<F>&, Args...>>>
  UniqueFunction(F&& f) : callable_(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(f))) {}

  UniqueFunction(UniqueFunction&&) noexcept = default;
  UniqueFunction& operator=(UniqueFunction&&) noexcept = default;
  UniqueFunction(const UniqueFunction&) = delete;
  UniqueFunction& operator=(const UniqueFunction&) = delete;

  explicit operator bool() const noexcept { return callable_ != nullptr; }

  R operator()(Args... args) { return callable_->call(std::forward<Args>(args)...); }

private:
  struct Concept {
    virtual ~Concept() = default;
    virtual R call(Args... args) = 0;
  };
  template <typename F>
  struct Model final : Concept {
    template <typename G>
    explicit Model(G&& g) : f(std::forward<G>(g)) {}
    R call(Args... args) override { return std::invoke(f, std::forward<Args>(args)...); }
    F f;
  };
  std::unique_ptr<Concept> callable_;
};

} // namespace velmar::common
