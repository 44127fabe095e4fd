#include "velmar/sysml_resolution/publication/document_dependencies.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::publication {

namespace {

using lower::DocumentIdx;
using lower::ElementIdx;

constexpr std::uint8_t kWorkspaceDomain = 0;

constexpr std::uint32_t kNoUnit = std::numeric_limits<std::uint32_t>::max();

// Calls `visit` with each element `outcome` found: its target, or each of
// its candidates in `candidates`.
template <typename Visit>
void for_each_found(const resolve::ReferenceOutcome& outcome, const std::vector<ElementIdx>& candidates,
                    Visit&& visit) {
  if (outcome.tag == resolve::ReferenceOutcomeTag::Resolved) visit(outcome.target);
  if (outcome.tag == resolve::ReferenceOutcomeTag::Ambiguous) {
    for (std::uint32_t i = 0; i < outcome.candidate_count; ++i) {
      const std::size_t at = std::size_t{outcome.first_candidate} + i;
      if (at < candidates.size()) visit(candidates[at]);
    }
  }
}

// Which units read which, where a unit is a set of elements: a workspace
// document, or one root element of a document with everything it owns.
// `units_` gives each element's unit (`kNoUnit` for one outside every unit);
// a unit reads another when one of its elements reads an element of the
// other, as a list of (reader, read) pairs.
class ReadingGraph {
 public:
  ReadingGraph(const index::PublicationIndex& index, std::size_t units, std::vector<std::uint32_t> unit_of_element)
      : index_(index), model_(index.model), units_(units), unit_of_(std::move(unit_of_element)) {}

  // A pair found by other rules than the graph's own.
  void also(std::uint32_t reader, std::uint32_t read) {
    if (reader != read && reader < units_ && read < units_) pairs_.emplace_back(reader, read);
  }

  // Every pair, then the readers of each unit.
  std::vector<std::vector<std::uint32_t>> readers() {
    add_reference_targets();
    add_implied_relationships();
    add_root_names();
    std::sort(pairs_.begin(), pairs_.end());
    pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
    std::vector<std::vector<std::uint32_t>> out(units_);
    for (const auto& [reader, read] : pairs_) out[read].push_back(reader);
    return out;
  }

 private:
  [[nodiscard]] std::optional<std::uint32_t> unit_of(ElementIdx e) const noexcept {
    if (e >= unit_of_.size() || unit_of_[e] == kNoUnit) return std::nullopt;
    return unit_of_[e];
  }
  void read(std::uint32_t reader, ElementIdx target) {
    const auto read_unit = unit_of(target);
    if (!read_unit || *read_unit == reader) return;
    pairs_.emplace_back(reader, *read_unit);
  }
  void read_outcome(std::uint32_t reader, const resolve::ReferenceOutcome& outcome) {
    for_each_found(outcome, index_.resolution->candidates, [&](ElementIdx target) { read(reader, target); });
  }

  void add_reference_targets() {
    const auto& references = model_.tables.references;
    const auto& resolution = *index_.resolution;
    const auto reader_of = [&](std::size_t r) -> std::optional<std::uint32_t> {
      if (r >= references.size()) return std::nullopt;
      return unit_of(references[r].element);
    };
    for (std::size_t r = 0; r < references.size() && r < resolution.outcomes.size(); ++r) {
      if (const auto reader = reader_of(r)) read_outcome(*reader, resolution.outcomes[r]);
    }
    for (const auto& [r, segments] : resolution.feature_chains) {
      const auto reader = reader_of(r);
      if (!reader) continue;
      for (const resolve::ChainSegment& segment : segments) {
        if (segment.resolved()) read(*reader, segment.element);
      }
    }
    for (const auto& [r, outcomes] : resolution.extra_outcomes) {
      const auto reader = reader_of(r);
      if (!reader) continue;
      for (const resolve::ReferenceOutcome& outcome : outcomes) read_outcome(*reader, outcome);
    }
  }

  void add_implied_relationships() {
    for (const resolve::ImpliedRelationship& implied : index_.resolution->implied_relationships) {
      if (const auto reader = unit_of(implied.source)) read(*reader, implied.target);
    }
  }

  // Units declaring a root element of one name read each other; a unit
  // whose reference did not resolve reads every unit that declares a root
  // element named as that reference's first segment.
  void add_root_names() {
    const auto& elements = model_.tables.elements;
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> roots;
    for (ElementIdx e = 0; e < elements.size(); ++e) {
      const lower::ElementRow& row = elements[e];
      if (row.owner || row.name_state != lower::NameState::Interned) continue;
      const auto unit = unit_of(e);
      if (!unit) continue;
      const auto name = model_.texts.text(row.name);
      if (!name) continue;
      auto& list = roots[*name];
      if (list.empty() || list.back() != *unit) list.push_back(*unit);
    }
    for (auto& [name, list] : roots) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
      for (const std::uint32_t a : list) {
        for (const std::uint32_t b : list) {
          if (a != b) pairs_.emplace_back(a, b);
        }
      }
    }
    const auto& references = model_.tables.references;
    const auto& outcomes = index_.resolution->outcomes;
    for (std::size_t r = 0; r < references.size() && r < outcomes.size(); ++r) {
      if (outcomes[r].tag == resolve::ReferenceOutcomeTag::Resolved ||
          outcomes[r].tag == resolve::ReferenceOutcomeTag::Pending) {
        continue;
      }
      const auto reader = unit_of(references[r].element);
      if (!reader) continue;
      const auto path = model_.paths.path(references[r].path);
      if (!path || path->segments.empty()) continue;
      const auto first = model_.texts.text(path->segments.front());
      if (!first) continue;
      const auto found = roots.find(*first);
      if (found == roots.end()) continue;
      for (const std::uint32_t declaring : found->second) {
        if (declaring != *reader) pairs_.emplace_back(*reader, declaring);
      }
    }
  }

