#pragma once

// The import planner under the editor's import queries: a plan resolves the
// model again with the imports in force; the candidate test and the
// candidates of one unresolved reference.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "lower/codes.hpp"
#include "lower/model.hpp"
#include "resolve/results.hpp"
#include "velmar/sysml_resolution/publication/import_plan.hpp"

namespace velmar::sysml_resolution::model {

using lower::ReferenceIdx;
using lower::ReferenceKind;

inline constexpr std::uint32_t kPlanCancelled = 0xFFFF'FFFEu;

struct ImportPlanResult {
  enum class Kind : std::uint8_t { Plan, None, Error };
  Kind kind = Kind::None;
  std::uint32_t error_code = 0;
  /// Plan: the simulated resolution results.
  std::shared_ptr<const resolve::ResolutionResults> results;
};

/// The reference at a position an import could fix: the first reference
/// whose range holds the position (ends included) whose role is a feature
/// typing or a specialization.
[[nodiscard]] std::optional<ReferenceIdx> find_import_reference_at(const publication::SemanticPublication& publication,
                                                                   std::string_view uri, std::uint32_t line,
                                                                   std::uint32_t character);

/// 255 when an element of `target` is an acceptable target of a reference
/// of this role held by `holder`; another code otherwise.
inline constexpr std::uint8_t kKindCompatible = 255;
[[nodiscard]] std::uint8_t reference_target_kind_check(const publication::SemanticPublication& publication,
                                                       ReferenceKind role, ElementIdx holder, ElementIdx target);

/// The plan of adding each candidate's import to its receiving package (the
/// references keep their spelling).
[[nodiscard]] ImportPlanResult build_import_plan(const publication::SemanticPublication& publication,
                                                 std::string_view uri, std::span<const ImportPlanCandidate> candidates,
                                                 const ImportPlanOptions& options = {});

/// Whether `candidate` may be imported for a reference of this role and
/// name held by `holder`, into `receiving` (none: the top level).
struct CandidateTest {
  enum class Kind : std::uint8_t { Accepted, Rejected, Failure };
  Kind kind = Kind::Rejected;
  CandidateTarget accepted;
  std::uint32_t error_code = 0;
};
[[nodiscard]] CandidateTest test_import_candidate(const publication::SemanticPublication& publication,
                                                  ElementIdx holder, ReferenceKind role, lower::TextId name,
                                                  std::optional<ElementIdx> receiving, ElementIdx candidate);

/// The candidates of an unresolved reference, workspace ones first, then
/// by their unambiguous qualified name; none on a failure.
[[nodiscard]] std::optional<UnresolvedReferenceCandidates> unresolved_reference_candidates(
    const publication::SemanticPublication& publication, ElementIdx holder, ReferenceKind role, lower::PathId path);

}  // namespace velmar::sysml_resolution::model
