#pragma once

// Import plans: would adding these imports to these packages make the
// chosen references resolve to the chosen elements while nothing else in
// the model resolves differently? A plan answers by resolving the
// publication's model again with the imports in force and comparing the
// outcome with the publication's own; the publication is never changed.
//
// On top of the planner: the import candidates of an unresolved reference,
// the repairs of the unresolved or ambiguous reference at a position (import
// candidates, or replacement texts that name each candidate unambiguously),
// the document-wide plan that adds every unambiguous missing import, and
// the implicit redefinition at a position that the ":>>" fix makes
// explicit. Positions are editor positions (0-based lines, UTF-16 columns).
//
// Every plan re-resolves the whole model, so callers bound how many they
// make per request; the counters below let them (and tests) see it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_resolution/core/ids.hpp"
#include "velmar/sysml_resolution/core/cancellation.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"
#include "velmar/sysml_resolution/syntax/line_index.hpp"

namespace velmar::sysml_resolution::library {
struct LibraryStratumSummary;
}

namespace velmar::sysml_resolution::model {

using lower::ElementIdx;
using syntax::TextRange;

/// One importable element for one reference.
struct ImportPlanCandidate {
  TextRange reference;
  /// The ordinal of the receiving package (the nearest package or library
  /// package above the reference's holder); 0 when there is none.
  std::uint32_t receiving_package = 0;
  /// The range of the receiving package's declared name (what the outline
  /// shows as its selection range); meaningful only with a package.
  TextRange receiving_package_range;
  std::uint32_t candidate = 0;
  /// The element the reference will resolve to: the candidate, or an alias
  /// candidate's target.
  std::uint32_t target = 0;
  std::uint8_t target_metaclass = 255;
  /// 1 when the candidate is declared in a library document.
  std::uint8_t library_flag = 0;
  friend bool operator==(const ImportPlanCandidate&, const ImportPlanCandidate&) = default;
};

/// How many plans were made (every `build_import_plan` that reached
/// resolution), for cost checks.
[[nodiscard]] std::uint64_t import_plans_made() noexcept;

/// What a plan runs with besides the publication.
struct ImportPlanOptions {
  /// The library seed the publication was built on; plans resolve the
  /// library again without it.
  const library::LibraryStratumSummary* seed = nullptr;
  /// Tested by resolution between its iterations: a cancelled plan is an
  /// error (code `kPlanCancelled`).
  const index::CancellationToken* cancellation = nullptr;
  /// Tested before each plan of a fix-all's fallback.
  const index::CancellationToken* also_cancelled = nullptr;
  /// Each candidate's reference is spelled as the candidate's own name
  /// (what the user typed may be only the start of it); the respelled
  /// references are not compared with the publication's outcomes.
  bool rename = false;
};

/// The last four fields of an `ImportPlanCandidate`.
struct CandidateTarget {
  std::uint32_t candidate = 0;
  std::uint32_t target = 0;
  std::uint8_t target_metaclass = 255;
  std::uint8_t library_flag = 0;
  friend bool operator==(const CandidateTarget&, const CandidateTarget&) = default;
};

struct UnresolvedReferenceCandidates {
  /// The metaclass the target should have; 255 when none is implied.
  std::uint8_t expected_metaclass = 255;
  /// The reference's simple name id + 1; 0 for a qualified reference.
  std::uint32_t name = 0;
  std::uint32_t receiving_package = 0;
  TextRange receiving_package_range;
  std::vector<CandidateTarget> candidates;
};

/// The importable candidates of the simple-name reference at a position
/// whose names start with `prefix` (lower-cased both), of a target
/// metaclass in `kinds` (empty: any), in `import_candidate_order`.
/// `examined_limit` (0: none) bounds how many candidates are tested.
struct ImportCandidateSearch {
  /// 0 done, 1 no importable reference at the position, 3 not a simple
  /// name, 5 unavailable (an incomplete publication, or a failure).
  std::uint8_t code = 0;
  std::vector<ImportPlanCandidate> candidates;
  /// Candidates were left untested.
  bool cut = false;
};
[[nodiscard]] ImportCandidateSearch import_candidates_at(const publication::SemanticPublication& publication,
                                                         std::string_view uri, std::uint32_t line,
                                                         std::uint32_t character, std::string_view prefix,
                                                         std::span<const std::uint8_t> kinds,
                                                         std::size_t examined_limit = 0);

/// The auto-import candidates of completion: those that pass the candidate
/// test, at most `kCompletionImportsAccepted` after testing at most
/// `kCompletionImportsExamined`. No plan is made: the resolve of the chosen
/// item plans it (`import_candidate_for_element`).
inline constexpr std::size_t kCompletionImportsAccepted = 10;
inline constexpr std::size_t kCompletionImportsExamined = 20;
struct ImportCandidateList {
  std::vector<ImportPlanCandidate> candidates;
  /// 0 every candidate was examined, 1 the examination stopped early, 2 no
  /// importable reference at the position, 4 not a simple name, 6
  /// unavailable.
  std::uint8_t status = 0;
  std::uint8_t completeness_flags = 0;
};
[[nodiscard]] ImportCandidateList completion_import_candidates(const publication::SemanticPublication& publication,
                                                               std::string_view uri, std::uint32_t line,
                                                               std::uint32_t character, std::string_view prefix,
                                                               std::span<const std::uint8_t> kinds);

/// The candidate of one element for the reference at a position, confirmed
/// by one plan that spells the reference as the element's name. `status`:
/// 0 or 1 found (the library flag), 2 no such candidate or no plan, 6 a
/// failure (an incomplete publication, a cancelled plan).
struct ElementImport {
  ImportPlanCandidate candidate;
  std::uint8_t status = 2;
  std::uint8_t completeness_flags = 0;
};
[[nodiscard]] ElementImport import_candidate_for_element(const publication::SemanticPublication& publication,
                                                         std::string_view uri, std::uint32_t line,
                                                         std::uint32_t character, std::uint32_t candidate,
                                                         const ImportPlanOptions& options = {});

/// A text that names an element unambiguously from the reference's scope.
struct ReplacementText {
  std::string text;
  std::uint32_t ordinal = 0;
  std::uint8_t metaclass = 255;
  friend bool operator==(const ReplacementText&, const ReplacementText&) = default;
};

struct ReferenceFixes {
  /// 0 unresolved (candidates), 1 ambiguous (replacements), 2 nothing to
  /// fix there, 4 the reference cannot be fixed, 6 unavailable.
  std::uint8_t kind = 2;
  TextRange reference;
  /// 0 a feature typing, 1 a specialization, 2 any other role.
  std::uint8_t role_class = 2;
  UnresolvedReferenceCandidates unresolved;
  std::vector<ReplacementText> replacements;
  std::uint8_t completeness_flags = 0;
};
[[nodiscard]] ReferenceFixes reference_import_fixes(const publication::SemanticPublication& publication,
                                                    std::string_view uri, std::uint32_t line, std::uint32_t character);

struct UnresolvedReport {
  TextRange reference;
  /// 0 ambiguous (or several candidates), 1 no usable candidate, 2 another
  /// state, 3 one candidate that the chosen imports do not resolve.
  std::uint8_t reason = 0;
  friend bool operator==(const UnresolvedReport&, const UnresolvedReport&) = default;
};

struct FixAllResult {
  /// 0 done, 1 the document is not in the publication, 5 unavailable.
  std::uint8_t tag = 0;
  std::uint8_t completeness_flags = 0;
  /// One per (receiving package, candidate).
  std::vector<ImportPlanCandidate> imports;
  std::vector<TextRange> fixed;
  std::vector<UnresolvedReport> remaining;
  /// Plans made, and whether the combined plan failed and the candidates
  /// were tried one after another (at most `kFixAllFallbackPlans`).
  std::uint32_t plans = 0;
  bool fell_back = false;
};
inline constexpr std::uint32_t kFixAllFallbackPlans = 32;
/// The imports that fix the document's unresolved references. A parse
/// error elsewhere in the document refuses nothing: a reference whose own
/// occurrence meets text the model does not represent remains (reason 1),
/// the others are planned as in a clean document.
[[nodiscard]] FixAllResult fix_all_missing_imports(const publication::SemanticPublication& publication,
                                                   std::string_view uri, const ImportPlanOptions& options = {});

/// A feature that redefines an inherited feature of its own name without
/// writing the operator.
struct ImplicitRedefinition {
  enum class Kind : std::uint8_t { Found, Unresolved, Incomplete };
  Kind kind = Kind::Unresolved;
  std::uint32_t feature = 0;
  std::uint32_t redefined = 0;
  /// The feature's declared name (the operator goes before its start).
  TextRange name;
  std::uint8_t completeness_flags = 0;
};
[[nodiscard]] ImplicitRedefinition implicit_redefinition_at(const publication::SemanticPublication& publication,
                                                            std::string_view uri, std::uint32_t line,
                                                            std::uint32_t character);

}  // namespace velmar::sysml_resolution::model