  const index::PublicationIndex& index_;
  const lower::FrozenLoweredModel& model_;
  std::size_t units_;
  std::vector<std::uint32_t> unit_of_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs_;
};

// Adds to `reached` (a closure of `readers`) the unit `seed` and every unit
// that reads it, directly or through others; the units added, in the order
// met.
std::vector<std::uint32_t> reach_more(const std::vector<std::vector<std::uint32_t>>& readers,
                                      std::vector<std::uint8_t>& reached, std::uint32_t seed) {
  std::vector<std::uint32_t> added;
  if (seed >= reached.size() || reached[seed] != 0) return added;
  reached[seed] = 1;
  added.push_back(seed);
  for (std::size_t i = 0; i < added.size(); ++i) {
    for (const std::uint32_t reader : readers[added[i]]) {
      if (reached[reader] != 0) continue;
      reached[reader] = 1;
      added.push_back(reader);
    }
  }
  return added;
}

// Every unit that reads one of `seeds`, directly or through other units,
// and the seeds themselves.
std::vector<std::uint8_t> reached_from(const std::vector<std::vector<std::uint32_t>>& readers,
                                       std::span<const std::uint32_t> seeds) {
  std::vector<std::uint8_t> reached(readers.size(), 0);
  for (const std::uint32_t seed : seeds) reach_more(readers, reached, seed);
  return reached;
}

// The workspace document `uri` of the publication (the last row of that
// identity, as a build orders them), or none.
std::optional<DocumentIdx> workspace_document(const index::PublicationIndex& index, std::string_view uri) {
  const auto& positions = index.model.positions;
  std::optional<DocumentIdx> document;
  for (DocumentIdx d = 0; d < positions.size(); ++d) {
    if (positions[d].identity == uri && positions[d].source_domain == kWorkspaceDomain) document = d;
  }
  return document;
}

}  // namespace

std::vector<std::string> documents_reading(const SemanticPublication& publication,
                                           std::span<const std::string> changed) {
  const index::PublicationIndex& index = publication.index();
  const auto& positions = index.model.positions;
  std::vector<std::uint8_t> reached(positions.size(), 0);
  if (publication.incomplete()) {
    for (DocumentIdx d = 0; d < positions.size(); ++d) reached[d] = positions[d].source_domain == kWorkspaceDomain;
  } else {
    std::map<std::string_view, DocumentIdx> by_uri;
    for (DocumentIdx d = 0; d < positions.size(); ++d) by_uri.emplace(positions[d].identity, d);
    std::vector<std::uint32_t> seeds;
    for (const std::string& uri : changed) {
      const auto found = by_uri.find(uri);
      if (found == by_uri.end() || positions[found->second].source_domain != kWorkspaceDomain) continue;
      seeds.push_back(found->second);
    }
    const auto& elements = index.model.tables.elements;
    std::vector<std::uint32_t> unit_of(elements.size(), kNoUnit);
    for (ElementIdx e = 0; e < elements.size(); ++e) {
      const DocumentIdx d = elements[e].document;
      if (d < positions.size() && positions[d].source_domain == kWorkspaceDomain) unit_of[e] = d;
    }
    reached = reached_from(ReadingGraph(index, positions.size(), std::move(unit_of)).readers(), seeds);
  }
  std::vector<std::string> out;
  for (DocumentIdx d = 0; d < positions.size(); ++d) {
    if (reached[d] != 0) out.push_back(positions[d].identity);
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// The root elements of one document as units: each element of the
// document gets the ordinal of the root element it lies under, and each
// ordinal its root element row. (The members of package bodies are held
// the same way, `member_units`.)
struct RootUnits {
  std::vector<std::uint32_t> unit_of;
  std::vector<ElementIdx> rows;
};

RootUnits root_units(const index::PublicationIndex& index, DocumentIdx document) {
  // A root's owner is absent; an owner is followed until one whose root is
  // known (owners come before what they own but for the rows a lowering
  // adds after the walk, so the walk is short), bounded by the table's size
  // against a broken chain.
  const auto& elements = index.model.tables.elements;
  RootUnits units;
  units.unit_of.assign(elements.size(), kNoUnit);
  std::vector<std::uint32_t>& unit_of = units.unit_of;
  std::vector<std::uint8_t> known(elements.size(), 0);
  std::uint32_t roots = 0;
  std::vector<ElementIdx> chain;
  for (ElementIdx e = 0; e < elements.size(); ++e) {
    if (elements[e].document != document || known[e] != 0) continue;
    chain.clear();
    ElementIdx at = e;
    std::uint32_t unit = kNoUnit;
    while (true) {
      if (known[at] != 0) {
        unit = unit_of[at];
        break;
      }
      chain.push_back(at);
      const auto owner = elements[at].owner;
      if (!owner) {
        unit = roots++;
        break;
      }
      if (*owner >= elements.size() || elements[*owner].document != document || chain.size() > elements.size()) {
        break;
      }
      at = *owner;
    }
    for (const ElementIdx c : chain) {
      unit_of[c] = unit;
      known[c] = 1;
    }
  }
  // Roots were numbered as first met; number them again in the order of
  // the text. That is their row order in a build of the whole document; a
  // build on a member layer holds the frozen root elements' rows first and
  // the live ones' after them.
  for (ElementIdx e = 0; e < elements.size(); ++e) {
    if (elements[e].document == document && !elements[e].owner && unit_of[e] != kNoUnit) units.rows.push_back(e);
  }
  std::stable_sort(units.rows.begin(), units.rows.end(),
                   [&](ElementIdx a, ElementIdx b) { return elements[a].span.offset < elements[b].span.offset; });
  std::vector<std::uint32_t> order(roots, kNoUnit);
  for (std::uint32_t next = 0; next < units.rows.size(); ++next) order[unit_of[units.rows[next]]] = next;
  for (std::uint32_t& unit : unit_of) {
    if (unit != kNoUnit) unit = order[unit];
  }
  return units;
}

std::vector<std::uint32_t> reached_list(const std::vector<std::uint8_t>& reached) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t r = 0; r < reached.size(); ++r) {
    if (reached[r] != 0) out.push_back(r);
  }
  return out;
}

