#pragma once

// One pass of import expansion, as the name-resolution driver repeats it:
// the resolved imports of a model become the two imported-member tables,
// each import reading the tables of the previous pass (or what this pass
// brought into the namespaces it walks).

#include <cstdint>
#include <span>
#include <vector>

#include "resolve/imports.hpp"

namespace velmar::sysml_resolution::resolve {

/// What a pass may start from besides the tables it reads; every field may
/// be left empty (a pass on its own, over no library).
struct ImportPassOptions {
  /// Over a frozen library: what its imports bring.
  const ImportPassBase* base = nullptr;
  /// What an import of one of the model's own namespaces brings is taken
  /// from it while it holds, and kept in it.
  ImportContributionCache* cache = nullptr;
  /// The origins of an earlier pass over the same listed imports (its
  /// contributions shared with this one's through the cache or the
  /// library's memo): a pass whose imports bring the very contributions
  /// they brought there is `unchanged`.
  const ImportOrigins* previous = nullptr;
  /// The members the caller adds to the table of all imported members.
  std::span<const ScopeMemberPair> extra;
  /// For the same elements and memberships in every pass: the
  /// child-namespace lists are made once.
  ChildNamespaceLists* kept_lists = nullptr;
  /// The imported tables of the pass's `tables` are those the pass of
  /// `previous` made (without extra members): a scope whose imports bring
  /// the contributions they brought there keeps its rows of them instead of
  /// having them made again.
  bool tables_from_previous = false;
};

/// The imported tables from the resolved imports among `listed` (positions
/// in the reference table), reading the tables of the previous pass from
/// `tables`. `InvalidStorage` for a position, an import element or a
/// membership-import target outside its table. An import reads the entries
/// this pass brings into the namespaces it walks where their imports were
/// expanded before it (with the options' extra members in the table of all
/// imported members), else those of `tables`.
[[nodiscard]] Indexed<ImportTables> resolve_names_pass(const lower::LoweredTables& model,
                                                       const MembershipRecords& membership,
                                                       std::span<const std::uint32_t> listed,
                                                       std::span<const ReferenceOutcome> outcomes,
                                                       const ScopeTables& tables,
                                                       const ImportPassOptions& options = {});

}  // namespace velmar::sysml_resolution::resolve
