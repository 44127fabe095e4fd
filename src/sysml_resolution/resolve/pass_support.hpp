#pragma once

// Helpers the library-default passes share (private to the module).

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/codes.hpp"
#include "lower/model.hpp"
#include "resolve/pass_range.hpp"
#include "resolve/results.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::sysml_resolution::resolve::pass_support {

/// The metaclass codes the passes test, looked up once.
struct MetaclassCodes {
  sysml_source::MetaclassKind feature, expression, function, behavior, step, klass, structure, occurrence_usage,
      state_usage, state_definition, transition_usage, action_usage, action_definition, type;
  static const MetaclassCodes& get() {
    static const MetaclassCodes codes{
        sysml_source::kind_from_name("Feature"),         sysml_source::kind_from_name("Expression"),
        sysml_source::kind_from_name("Function"),        sysml_source::kind_from_name("Behavior"),
        sysml_source::kind_from_name("Step"),            sysml_source::kind_from_name("Class"),
        sysml_source::kind_from_name("Structure"),       sysml_source::kind_from_name("OccurrenceUsage"),
        sysml_source::kind_from_name("StateUsage"),      sysml_source::kind_from_name("StateDefinition"),
        sysml_source::kind_from_name("TransitionUsage"), sysml_source::kind_from_name("ActionUsage"),
        sysml_source::kind_from_name("ActionDefinition"), sysml_source::kind_from_name("Type")};
    return codes;
  }
};

[[nodiscard]] inline bool kind_conforms(lower::ElementKind kind, sysml_source::MetaclassKind target) noexcept {
  const sysml_source::MetaclassKind code = lower::metaclass_kind_of(kind);
  return code != sysml_source::kUnknownMetaclass && target != sysml_source::kUnknownMetaclass &&
         sysml_source::metaclass_conforms(code, target);
}

// Per element kind, one bit per metaclass of a fixed list that the kind
// conforms to: a pass that tests every element against the same metaclasses
// reads them from the table rather than looking each one up.
template <std::size_t N>
class KindBits {
 public:
  explicit KindBits(const std::array<sysml_source::MetaclassKind, N>& codes) : codes_(codes) {
    for (std::uint8_t k = 0; k < lower::kElementKindCount; ++k) {
      for (std::size_t m = 0; m < N; ++m) {
        if (kind_conforms(static_cast<lower::ElementKind>(k), codes_[m])) bits_[k] |= std::uint32_t{1} << m;
      }
    }
  }
  [[nodiscard]] bool conforms(lower::ElementKind kind, std::size_t m) const noexcept {
    const auto code = static_cast<std::uint8_t>(kind);
    if (code >= lower::kElementKindCount) return kind_conforms(kind, codes_[m]);
    return ((bits_[code] >> m) & 1U) != 0;
  }
  /// Whether `kind` conforms to any metaclass of the list.
  [[nodiscard]] bool conforms_any(lower::ElementKind kind) const noexcept {
    for (std::size_t m = 0; m < N; ++m) {
      if (conforms(kind, m)) return true;
    }
    return false;
  }

 private:
  static_assert(N <= 32);
  std::array<sysml_source::MetaclassKind, N> codes_;
  std::array<std::uint32_t, lower::kElementKindCount> bits_{};
};

/// The target of row `i` when its outcome exists and resolved.
[[nodiscard]] inline std::optional<ElementIdx> resolved_target(std::span<const ReferenceOutcome> outcomes,
                                                               std::size_t i) noexcept {
  if (i >= outcomes.size() || !outcomes[i].is_resolved()) return std::nullopt;
  return outcomes[i].target;
}

/// Whether `e` names an element of the model.
[[nodiscard]] inline bool has_element(const lower::LoweredTables& t, std::uint64_t e) noexcept {
  return e < t.elements.size();
}

[[nodiscard]] inline bool in_details(const lower::LoweredTables& t, std::uint64_t e) noexcept {
  return e < t.details.size();
}

/// One value per element of a range. A pass over the workspace keeps its
/// per-element state for the workspace's elements only: the rows it walks
/// never name a library element (they are lowered from workspace
/// documents), so asking for one is a broken invariant.
template <class T>
class RangeSlots {
 public:
  RangeSlots() = default;
  RangeSlots(RowRange range, T initial) : first_(range.begin), values_(range.size(), initial) {}
  [[nodiscard]] T& at(std::uint64_t e) {
    if (e < first_ || e - first_ >= values_.size()) out_of_range();
    return values_[e - first_];
  }
  [[nodiscard]] const T& at(std::uint64_t e) const {
    if (e < first_ || e - first_ >= values_.size()) out_of_range();
    return values_[e - first_];
  }
  /// The value of `e`, or null when `e` is not in the range.
  [[nodiscard]] const T* find(std::uint64_t e) const noexcept {
    return e >= first_ && e - first_ < values_.size() ? &values_[e - first_] : nullptr;
  }
  [[nodiscard]] bool holds(std::uint64_t e) const noexcept { return e >= first_ && e - first_ < values_.size(); }
  [[nodiscard]] std::uint32_t first() const noexcept { return first_; }
  [[nodiscard]] std::size_t size() const noexcept { return values_.size(); }

 private:
  [[noreturn]] static void out_of_range() {
    throw index::InternalError("a pass over part of the model met an element outside that part");
  }
  std::uint32_t first_ = 0;
  std::vector<T> values_;
};

/// Turns the counts per element (`second`) of `rows` into empty rows laid
/// one after another in element order (`{start, start}`, filled by
/// advancing `second`); gives the total.
[[nodiscard]] inline std::uint32_t place_counted_rows(RangeSlots<std::pair<std::uint32_t, std::uint32_t>>& rows) {
  std::uint32_t placed = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto& row = rows.at(rows.first() + i);
    const std::uint32_t count = row.second;
    row = {placed, placed};
    placed += count;
  }
  return placed;
}

/// The range a pass walks: the given one, or the whole model.
[[nodiscard]] inline PassRange range_or_whole(const lower::LoweredTables& t, const PassRange* range) noexcept {
  return range != nullptr ? *range : whole_model_range(t);
}

[[nodiscard]] inline bool is_namespace_like(lower::ElementKind kind) noexcept {
  using lower::ElementKind;
  return kind == ElementKind::Namespace || kind == ElementKind::Package || kind == ElementKind::LibraryPackage ||
         kind == ElementKind::Import || kind == ElementKind::Alias;
}

}  // namespace velmar::sysml_resolution::resolve::pass_support