// The units that read `changed` (a closure of `readers`), widened by its
// neighbours
// (in `rows`, the units' rows in the order of the text), one
// after and one before in turn, each with its readers, while the bytes of
// the units' rows held stay within `window`: a neighbour that would bring
// an anonymous unit in is passed over (it stays frozen), one that would
// pass the budget ends the widening on its side. A set that holds an
// anonymous unit already is not widened. In unit order.
// (`unit_bytes`, `unit_anonymous`: each unit's row's bytes, and whether it
// is unnamed.)
std::vector<std::uint32_t> widened_around(const std::vector<std::vector<std::uint32_t>>& readers, std::uint32_t changed,
                                          RootWindow window, const std::vector<std::uint64_t>& unit_bytes,
                                          const std::vector<std::uint8_t>& unit_anonymous) {
  const auto count = static_cast<std::uint32_t>(unit_bytes.size());
  if (changed >= count) return {};
  const auto anonymous = [&](std::uint32_t r) { return unit_anonymous[r] != 0; };
  const auto bytes = [&](std::uint32_t r) { return unit_bytes[r]; };
  std::vector<std::uint8_t> reached(count, 0);
  std::uint64_t held = 0;
  bool whole = true;
  for (const std::uint32_t r : reach_more(readers, reached, changed)) {
    held += bytes(r);
    whole = whole && !anonymous(r);
  }
  if (!whole) return reached_list(reached);
  const std::uint64_t more_than_own =
      window.most_added > std::numeric_limits<std::uint64_t>::max() - held ? std::numeric_limits<std::uint64_t>::max()
                                                                           : held + window.most_added;
  const std::uint64_t budget = std::max(window.bytes, std::min(window.times_own * held, more_than_own));
  std::uint32_t after = changed + 1;
  std::uint32_t before = changed;  // the next one before is `before - 1`
  bool open_after = true;
  bool open_before = true;
  for (bool forward = true; open_after || open_before; forward = !forward) {
    bool& open = forward ? open_after : open_before;
    if (open && (forward ? after >= count : before == 0)) open = false;
    if (!open) continue;
    const std::uint32_t next = forward ? after++ : --before;
    if (reached[next] != 0 || anonymous(next)) continue;
    std::vector<std::uint8_t> trial = reached;
    std::uint64_t more = 0;
    bool named = true;
    for (const std::uint32_t r : reach_more(readers, trial, next)) {
      more += bytes(r);
      named = named && !anonymous(r);
    }
    if (!named) continue;
    if (held + more > budget) {
      open = false;
      continue;
    }
    reached = std::move(trial);
    held += more;
  }
  return reached_list(reached);
}

// The bytes of the units' rows `rows`, and whether each is unnamed.
std::pair<std::vector<std::uint64_t>, std::vector<std::uint8_t>> unit_sizes(
    const lower::LayeredRows<lower::ElementRow>& elements, const std::vector<ElementIdx>& rows) {
  std::pair<std::vector<std::uint64_t>, std::vector<std::uint8_t>> sizes;
  sizes.first.reserve(rows.size());
  sizes.second.reserve(rows.size());
  for (const ElementIdx row : rows) {
    sizes.first.push_back(elements[row].span.len);
    sizes.second.push_back(elements[row].name_state != lower::NameState::Interned ? 1 : 0);
  }
  return sizes;
}

std::vector<std::uint32_t> widened_around(const std::vector<std::vector<std::uint32_t>>& readers, std::uint32_t changed,
                                          RootWindow window, const lower::LayeredRows<lower::ElementRow>& elements,
                                          const std::vector<ElementIdx>& rows) {
  const auto [bytes, anonymous] = unit_sizes(elements, rows);
  return widened_around(readers, changed, window, bytes, anonymous);
}

}  // namespace

std::optional<std::vector<std::uint32_t>> root_elements_reading(const SemanticPublication& publication,
                                                                std::string_view uri,
                                                                std::span<const std::uint32_t> changed) {
  if (publication.incomplete()) return std::nullopt;
  const index::PublicationIndex& index = publication.index();
  const std::optional<DocumentIdx> document = workspace_document(index, uri);
  if (!document) return std::nullopt;
  RootUnits units = root_units(index, *document);
  const std::size_t roots = units.rows.size();
  return reached_list(reached_from(ReadingGraph(index, roots, std::move(units.unit_of)).readers(), changed));
}

std::optional<std::vector<std::uint32_t>> root_elements_around(const SemanticPublication& publication,
                                                               std::string_view uri, std::uint32_t changed,
                                                               RootWindow window) {
  if (publication.incomplete()) return std::nullopt;
  const index::PublicationIndex& index = publication.index();
  const std::optional<DocumentIdx> document = workspace_document(index, uri);
  if (!document) return std::nullopt;
  RootUnits units = root_units(index, *document);
  const auto roots = static_cast<std::uint32_t>(units.rows.size());
  const auto& elements = index.model.tables.elements;
  const std::vector<std::vector<std::uint32_t>> readers = ReadingGraph(index, roots, std::move(units.unit_of)).readers();
  return widened_around(readers, changed, window, elements, units.rows);
}

