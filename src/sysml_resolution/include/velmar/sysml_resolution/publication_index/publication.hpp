#pragma once

// The semantic publication: the analysed, immutable snapshot of one build.
// The pipeline assembles it once; afterwards every reader (queries, editor
// features, reports, export, diagrams, generators) only reads it, through a
// shared pointer, without locks.
//
// Its index tables are the semantic model's own: they are held apart, so
// that a reader outside the model sees the findings, the identity and the
// parses, and asks everything else through the queries (`sysml_query`).

#include <cstdint>
#include <memory>
#include <vector>

#include "velmar/sysml_resolution/core/digests.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "velmar/sysml_resolution/diagnose/diagnostic.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

namespace velmar::sysml_resolution::lower {
struct FrozenLoweredModel;
}  // namespace velmar::sysml_resolution::lower

namespace velmar::sysml_resolution::index {
struct PublicationIndex;
}  // namespace velmar::sysml_resolution::index

namespace velmar::sysml_resolution::check {
struct MemberFindings;
}  // namespace velmar::sysml_resolution::check

namespace velmar::sysml_resolution::publication {

/// The completeness flags of an analysed model.
namespace completeness {
/// A parse finding of error class, or a region the parser recovered over.
inline constexpr std::uint8_t kParseErrors = 1;
/// A member the parser accepted but the model does not represent.
inline constexpr std::uint8_t kUnsupported = 2;
/// The resolution results are incomplete: element queries answer
/// "incomplete".
inline constexpr std::uint8_t kIncomplete = 4;
}  // namespace completeness

struct SemanticPublication {
  SemanticPublication();
  SemanticPublication(const SemanticPublication& other);
  SemanticPublication(SemanticPublication&& other) noexcept;
  SemanticPublication& operator=(const SemanticPublication& other);
  SemanticPublication& operator=(SemanticPublication&& other) noexcept;
  ~SemanticPublication();

  /// The lowered model, resolution results, type index, identities,
  /// qualified names, documents and the other index tables.
  [[nodiscard]] const index::PublicationIndex& index() const noexcept { return *index_; }
  [[nodiscard]] index::PublicationIndex& index() noexcept { return *index_; }

  /// The parse of every document, in document order.
  std::vector<syntax::SharedParsedSource> parsed_documents;
  /// The findings of the build; each document's findings form one run.
  std::vector<diagnose::SemanticDiagnostic> diagnostics;
  /// Per document, its run of `diagnostics`.
  std::vector<index::RangeRow> diagnostic_ranges;
  std::uint8_t flags = 0;
  std::uint8_t completeness_flags = 0;
  /// The identity of the build request, unchanged.
  index::ModelIdentity identity;
  /// A build on a project layer: the layer's publication, and the number
  /// of its documents (the first of this one) whose findings this one
  /// carries as the layer has them. Empty for any other build.
  std::weak_ptr<const SemanticPublication> findings_layer;
  std::uint32_t findings_layer_documents = 0;
  /// The findings of one document by package member, which the next build
  /// of that document may reuse (an editor's build; null for others).
  std::shared_ptr<const check::MemberFindings> member_findings;

  [[nodiscard]] const lower::FrozenLoweredModel& model() const noexcept;
  [[nodiscard]] bool incomplete() const noexcept { return (completeness_flags & completeness::kIncomplete) != 0; }

 private:
  // Null only in a moved-from publication.
  std::unique_ptr<index::PublicationIndex> index_;
};

/// The publication readers share.
using SharedPublication = std::shared_ptr<const SemanticPublication>;

}  // namespace velmar::sysml_resolution::publication
