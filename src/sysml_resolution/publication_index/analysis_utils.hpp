#pragma once

// Small operations the resolution driver, the evaluation and the syntax
// walkers share: the detector that stops name resolution when its state
// repeats, the recognition of the library aggregate functions, and the
// texts of declared names and written references.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_resolution/fold/outcome.hpp"
#include "core/repeat_detector.hpp"
#include "lower/model.hpp"

namespace velmar::sysml_resolution::index {

using lower::ElementIdx;

/// The state of one iteration of name resolution, compared whole.
struct ResolutionSnapshot {
  std::vector<std::pair<std::optional<std::uint32_t>, std::uint32_t>> entries;
  std::vector<std::uint64_t> first_words;
  std::vector<std::uint32_t> first_values;
  std::string bytes;
  std::vector<std::uint64_t> second_words;
  std::vector<std::uint32_t> second_values;
};
/// Entries compare their optional part only when both have one.
[[nodiscard]] bool same_resolution_state(const ResolutionSnapshot& a, const ResolutionSnapshot& b) noexcept;

struct SameResolutionState {
  bool operator()(const ResolutionSnapshot& a, const ResolutionSnapshot& b) const noexcept {
    return same_resolution_state(a, b);
  }
};
/// The repeat detector of name resolution's iterations.
using RepeatDetector = StateRepeatDetector<ResolutionSnapshot, SameResolutionState>;

enum class AggregateKind : std::uint8_t { Sum = 0, Max = 1, Min = 2, NotAnElement = 3, NotAnAggregate = 4 };

/// `Sum`, `Max` or `Min` for the function `NumericalFunctions::sum`, `max`
/// or `min` of a standard-library document (the owner a root).
[[nodiscard]] AggregateKind aggregate_function_kind(const lower::FrozenLoweredModel& model, bool is_element,
                                                    ElementIdx e);

/// The declared name's text, else the short name's, else the empty text
/// (quotes removed, escapes resolved).
[[nodiscard]] std::string identifier_string(const sysml_parser::ParseOutput& source,
                                            const sysml_parser::Identification& identification);
/// For a name given by reference, the reference as written; else the
/// declared name's text; else the empty text.
[[nodiscard]] std::string name_or_reference_string(const sysml_parser::ParseOutput& source,
                                                   const sysml_parser::Identification& identification);

/// A lowered record of the evaluation as the grouping reads it.
struct EvaluationRecord {
  std::uint32_t kind = 0;
  std::uint32_t key = 0;      ///< the group
  std::uint32_t payload = 0;  ///< read for kind 26
  std::uint64_t start = 0;    ///< read for kind 44, with the length
  std::uint64_t length = 0;
};
inline constexpr std::uint32_t kPayloadEvaluationRecord = 26;
inline constexpr std::uint32_t kSpanEvaluationRecord = 44;

/// What one record contributes to its group: kind 26 (false, its payload,
/// 0), kind 44 (true, 0, its end offset).
struct EvaluationContribution {
  bool flag = false;
  std::uint32_t payload = 0;
  std::uint64_t end = 0;
  friend constexpr auto operator<=>(const EvaluationContribution&, const EvaluationContribution&) = default;
};
using EvaluationGroup = std::map<EvaluationContribution, std::optional<evaluate::EvaluatedValue>>;

/// Groups the records of kinds 26 and 44 by key (a kind-44 record whose end
/// overflows is skipped; other kinds are skipped). A contribution keeps the
/// value of the parallel list at its position; when it comes again in its
/// group, the value stays only while every occurrence has an equal one.
[[nodiscard]] std::map<std::uint32_t, EvaluationGroup> group_evaluation_records(
    std::span<const EvaluationRecord> records, std::span<const std::optional<evaluate::EvaluatedValue>> values);

/// Inserts (key, true) for every key.
void mark_all_present(std::span<const std::uint32_t> keys, std::set<std::pair<std::uint32_t, bool>>& set);

}  // namespace velmar::sysml_resolution::index