namespace {

bool is_package_kind(lower::ElementKind kind) noexcept {
  return kind == lower::ElementKind::Package || kind == lower::ElementKind::LibraryPackage ||
         kind == lower::ElementKind::Namespace;
}

// The namespaces whose owned members a name looked up from an element may
// be found among, whatever a change inside one member renames: the element
// and those it lies under (the root namespace always), and what their
// imports bring, each import taken as a recursive one of its target and a
// membership import of the target's owner (whatever its form), again
// through the imports of the namespaces so reached. A look-up from under a
// definition or a usage also reaches what any such element's imports
// bring: a type inherits what its supertypes import, wherever they lie.
class SegmentScopes {
 public:
  explicit SegmentScopes(const index::PublicationIndex& index) : index_(index), model_(index.model) {
    const auto& elements = model_.tables.elements;
    const auto& references = model_.tables.references;
    const auto& resolution = *index_.resolution;
    // Only workspace imports can bring a workspace member: a library
    // namespace imports the library alone.
    const auto in_workspace = [&](ElementIdx e) {
      return e < elements.size() && elements[e].document < model_.positions.size() &&
             model_.positions[elements[e].document].source_domain == kWorkspaceDomain;
    };
    std::unordered_map<ElementIdx, std::size_t> owner_at;
    for (std::size_t r = 0; r < references.size() && r < resolution.outcomes.size(); ++r) {
      const lower::ReferenceRow& row = references[r];
      if (!is_import_kind(row.kind) || !in_workspace(row.element)) continue;
      ElementIdx importer = row.element;
      const lower::ElementKind kind = elements[importer].kind;
      if (kind == lower::ElementKind::Import || kind == lower::ElementKind::Expose) {
        // An import outside every namespace is the root namespace's.
        importer = elements[importer].owner.value_or(kRootScope);
      }
      if (importer != kRootScope && importer >= elements.size()) continue;
      auto [at, fresh] = owner_at.emplace(importer, imports_.size());
      if (fresh) imports_.push_back(Imports{importer, {}});
      std::vector<ElementIdx>& targets = imports_[at->second].targets;
      for_each_found(resolution.outcomes[r], resolution.candidates, [&](ElementIdx target) {
        if (in_workspace(target)) targets.push_back(target);
      });
    }
    // What a segment before a later one may have found: the workspace
    // elements under that name (declared or effective, short ones too),
    // and what an alias among them stands for. Only the names a workspace
    // reference holds before its last segment are asked for.
    std::vector<lower::TextId> wanted;
    for (const lower::ReferenceRow& row : references) {
      if (!in_workspace(row.element)) continue;
      const auto path = model_.paths.path(row.path);
      if (path && path->segments.size() > 1) wanted.insert(wanted.end(), path->segments.begin(), path->segments.end() - 1);
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const auto add = [&](lower::TextId name, ElementIdx e) {
      if (std::binary_search(wanted.begin(), wanted.end(), name)) named_[name].push_back(e);
    };
    const auto& effective = resolution.effective_names;
    const auto& details = model_.tables.details;
    for (ElementIdx e = 0; e < elements.size() && !wanted.empty(); ++e) {
      if (!in_workspace(e)) continue;
      const lower::ElementRow& row = elements[e];
      if (row.name_state == lower::NameState::Interned) add(row.name, e);
      if (e < details.size() && details[e].short_name) add(*details[e].short_name, e);
      if (e < effective.size()) {
        const resolve::EffectiveName& name = effective[e];
        if (name.name_state == resolve::NameSlot::Named) add(name.name, e);
        if (name.short_state == resolve::NameSlot::Named) add(name.short_name, e);
      }
    }
    for (std::size_t r = 0; r < references.size() && r < resolution.outcomes.size(); ++r) {
      const lower::ReferenceRow& row = references[r];
      if (!in_workspace(row.element) || elements[row.element].kind != lower::ElementKind::Alias) continue;
      for_each_found(resolution.outcomes[r], resolution.candidates,
                     [&](ElementIdx target) { stands_for_[row.element].push_back(target); });
    }

    // A type inherits what its supertypes import, wherever they lie: a
    // look-up from under a definition or a usage reaches what every
    // definition or usage that imports anything brings.
    for (const Imports& imports : imports_) {
      if (imports.importer != kRootScope && !is_package_kind(elements[imports.importer].kind)) {
        typed_importers_.push_back(imports.importer);
      }
    }
  }

  // Namespaces whose own members are reached, and those whose every
  // nested member is; both sorted.
  struct Scopes {
    std::vector<ElementIdx> flat;
    std::vector<ElementIdx> deep;
  };

  // The scopes of a look-up from `element`.
  [[nodiscard]] const Scopes& from(ElementIdx element) { return of(element); }

  // What the segments of `segments` before `end` may have found, when
  // their findings are not kept, looked up from `element`: each segment the
  // workspace elements under its name (declared or effective, short ones
  // too) that the look-up can reach from what the segment before may have
  // found (a member of a definition or a usage may be found through what
  // it is inherited by, so any), and what an alias among them stands for.
  // A library element holds no workspace member, and a segment that found
  // nothing lets the next find nothing.
  [[nodiscard]] std::vector<ElementIdx> found_before(ElementIdx element, std::span<const lower::TextId> segments,
                                                     std::size_t end) {
    const auto& elements = model_.tables.elements;
    std::vector<ElementIdx> from{element};
    std::vector<const Scopes*> from_scopes;
    for (std::size_t s = 0; s < end && !from.empty(); ++s) {
      std::vector<ElementIdx> next;
      const auto named = named_.find(segments[s]);
      if (named == named_.end()) return {};
      from_scopes.clear();
      for (const ElementIdx f : from) from_scopes.push_back(&of(f));
      for (const ElementIdx candidate : named->second) {
        const auto owner = elements[candidate].owner;
        const bool found = !owner || !is_package_kind(elements[*owner].kind) ||
                           std::any_of(from_scopes.begin(), from_scopes.end(),
                                       [&](const Scopes* f) { return reaches(*f, owner); });
        if (!found) continue;
        next.push_back(candidate);
        if (const auto alias = stands_for_.find(candidate); alias != stands_for_.end()) {
          for (const ElementIdx target : alias->second) {
            if (target < elements.size()) next.push_back(target);
          }
        }
      }
      std::sort(next.begin(), next.end());
      next.erase(std::unique(next.begin(), next.end()), next.end());
      from = std::move(next);
    }
    return from;
  }

  // Whether a member owned by `owner` (none: a root element) may be what
  // a look-up in `scopes` finds.
  [[nodiscard]] bool reaches(const Scopes& scopes, std::optional<ElementIdx> owner) const {
    if (!owner) return true;
    if (std::binary_search(scopes.flat.begin(), scopes.flat.end(), *owner)) return true;
    return under_any(*owner, scopes.deep);
  }

 private:
  // The root namespace, which every chain of owners ends in.
  static constexpr ElementIdx kRootScope = std::numeric_limits<ElementIdx>::max();

  struct Imports {
    ElementIdx importer = 0;
    std::vector<ElementIdx> targets;
  };

  [[nodiscard]] static bool is_import_kind(lower::ReferenceKind kind) noexcept {
    return kind == lower::ReferenceKind::NamespaceImport || kind == lower::ReferenceKind::MembershipImport ||
           kind == lower::ReferenceKind::FilterImport || kind == lower::ReferenceKind::ViewExpose;
  }

  // Whether `e` or one of its owners is one of `roots` (sorted).
  [[nodiscard]] bool under_any(ElementIdx e, const std::vector<ElementIdx>& roots) const {
    if (roots.empty() || e == kRootScope) return false;
    const auto& elements = model_.tables.elements;
    std::optional<ElementIdx> at = e;
    for (std::size_t steps = 0; at && *at < elements.size() && steps <= elements.size(); ++steps) {
      if (std::binary_search(roots.begin(), roots.end(), *at)) return true;
      at = elements[*at].owner;
    }
    return false;
  }

  // The scopes of a look-up from `element`: made once per nearest package
  // and whether a definition or a usage lies below it.
  const Scopes& of(ElementIdx element) {
    if (const auto known = by_element_.find(element); known != by_element_.end()) return *known->second;
    const Scopes& scopes = made_of(element);
    by_element_.emplace(element, &scopes);
    return scopes;
  }

  const Scopes& made_of(ElementIdx element) {
    const auto& elements = model_.tables.elements;
    std::optional<ElementIdx> package;
    bool typed = false;
    std::optional<ElementIdx> at = element;
    for (std::size_t steps = 0; at && *at < elements.size() && steps <= elements.size(); ++steps) {
      if (is_package_kind(elements[*at].kind)) {
        package = *at;
        break;
      }
      typed = true;
      at = elements[*at].owner;
    }
    const auto key = std::make_pair(package.value_or(kRootScope), typed);
    if (const auto found = memo_.find(key); found != memo_.end()) return found->second;
    Scopes scopes;
    at = element;
    for (std::size_t steps = 0; at && *at < elements.size() && steps <= elements.size(); ++steps) {
      scopes.flat.push_back(*at);
      at = elements[*at].owner;
    }
    scopes.flat.push_back(kRootScope);
    if (typed) scopes.flat.insert(scopes.flat.end(), typed_importers_.begin(), typed_importers_.end());
    const auto settle = [](std::vector<ElementIdx>& list) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    };
    settle(scopes.flat);
    // What the imports of every namespace reached bring, until no more is
    // reached.
    std::vector<std::uint8_t> taken(imports_.size(), 0);
    for (bool more = true; more;) {
      more = false;
      std::vector<ElementIdx> flat;
      std::vector<ElementIdx> deep;
      for (std::size_t i = 0; i < imports_.size(); ++i) {
        if (taken[i] != 0) continue;
        const ElementIdx importer = imports_[i].importer;
        if (!std::binary_search(scopes.flat.begin(), scopes.flat.end(), importer) &&
            !under_any(importer, scopes.deep)) {
          continue;
        }
        taken[i] = 1;
        more = true;
        for (const ElementIdx target : imports_[i].targets) {
          deep.push_back(target);
          if (target < elements.size() && elements[target].owner) flat.push_back(*elements[target].owner);
        }
      }
      scopes.flat.insert(scopes.flat.end(), flat.begin(), flat.end());
      scopes.deep.insert(scopes.deep.end(), deep.begin(), deep.end());
      settle(scopes.flat);
      settle(scopes.deep);
    }
    return memo_.emplace(key, std::move(scopes)).first->second;
  }

