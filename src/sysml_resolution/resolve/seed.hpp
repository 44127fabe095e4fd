#pragma once

// What resolution makes of a model, and what it reads of a library's own
// build when it resolves a workspace on that library.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/shared_table.hpp"
#include "lower/model.hpp"
#include "resolve/library_memo.hpp"
#include "resolve/library_pass_shares.hpp"
#include "resolve/outcomes.hpp"
#include "resolve/results.hpp"
#include "resolve/types.hpp"

namespace velmar::sysml_resolution::resolve {

/// A model with its resolution: the frozen lowered model, the resolution
/// results and the type index made from them. The publication index
/// extends it with the tables later stages read.
///
/// The type index and the resolution results keep no position: the copies
/// of a model share them (a layout-only move copies the publication and
/// writes neither), read through `->`, `*` or as `const` references, and
/// written only through `edit()`, which copies them first while shared.
struct ResolvedModel {
  index::SharedTable<index::TypeIndex> type_index;
  index::SharedTable<ResolutionResults> resolution;
  lower::FrozenLoweredModel model;
};

/// What the resolution of a build on a library reuses of the library's own
/// build (the resolution seed): the outcome of every library reference, the
/// candidates of the ambiguous ones, the library's implied relationships,
/// the names of its root elements and the first segments of its unresolved
/// references, and how many elements the library has; and the memo of what
/// builds on the seed compute over the library's elements (shared by the
/// copies of a seed). A stratum built by the pipeline fills the memo before
/// it is handed out, so that its first workspace build finds it as later
/// builds do; a stratum made for all needs fills the pass shares too, and
/// one made for a batch command's single build leaves them to that build,
/// which makes them on the pool beside its run.
///
/// A seed from the pipeline also holds the library's resolved model,
/// frozen: the library never refers to a workspace element, so every row it
/// holds for a library element (member tables, closures, inherited members,
/// implied relationships, type rows) is final, and a workspace build on the
/// seed reads those rows in place and computes only its own. A seed made by
/// hand (tests, benchmarks) has none and every build on it computes the
/// library's rows again.
struct ResolutionSeed {
  std::vector<ReferenceOutcome> outcomes;
  std::vector<lower::ElementIdx> candidates;
  std::vector<ImpliedRelationship> implied_relationships;
  std::set<std::string, std::less<>> root_names;
  std::set<std::string, std::less<>> unresolved_first_segments;
  std::uint32_t element_count = 0;
  std::shared_ptr<LibraryMemo> memo = std::make_shared<LibraryMemo>();
  /// The library's resolved model; null in a seed made by hand.
  std::shared_ptr<const ResolvedModel> library;
  /// What the library-default passes of builds on the seed compute over the
  /// library's rows (shared by the copies of a seed). Without it those
  /// passes walk the whole model.
  std::shared_ptr<LibraryPassShares> pass_shares = std::make_shared<LibraryPassShares>();
  /// The seed is a project layer's: beside the library its documents hold
  /// workspace documents, frozen as they were when the layer was built (a
  /// language-server session's unchanged documents). What holds of the
  /// library holds of them: no document built on the seed is named by them,
  /// and none can change what they own, import or inherit (the seed's two
  /// name sets keep out a build whose root names could). Its documents are
  /// the base by position (they must be the model's first documents, by
  /// identity), whatever their domain.
  bool workspace_layer = false;
  /// On a member layer (a project layer that holds some root elements of
  /// one document, the frozen members of the document being edited): that
  /// document, which a build on the layer continues with the other root
  /// elements (the model's only elements after the base's that lie in a
  /// layer document).
  std::optional<lower::DocumentIdx> member_document;
  /// The seed is given: it holds, for every element and reference of the
  /// model it is made for, what the build of a larger model settled for
  /// them (a member layer made from the publication just built, whose rows
  /// read none of the rows it leaves out): the outcomes, candidates and
  /// implied relationships, the per-segment outcomes of its references
  /// (`given_segments`) and the renamed redefinitions its inherited members
  /// leave out (`given_renamed`). It matches only a model of exactly its rows,
  /// whatever their documents' domain. The driver resolves none of them
  /// again; the rest of the build (members, closures, inheritance, passes)
  /// runs as a build without a seed runs and keeps what such a build keeps.
  bool given = false;
  std::shared_ptr<const SegmentOutcomeMap> given_segments;
  std::optional<std::vector<RenamedRedefinition>> given_renamed;
  /// On a member layer whose live members lie in packages that frozen
  /// packages import: the layer's imports whose tables every build on it
  /// makes again over its own rows (every import of a frozen namespace that
  /// imports a package owning a live member, or one such namespace in
  /// turn), positions among the references, ascending; and the frozen
  /// namespaces whose own or imported members such a build changes (the
  /// packages owning live members, the namespaces of those imports),
  /// ascending: what an import of one brings is the build's, never the
  /// layer's kept contribution. Null on any other seed.
  std::shared_ptr<const std::vector<std::uint32_t>> reexpanded_imports;
  std::shared_ptr<const std::vector<lower::ElementIdx>> open_namespaces;
  /// Of those imports, the ones whose target is a live member (a package
  /// the layer keeps live whole, `import PartDefinitions::*`): every build
  /// on the layer resolves their outcomes again over its own tables, before
  /// it expands them (positions among the references, ascending). Null when
  /// none.
  std::shared_ptr<const std::vector<std::uint32_t>> retargeted_imports;
  /// On a member layer made on the library stratum: that stratum's seed
  /// (its leading rows are the layer's), whose closures and inheritance
  /// frontiers the layer's memo extends with the layer's own rows instead
  /// of making them over every row again. Null on any other seed.
  std::shared_ptr<const ResolutionSeed> made_on;

