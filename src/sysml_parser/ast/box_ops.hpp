#pragma once

// The bodies of the box operations (see `BoxOps` in ast/box.hpp). Only the
// box_instances_*.cpp files include this header: each instantiates the
// boxed node types of one family of the tree, so that the destructor, copy
// and comparison of a node are compiled once, there. Every other boxed type
// is declared instantiated elsewhere, so that a node's operations call
// those of the boxes it holds instead of compiling them again.

#include <type_traits>
#include <utility>

#include "ast/box_types.hpp"
#include "reported_pieces.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

// Recovered members are noted as they are boxed (`reported_pieces.hpp`).
template <class T>
void count_if_recovered_member() noexcept {
  if constexpr (std::is_same_v<T, Node<RecoveryRecord>>) detail::note_reported_piece();
}

template <class T>
T* BoxOps<T>::make() {
  count_if_recovered_member<T>();
  return new T();
}

template <class T>
T* BoxOps<T>::make_from(T&& value) {
  count_if_recovered_member<T>();
  return new T(std::move(value));
}

template <class T>
T* BoxOps<T>::make_copy(const T& value) {
  count_if_recovered_member<T>();
  return new T(value);
}

template <class T>
void BoxOps<T>::destroy(T* p) noexcept {
  delete p;
}

template <class T>
bool BoxOps<T>::equal(const T& a, const T& b) {
  return a == b;
}

}  // namespace velmar::sysml_parser

#define VELMAR_BOX_EXTERN(...) extern template struct BoxOps<__VA_ARGS__>;
#define VELMAR_BOX_INSTANCE(...) template struct BoxOps<__VA_ARGS__>;

namespace velmar::sysml_parser {
VELMAR_BOXED_ALL(VELMAR_BOX_EXTERN)
}  // namespace velmar::sysml_parser