  const index::PublicationIndex& index_;
  const lower::FrozenLoweredModel& model_;
  std::vector<Imports> imports_;
  std::vector<ElementIdx> typed_importers_;
  std::unordered_map<lower::TextId, std::vector<ElementIdx>> named_;
  std::unordered_map<ElementIdx, std::vector<ElementIdx>> stands_for_;
  // Node-based: the scopes stay where they are as more are made.
  std::map<std::pair<ElementIdx, bool>, Scopes> memo_;
  std::unordered_map<ElementIdx, const Scopes*> by_element_;
};

// The members of package bodies of one document as units: each element of
// the document gets the unit of the nearest element above it, itself
// included, that is a root element or is owned by a package; each unit its
// row (in the order first met, not the text's).
RootUnits member_units(const index::PublicationIndex& index, DocumentIdx document) {
  const auto& elements = index.model.tables.elements;
  RootUnits units;
  units.unit_of.assign(elements.size(), kNoUnit);
  const auto heads_unit = [&](ElementIdx e) {
    const auto owner = elements[e].owner;
    return !owner || (*owner < elements.size() && is_package_kind(elements[*owner].kind));
  };
  std::vector<ElementIdx> chain;
  for (ElementIdx e = 0; e < elements.size(); ++e) {
    if (elements[e].document != document || units.unit_of[e] != kNoUnit) continue;
    chain.clear();
    ElementIdx at = e;
    std::uint32_t unit = kNoUnit;
    // Bounded by the table's size against a broken chain of owners.
    while (chain.size() <= elements.size()) {
      if (units.unit_of[at] != kNoUnit) {
        unit = units.unit_of[at];
        break;
      }
      chain.push_back(at);
      if (heads_unit(at)) {
        unit = static_cast<std::uint32_t>(units.rows.size());
        units.rows.push_back(at);
        break;
      }
      const ElementIdx owner = *elements[at].owner;
      if (elements[owner].document != document) break;
      at = owner;
    }
    for (const ElementIdx c : chain) units.unit_of[c] = unit;
  }
  return units;
}

// The innermost unit of `units` whose row holds the byte `offset`.
std::optional<std::uint32_t> innermost_unit(const lower::LayeredRows<lower::ElementRow>& elements, const RootUnits& units,
                                            std::uint32_t offset) {
  std::optional<std::uint32_t> changed;
  for (std::uint32_t u = 0; u < units.rows.size(); ++u) {
    const sysml_parser::Span span = elements[units.rows[u]].span;
    if (offset < span.offset || offset - span.offset > span.len) continue;
    if (!changed || span.len < elements[units.rows[*changed]].span.len) changed = u;
  }
  return changed;
}

// The readers of each member of package bodies of `document` (`units`,
// `member_units`), by the rules `package_members_reading` states; the
// names `names_after` are declared by the unit `changed` after a change.
std::vector<std::vector<std::uint32_t>> member_readers(const index::PublicationIndex& index, DocumentIdx document,
                                                       const RootUnits& units, std::optional<std::uint32_t> changed,
                                                       std::span<const std::string> names_after) {
  const auto& model = index.model;
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  const auto count = static_cast<std::uint32_t>(units.rows.size());
  // The names each unit's row declares.
  std::unordered_map<lower::TextId, std::vector<std::uint32_t>> declaring;
  std::map<std::pair<std::uint32_t, lower::TextId>, std::vector<std::uint32_t>> by_scope;
  const auto declared = [&](ElementIdx row, auto&& visit) {
    if (elements[row].name_state == lower::NameState::Interned) visit(elements[row].name);
    if (row < details.size() && details[row].short_name) visit(*details[row].short_name);
  };
  for (std::uint32_t u = 0; u < count; ++u) {
    const ElementIdx row = units.rows[u];
    const auto owner = elements[row].owner;
    const std::uint32_t scope = owner ? *owner + 1 : 0;
    declared(row, [&](lower::TextId name) {
      declaring[name].push_back(u);
      by_scope[{scope, name}].push_back(u);
    });
  }
  std::vector<lower::TextId> after;
  for (const std::string& name : names_after) {
    if (const auto id = model.texts.find(name)) after.push_back(*id);
  }
  std::sort(after.begin(), after.end());
  const auto is_after = [&](lower::TextId name) { return std::binary_search(after.begin(), after.end(), name); };

  ReadingGraph graph(index, count, units.unit_of);
  for (const auto& [key, list] : by_scope) {
    for (const std::uint32_t a : list) {
      for (const std::uint32_t b : list) graph.also(a, b);
    }
  }
  for (std::uint32_t u = 0; u < count; ++u) {
    bool declares_after = false;
    declared(units.rows[u], [&](lower::TextId name) { declares_after = declares_after || is_after(name); });
    if (declares_after && changed) graph.also(u, *changed);
  }
  // A first segment is looked up in the scopes around its reference: it
  // reads the members of those scopes that declare it. A later segment of
  // a qualified name or a feature chain is looked up in what the segment
  // before it found (a change that moves that is read by the segment
  // before): it reads the members of that element's scopes that declare
  // it. One after a segment that found no one element reads every member
  // that declares it.
  SegmentScopes scopes(index);
  const auto owner_of_unit = [&](std::uint32_t u) { return elements[units.rows[u]].owner; };
  const auto& references = model.tables.references;
  const auto& segment_outcomes = index.resolution->extra_outcomes;
  for (std::size_t r = 0; r < references.size(); ++r) {
    const ElementIdx element = references[r].element;
    if (element >= units.unit_of.size() || units.unit_of[element] == kNoUnit) continue;
    const std::uint32_t reader = units.unit_of[element];
    const auto path = model.paths.path(references[r].path);
    if (!path) continue;
    const auto outcomes = segment_outcomes.find(static_cast<std::uint32_t>(r));
    const bool qualified = !references[r].segment_marks.has_value() && outcomes != segment_outcomes.end() &&
                           outcomes->second.size() == path->segments.size();
    const auto chain = index.resolution->feature_chains.find(static_cast<lower::ReferenceIdx>(r));
    const bool chained = references[r].segment_marks.has_value() &&
                         chain != index.resolution->feature_chains.end() &&
                         chain->second.size() == path->segments.size();
    for (std::size_t s = 0; s < path->segments.size(); ++s) {
      // Where the segment is looked up: around the reference, in what the
      // segment before found, or anywhere.
      std::optional<ElementIdx> from;
      if (s == 0) {
        from = element;
      } else if (qualified && outcomes->second[s - 1].tag == resolve::ReferenceOutcomeTag::Resolved) {
        from = outcomes->second[s - 1].target;
      } else if (chained && chain->second[s - 1].resolved()) {
        from = chain->second[s - 1].element;
      }
      // Made when a member declares the segment, as few do.
      const SegmentScopes::Scopes* looked_in = nullptr;
      // Made when a member declares the segment, as few do: without the
      // segment before's finding, what it may have found.
      std::optional<std::vector<const SegmentScopes::Scopes*>> found_before;
      const auto reaches = [&](std::uint32_t unit) {
        if (!from) {
          if (!found_before) {
            found_before.emplace();
            for (const ElementIdx f : scopes.found_before(element, path->segments, s)) {
              found_before->push_back(&scopes.from(f));
            }
          }
          return std::any_of(found_before->begin(), found_before->end(), [&](const SegmentScopes::Scopes* f) {
            return scopes.reaches(*f, owner_of_unit(unit));
          });
        }
        if (looked_in == nullptr) looked_in = &scopes.from(*from);
        return scopes.reaches(*looked_in, owner_of_unit(unit));
      };
      const lower::TextId segment = path->segments[s];
      if (changed && is_after(segment) && reaches(*changed)) graph.also(reader, *changed);
      const auto found = declaring.find(segment);
      if (found == declaring.end()) continue;
      for (const std::uint32_t read : found->second) {
        if (reaches(read)) graph.also(reader, read);
      }
    }
  }
  // Imports and aliases: read by every member under their package.
  std::unordered_map<ElementIdx, std::vector<std::uint32_t>> bringing;
  for (std::uint32_t u = 0; u < count; ++u) {
    const lower::ElementRow& row = elements[units.rows[u]];
    if ((row.kind == lower::ElementKind::Import || row.kind == lower::ElementKind::Alias) && row.owner) {
      bringing[*row.owner].push_back(u);
    }
  }
  if (!bringing.empty()) {
    for (std::uint32_t u = 0; u < count; ++u) {
      std::optional<ElementIdx> at = units.rows[u];
      for (std::size_t steps = 0; at && steps <= elements.size(); ++steps) {
        if (const auto found = bringing.find(*at); found != bringing.end()) {
          for (const std::uint32_t read : found->second) graph.also(u, read);
        }
        at = elements[*at].owner;
        if (at && (*at >= elements.size() || elements[*at].document != document)) break;
      }
    }
  }
  return graph.readers();
}

}  // namespace