  /// The number of references the seed covers.
  [[nodiscard]] std::size_t covered_references() const noexcept { return outcomes.size(); }
};

/// What the build of a larger model settled for the rows of a model that
/// follow a frozen library's (a member layer made on the library stratum,
/// given from the publication just built, whose rows read none of the rows
/// it leaves out): one outcome per reference from `first_reference` on; the
/// candidates of the ambiguous ones, the pool that follows the seed's
/// `first_candidate` candidates (the outcomes count from the start of the
/// seed's pool, as a run's do); the implied relationships whose sources lie
/// from `first_element` on; and the per-segment outcomes of those
/// references. A build on the library's seed then resolves none of those
/// references again: they stand as the seed's own do, and the rest of the
/// build reads them as it reads what its driver settled.
struct GivenLaterRows {
  std::uint32_t first_reference = 0;
  std::uint32_t first_element = 0;
  std::uint32_t first_candidate = 0;
  std::vector<ReferenceOutcome> outcomes;
  std::vector<lower::ElementIdx> candidates;
  std::vector<ImpliedRelationship> implied_relationships;
  SegmentOutcomeMap segments;
  /// The type index of the build the rows were given from (null: not kept),
  /// read while the build that takes these rows runs, and how its rows pair
  /// with the model's: per element of the model from `first_element` on its
  /// row there (`given_elements`), per element and per reference there the
  /// model's, or `kNotHeld` (`held_elements`, `held_references`).
  const index::TypeIndex* type_index = nullptr;
  std::vector<std::uint32_t> given_elements;
  std::vector<std::uint32_t> held_elements;
  std::vector<std::uint32_t> held_references;
  static constexpr std::uint32_t kNotHeld = UINT32_MAX;
};

/// Whether a model may reuse the seed: it holds at least the seed's
/// references and elements; those references are held, and those elements
/// lie, in library documents (in the seed's own documents, for a project
/// layer's seed); and no root element of another document bears a name of
/// the seed's two name sets.
[[nodiscard]] bool seed_matches_model(const ResolutionSeed& seed, const lower::FrozenLoweredModel& model);

}  // namespace velmar::sysml_resolution::resolve
