#pragma once

// The check stage: the last step of the analysis. It prepares, once, the
// tables every check reads (elements, references, implied relationships and
// unsupported members by document, owned children, same-named root
// packages, conjugated types), then checks the checked documents (workspace
// documents and the check-scope URIs) one after another in URI order. Each
// document's findings form one run of the list, sorted by range and then
// code text; nothing is deduplicated. On a library stratum the tables of
// the library's elements are the stratum's, made once and shared: a build
// on it prepares only the rows of its own elements.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmar/sysml_resolution/core/digests.hpp"
#include "velmar/sysml_resolution/diagnose/diagnostic.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::check {

/// The library baseline the build hands to the checks.
using index::LibraryBaseline;

/// The library's share of the check stage's tables: the per-element tables
/// over the library's elements, made once from the library's own
/// publication and shared, read-only, by every build on its stratum.
struct LibraryCheckRows;

/// The findings of one document kept per package member for the next build
/// of it (`check/member_findings.hpp`).
struct MemberFindings;

/// A running duration: seconds and nanoseconds.
struct ElapsedTime {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  /// Adds a non-negative span (carrying nanoseconds into seconds).
  void add(std::chrono::nanoseconds span);
};

struct CheckStageInput {
  const index::PublicationIndex* publication = nullptr;
  /// Per document (document order), its parse findings.
  std::span<const lower::DocumentRow> documents;
  /// URIs of further documents to check.
  std::span<const std::string> check_scope;
  LibraryBaseline library_baseline = LibraryBaseline::Admitted;
  /// References whose outcomes name resolution asks not to report (any
  /// order; repeats allowed).
  std::span<const lower::ReferenceIdx> suppressed_references;
  /// Clear while the build has no name resolution: the checks of reference
  /// outcomes, implied relationships and cycles have nothing to judge.
  bool resolution_available = true;
  /// On a library stratum whose seed matches the model (the library's rows
  /// and results are the prefix of the build's): the library's share. The
  /// stage then reads the library elements' rows from it and walks only the
  /// rows after the library's; without it, or when a library document is
  /// to be checked, every row is walked.
  std::shared_ptr<const LibraryCheckRows> library_rows;
  /// The leading documents that are not checked, in scope or not: on a
  /// project layer whose seed matches the model, the layer's documents,
  /// whose findings the layer's own build made.
  lower::DocumentIdx first_checked_document = 0;
  /// A leading document that is checked all the same, for its elements
  /// past the library's share alone (the edited document over a member
  /// layer, whose other elements the layer's build checked). Needs the
  /// share: without it the stage fails with an `InternalError`.
  std::optional<lower::DocumentIdx> continued_document;
  /// Set: the findings of the checked document with the most elements are
  /// kept per package member (`CheckedFindings::member_findings`), and
  /// `previous_members`, the last build's, are reused for the members whose
  /// inputs did not change.
  bool keep_member_findings = false;
  std::shared_ptr<const MemberFindings> previous_members;
};

struct CheckedFindings {
  std::vector<diagnose::SemanticDiagnostic> diagnostics;
  /// Per document, its run of `diagnostics` ({0, 0} for unchecked ones).
  std::vector<index::RangeRow> ranges;
  ElapsedTime namespace_checks;
  /// The inherited members the checks' member walks listed, summed over
  /// the walks (read by tests and benches).
  std::uint64_t inherited_members_listed = 0;
  /// With `keep_member_findings`: the document's findings by member (null
  /// when it could not be split so), how many members it has and how many
  /// were checked.
  std::shared_ptr<const MemberFindings> member_findings;
  std::uint32_t members = 0;
  std::uint32_t members_checked = 0;
};

/// Runs the checks. A failure names the document whose checks met it
/// (`DocumentCapacity`, `InvalidDocumentStorage`); a table that cannot be
/// prepared fails with `Capacity` or `InvalidStorage`.
[[nodiscard]] index::Indexed<CheckedFindings> run_check_stage(const CheckStageInput& input);

/// The library's share of the tables, from the library's own publication
/// (a build of the library alone); `Capacity` for tables beyond 32-bit
/// positions.
[[nodiscard]] index::Indexed<std::shared_ptr<const LibraryCheckRows>> make_library_check_rows(
    const index::PublicationIndex& library);
/// The same for a layer made on a library stratum whose share is `under`
/// and whose record implied `under_implied`: the layer's rows lead with the
/// library's, so the library's rows are taken from `under` and only the
/// layer's later rows are walked (what they cross-subset among the
/// library's marked on a copy). Where the layer's rows do not extend the
/// library's as a build's on the stratum do (a later row owned by or
/// naming a library element, the library elements' implied relationships
/// not the library's own), made whole.
[[nodiscard]] index::Indexed<std::shared_ptr<const LibraryCheckRows>> make_library_check_rows(
    const index::PublicationIndex& layer, const std::shared_ptr<const LibraryCheckRows>& under,
    std::span<const resolve::ImpliedRelationship> under_implied);

/// The documents of [first, end) that are checked: workspace documents and
/// those whose URI is one of `scope`, ascending.
[[nodiscard]] std::vector<lower::DocumentIdx> documents_to_check(const lower::FrozenLoweredModel& model,
                                                                 lower::DocumentIdx first, lower::DocumentIdx end,
                                                                 std::span<const std::string> scope);

/// The order of one document's findings: by range, then by code.
[[nodiscard]] bool finding_less(const diagnose::SemanticDiagnostic& a, const diagnose::SemanticDiagnostic& b);
/// Sorts findings stably by range (start line, start character, end line,
/// end character), then code text.
void sort_findings(std::span<diagnose::SemanticDiagnostic> findings);

}  // namespace velmar::sysml_resolution::check