std::optional<std::vector<sysml_parser::Span>> package_members_reading(const SemanticPublication& publication,
                                                                       std::string_view uri, std::uint32_t offset,
                                                                       std::span<const std::string> names_after) {
  if (publication.incomplete()) return std::nullopt;
  const index::PublicationIndex& index = publication.index();
  const std::optional<DocumentIdx> document = workspace_document(index, uri);
  if (!document) return std::nullopt;
  const auto& elements = index.model.tables.elements;
  const RootUnits units = member_units(index, *document);
  const std::optional<std::uint32_t> changed = innermost_unit(elements, units, offset);
  if (!changed) return std::nullopt;
  const std::vector<std::uint8_t> reached = reached_from(member_readers(index, *document, units, changed, names_after),
                                                         std::span<const std::uint32_t>(&*changed, 1));
  std::vector<sysml_parser::Span> spans;
  for (std::uint32_t u = 0; u < units.rows.size(); ++u) {
    if (reached[u] != 0) spans.push_back(elements[units.rows[u]].span);
  }
  std::sort(spans.begin(), spans.end(), [](const sysml_parser::Span& a, const sysml_parser::Span& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.len > b.len;
  });
  return spans;
}

std::optional<std::vector<sysml_parser::Span>> package_members_reading_targets(const SemanticPublication& publication,
                                                                               std::string_view uri,
                                                                               sysml_parser::Span inside) {
  if (publication.incomplete()) return std::nullopt;
  const index::PublicationIndex& index = publication.index();
  const std::optional<DocumentIdx> document = workspace_document(index, uri);
  if (!document) return std::nullopt;
  const auto& elements = index.model.tables.elements;
  RootUnits units = member_units(index, *document);
  std::vector<std::uint32_t> seeds;
  for (std::uint32_t u = 0; u < units.rows.size(); ++u) {
    const sysml_parser::Span span = elements[units.rows[u]].span;
    if (inside.offset <= span.offset && span.end() <= inside.end()) seeds.push_back(u);
  }
  if (seeds.empty()) return std::nullopt;
  const std::size_t count = units.rows.size();
  const std::vector<std::uint8_t> reached =
      reached_from(ReadingGraph(index, count, std::move(units.unit_of)).readers(), seeds);
  std::vector<sysml_parser::Span> spans;
  for (std::uint32_t u = 0; u < count; ++u) {
    if (reached[u] != 0) spans.push_back(elements[units.rows[u]].span);
  }
  std::sort(spans.begin(), spans.end(), [](const sysml_parser::Span& a, const sysml_parser::Span& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.len > b.len;
  });
  return spans;
}

