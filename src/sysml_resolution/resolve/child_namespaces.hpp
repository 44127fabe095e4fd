#pragma once

// The owned namespaces of a run of elements, laid out in one flat table.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmar::sysml_resolution::resolve {

using ElementIdx = std::uint32_t;

/// The owned namespaces of a run of elements, ordered as
/// `child_namespace_lists` orders them: those of element `first + i` are
/// `children[starts[i], starts[i + 1])`.
struct ChildNamespaceRuns {
  std::vector<std::uint32_t> starts;
  std::vector<ElementIdx> children;

  /// The number of elements covered.
  [[nodiscard]] std::size_t size() const noexcept { return starts.empty() ? 0 : starts.size() - 1; }
  [[nodiscard]] std::span<const ElementIdx> of(std::size_t i) const noexcept {
    return std::span<const ElementIdx>(children).subspan(starts[i], starts[i + 1] - starts[i]);
  }
};

}  // namespace velmar::sysml_resolution::resolve