namespace {

// The rows of the first-level members of the one root package of
// `document`, in the order of the text, and the package's row. None when
// the document has other than one root element row, that one is no
// package, or a member of it is an import or an alias (what they bring is
// found under names they do not declare). With `package_at`, the root
// element row whose span holds that byte, of any number of them.
std::optional<std::pair<std::vector<ElementIdx>, ElementIdx>> root_package_rows(
    const index::PublicationIndex& index, DocumentIdx document, std::optional<std::uint32_t> package_at) {
  const auto& elements = index.model.tables.elements;
  std::optional<ElementIdx> package;
  for (ElementIdx e = 0; e < elements.size(); ++e) {
    if (elements[e].document != document || elements[e].owner) continue;
    if (package_at) {
      if (elements[e].span.offset <= *package_at && *package_at < elements[e].span.end()) package = e;
      continue;
    }
    if (package) return std::nullopt;
    package = e;
  }
  if (!package) return std::nullopt;
  const lower::ElementKind kind = elements[*package].kind;
  if (kind != lower::ElementKind::Package && kind != lower::ElementKind::LibraryPackage) return std::nullopt;
  std::vector<ElementIdx> rows;
  for (ElementIdx e = *package + 1; e < elements.size(); ++e) {
    if (elements[e].owner != package || elements[e].document != document) continue;
    // The package's own imports stay with the package; an alias brings
    // members under names they do not declare, which no unit can follow.
    if (elements[e].kind == lower::ElementKind::Alias) return std::nullopt;
    if (elements[e].kind == lower::ElementKind::Import) continue;
    rows.push_back(e);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [&](ElementIdx a, ElementIdx b) { return elements[a].span.offset < elements[b].span.offset; });
  return std::pair(std::move(rows), *package);
}

// Those members as units: each element under a member gets the member's
// ordinal, each ordinal the member's row; the package's own row is in none.
std::optional<RootUnits> root_package_units(const index::PublicationIndex& index, DocumentIdx document,
                                            std::optional<std::uint32_t> package_at) {
  const auto& elements = index.model.tables.elements;
  auto rows = root_package_rows(index, document, package_at);
  if (!rows) return std::nullopt;
  const ElementIdx package = rows->second;
  RootUnits units;
  units.rows = std::move(rows->first);
  units.unit_of.assign(elements.size(), kNoUnit);
  std::vector<std::uint8_t> known(elements.size(), 0);
  for (std::uint32_t u = 0; u < units.rows.size(); ++u) {
    units.unit_of[units.rows[u]] = u;
    known[units.rows[u]] = 1;
  }
  known[package] = 1;
  // An owner is followed until one whose unit is known, bounded by the
  // table's size against a broken chain.
  std::vector<ElementIdx> chain;
  for (ElementIdx e = 0; e < elements.size(); ++e) {
    if (elements[e].document != document || known[e] != 0) continue;
    chain.clear();
    ElementIdx at = e;
    std::uint32_t unit = kNoUnit;
    while (chain.size() <= elements.size()) {
      if (known[at] != 0) {
        unit = units.unit_of[at];
        break;
      }
      chain.push_back(at);
      const auto owner = elements[at].owner;
      if (!owner || *owner >= elements.size() || elements[*owner].document != document) break;
      at = *owner;
    }
    for (const ElementIdx c : chain) {
      units.unit_of[c] = unit;
      known[c] = 1;
    }
  }
  return units;
}

// Which first-level members (`first`) of the one root package of
// `document` read which: a member reads another when an element under it
// reads an element under the other by the rules of `root_elements_reading`
// (targets, candidates, implied relationships), or reads the other member
// itself by name (`package_members_reading`'s rules for the member's own
// row: its name, where a reference's look-up can reach the package).
std::vector<std::vector<std::uint32_t>> first_level_readers(const index::PublicationIndex& index, DocumentIdx document,
                                                            const RootUnits& first) {
  std::vector<std::vector<std::uint32_t>> readers = ReadingGraph(index, first.rows.size(), first.unit_of).readers();
  const RootUnits deep = member_units(index, document);
  const std::vector<std::vector<std::uint32_t>> by_name = member_readers(index, document, deep, std::nullopt, {});
  for (std::uint32_t read = 0; read < by_name.size(); ++read) {
    const ElementIdx row = deep.rows[read];
    const std::uint32_t to = first.unit_of[row];
    if (to == kNoUnit || first.rows[to] != row) continue;
    for (const std::uint32_t reader : by_name[read]) {
      const std::uint32_t from = first.unit_of[deep.rows[reader]];
      if (from != kNoUnit && from != to) readers[to].push_back(from);
    }
  }
  for (std::vector<std::uint32_t>& list : readers) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return readers;
}

}  // namespace

std::optional<std::vector<sysml_parser::Span>> root_package_member_spans(const SemanticPublication& publication,
                                                                        std::string_view uri,
                                                                        std::optional<std::uint32_t> package_at) {
  const index::PublicationIndex& index = publication.index();
  const std::optional<DocumentIdx> document = workspace_document(index, uri);
  if (!document) return std::nullopt;
  const auto rows = root_package_rows(index, *document, package_at);
  if (!rows) return std::nullopt;
  std::vector<sysml_parser::Span> spans;
  spans.reserve(rows->first.size());
  for (const ElementIdx row : rows->first) spans.push_back(index.model.tables.elements[row].span);
  return spans;
}

std::optional<RootPackageMemberReaders> root_package_member_readers(const SemanticPublication& publication,
                                                                    std::string_view uri,
                                                                    std::optional<std::uint32_t> package_at) {
  if (publication.incomplete()) return std::nullopt;
  const index::PublicationIndex& index = publication.index();
  const std::optional<DocumentIdx> document = workspace_document(index, uri);
  if (!document) return std::nullopt;
  const auto units = root_package_units(index, *document, package_at);
  if (!units) return std::nullopt;
  RootPackageMemberReaders members;
  members.readers = first_level_readers(index, *document, *units);
  std::tie(members.bytes, members.anonymous) = unit_sizes(index.model.tables.elements, units->rows);
  return members;
}

std::vector<std::uint32_t> root_package_members_reading(const RootPackageMemberReaders& members,
                                                        std::span<const std::uint32_t> changed) {
  return reached_list(reached_from(members.readers, changed));
}

std::vector<std::uint32_t> root_package_members_around(const RootPackageMemberReaders& members, std::uint32_t changed,
                                                       RootWindow window) {
  return widened_around(members.readers, changed, window, members.bytes, members.anonymous);
}

std::optional<std::vector<std::uint32_t>> root_package_members_reading(const SemanticPublication& publication,
                                                                       std::string_view uri,
                                                                       std::span<const std::uint32_t> changed,
                                                                       std::optional<std::uint32_t> package_at) {
  const auto members = root_package_member_readers(publication, uri, package_at);
  if (!members) return std::nullopt;
  return root_package_members_reading(*members, changed);
}

std::optional<std::vector<std::uint32_t>> root_package_members_around(const SemanticPublication& publication,
                                                                      std::string_view uri, std::uint32_t changed,
                                                                      RootWindow window,
                                                                      std::optional<std::uint32_t> package_at) {
  const auto members = root_package_member_readers(publication, uri, package_at);
  if (!members) return std::nullopt;
  return root_package_members_around(*members, changed, window);
}

std::optional<std::vector<sysml_parser::Span>> root_element_spans(const SemanticPublication& publication,
                                                                 std::string_view uri) {
  const index::PublicationIndex& index = publication.index();
  const std::optional<DocumentIdx> document = workspace_document(index, uri);
  if (!document) return std::nullopt;
  std::vector<sysml_parser::Span> spans;
  for (const lower::ElementRow& row : index.model.tables.elements) {
    if (row.document == *document && !row.owner) spans.push_back(row.span);
  }
  // In the order of the text (`root_units`).
  std::stable_sort(spans.begin(), spans.end(),
                   [](const sysml_parser::Span& a, const sysml_parser::Span& b) { return a.offset < b.offset; });
  return spans;
}

}  // namespace velmar::sysml_resolution::publication
