#include "check/member_findings.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "check/context.hpp"

namespace velmar::sysml_resolution::check {

namespace {

constexpr std::uint32_t kShared = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kUnknown = kShared - 1;
// Fewer members than this: the document is checked whole (keeping the
// findings costs more than a check of a few members saves).
constexpr std::size_t kFewestMembers = 16;

struct Digest {
  std::uint64_t value = 0x9e3779b97f4a7c15ull;
  // Each step is a bijection of the state mixed with the value: a change
  // of one value always changes the digest.
  void add(std::uint64_t v) noexcept {
    std::uint64_t x = value ^ (v * 0x9e3779b97f4a7c15ull);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    value = x;
  }
  void add_text(std::string_view text) noexcept { add(std::hash<std::string_view>{}(text)); }
};

// A span's place as a member's digest reads it: from the member's start,
// or (before it: an element placed at the start of the text) as it is.
std::uint64_t span_key(const lower::RowSpan& span, std::uint32_t start) noexcept {
  const std::uint64_t at = span.offset >= start ? span.offset - start : (std::uint64_t{1} << 31) | span.offset;
  return (at << 32) | span.len;
}

// The members of one document in this build: which member holds each of
// its elements, and what each member's checks read.
struct DocumentMembers {
  ElementIdx base = 0;
  std::vector<std::uint32_t> of;  // per element row - base: member, or kShared
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;  // (offset, end), ascending
  std::vector<Digest> digests;
  std::vector<std::vector<std::uint32_t>> targets;
  std::vector<std::uint8_t> reaches_shared;
  // A continued document's rows below `base` are its layer's, final while
  // the layer stands: of them, those that own a live row at any depth (the
  // packages the layer's members are cut from), ascending. What reaches one
  // of those may read the live members it owns; what reaches any other
  // frozen row reads nothing a build on the layer changes.
  std::vector<ElementIdx> frozen_owners;

  [[nodiscard]] std::uint32_t member_of(ElementIdx e) const noexcept {
    if (e < base || e - base >= of.size()) return kShared;
    // An element of another document between the document's rows.
    return of[e - base] == kUnknown ? kShared : of[e - base];
  }
  // The member whose span holds [start, end), or kShared.
  [[nodiscard]] std::uint32_t member_at(std::uint64_t start, std::uint64_t end) const noexcept {
    const auto after = std::upper_bound(spans.begin(), spans.end(), start,
                                        [](std::uint64_t at, const auto& span) { return at < span.first; });
    if (after == spans.begin()) return kShared;
    const auto& span = *(after - 1);
    if (start < span.first || end > span.second) return kShared;
    return static_cast<std::uint32_t>(after - 1 - spans.begin());
  }
};

bool is_package(const lower::ElementRow& row) {
  return sysml_source::metaclass_conforms(lower::metaclass_kind_of(row.kind), kinds::kMetaPackage);
}

// Splits the document's elements into members: the outermost element under
// packages that is not a package; overlapping spans are one member, and an
// element without a text of its own (and all it owns) lies in the shared
// part.
DocumentMembers split_members(const lower::FrozenLoweredModel& model, std::span<const ElementIdx> listed,
                              DocumentIdx document) {
  DocumentMembers out;
  if (listed.empty()) return out;
  const auto& elements = model.tables.elements;
  out.base = listed.front();
  out.of.assign(static_cast<std::size_t>(listed.back() - out.base) + 1, kUnknown);
  // First the member element (its row) of each element: found up the owner
  // chain, kShared for a package and what lies in none.
  std::vector<ElementIdx> chain;
  for (const ElementIdx e : listed) {
    if (out.of[e - out.base] != kUnknown) continue;
    chain.clear();
    ElementIdx at = e;
    std::uint32_t above = kShared;
    for (;;) {
      chain.push_back(at);
      const auto& row = elements[at];
      if (!row.owner) break;
      const ElementIdx owner = *row.owner;
      if (owner < out.base || owner - out.base >= out.of.size() || elements[owner].document != document) break;
      if (out.of[owner - out.base] != kUnknown) {
        above = out.of[owner - out.base];
        break;
      }
      if (chain.size() > out.of.size()) break;  // an owner cycle: shared
      at = owner;
    }
    // Down the chain: below a member everything is the member's; under the
    // shared part a non-package element starts one.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (above == kShared && !is_package(elements[*it])) above = *it;
      out.of[*it - out.base] = above;
    }
  }
  // The member elements by span; a member without text is shared.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;  // (offset, end)
  std::vector<ElementIdx> heads;
  for (const ElementIdx e : listed) {
    if (out.of[e - out.base] == e && elements[e].span.len > 0) heads.push_back(e);
  }
  std::sort(heads.begin(), heads.end(), [&](ElementIdx a, ElementIdx b) {
    return elements[a].span.offset < elements[b].span.offset;
  });
  std::unordered_map<ElementIdx, std::uint32_t> member_of_head;
  member_of_head.reserve(heads.size());
  for (const ElementIdx head : heads) {
    const auto from = elements[head].span.offset;
    const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(elements[head].span.end(), UINT32_MAX));
    if (!out.spans.empty() && from < out.spans.back().second) {
      out.spans.back().second = std::max(out.spans.back().second, to);
    } else {
      out.spans.emplace_back(from, to);
    }
    member_of_head.emplace(head, static_cast<std::uint32_t>(out.spans.size() - 1));
  }
  for (const ElementIdx e : listed) {
    std::uint32_t& slot = out.of[e - out.base];
    if (slot == kShared) continue;
    const auto found = member_of_head.find(slot);
    slot = found == member_of_head.end() ? kShared : found->second;
  }
  out.digests.resize(out.spans.size());
  out.targets.resize(out.spans.size());
  out.reaches_shared.assign(out.spans.size(), 0);
  // The frozen owners of the live rows (a document held whole has no row of
  // its own below its first).
  std::vector<ElementIdx>& frozen = out.frozen_owners;
  for (const ElementIdx e : listed) {
    for (std::optional<ElementIdx> owner = elements[e].owner;
         owner && *owner < out.base && *owner < elements.size() && elements[*owner].document == document;
         owner = elements[*owner].owner) {
      if (!frozen.empty() && frozen.back() == *owner) break;
      frozen.push_back(*owner);
      if (frozen.size() > elements.size()) break;  // an owner cycle
    }
  }
  std::sort(frozen.begin(), frozen.end());
  frozen.erase(std::unique(frozen.begin(), frozen.end()), frozen.end());
  return out;
}

// What each member's checks read of it: its rows, its references' outcomes,
// its implied relationships and the units its unit sites name; and which
// members those reach.
void read_members(const index::PublicationIndex& publication, const StageTables& tables, DocumentIdx document,
                  DocumentMembers& members) {
  const auto& model = publication.model;
  const auto& elements = model.tables.elements;
  const auto& resolution = *publication.resolution;
  const auto reach = [&](std::uint32_t from, ElementIdx target) {
    if (target >= elements.size() || elements[target].document != document) return;
    if (target < members.base &&
        !std::binary_search(members.frozen_owners.begin(), members.frozen_owners.end(), target)) {
      return;
    }
    const std::uint32_t to = members.member_of(target);
    if (to == kShared) {
      members.reaches_shared[from] = 1;
    } else if (to != from) {
      members.targets[from].push_back(to);
    }
  };
  for (const ElementIdx e : tables.elements[document]) {
    const std::uint32_t m = members.member_of(e);
    if (m == kShared) continue;
    const auto& row = elements[e];
    Digest& d = members.digests[m];
    d.add(e);
    d.add(static_cast<std::uint64_t>(row.kind) | (static_cast<std::uint64_t>(row.name_state) << 16));
    d.add(span_key(row.span, members.spans[m].first));
    d.add(row.owner ? *row.owner : ~std::uint64_t{0});
    d.add(row.anonymous_ordinal ? *row.anonymous_ordinal : ~std::uint64_t{0});
    if (row.name_state == lower::NameState::Interned) {
      if (const auto name = model.texts.text(row.name)) d.add_text(*name);
    }
  }
  const auto& references = model.tables.references;
  const auto& outcomes = resolution.outcomes;
  for (const ReferenceIdx r : tables.references[document]) {
    const auto& reference = references[r];
    const std::uint32_t m = members.member_of(reference.element);
    if (m == kShared) continue;
    Digest& d = members.digests[m];
    d.add(r);
    d.add(static_cast<std::uint64_t>(reference.kind));
    d.add(span_key(reference.span, members.spans[m].first));
    d.add(std::binary_search(tables.suppressed.begin(), tables.suppressed.end(), r) ? 1 : 0);
    if (r >= outcomes.size()) {
      d.add(~std::uint64_t{0});
      continue;
    }
    const auto& outcome = outcomes[r];
    d.add(static_cast<std::uint64_t>(outcome.tag));
    if (outcome.tag == resolve::ReferenceOutcomeTag::Resolved) {
      d.add(outcome.target);
      reach(m, outcome.target);
    } else if (outcome.tag == resolve::ReferenceOutcomeTag::Ambiguous) {
      const auto& pool = resolution.candidates;
      for (std::uint32_t k = 0; k < outcome.candidate_count; ++k) {
        const std::size_t at = std::size_t{outcome.first_candidate} + k;
        if (at >= pool.size()) break;
        d.add(pool[at]);
        reach(m, pool[at]);
      }
    }
  }
  const auto& implied = resolution.implied_relationships;
  for (const std::uint32_t i : tables.implied[document]) {
    const auto& relationship = implied[i];
    const std::uint32_t m = members.member_of(relationship.source);
    if (m == kShared) continue;
    Digest& d = members.digests[m];
    d.add(static_cast<std::uint64_t>(relationship.kind));
    d.add(relationship.source);
    d.add(relationship.target);
    reach(m, relationship.target);
  }
  // What a unit site names is found by name among the model's units: a
  // unit declared or renamed elsewhere changes it without a reference.
  const auto& sites = publication.type_tables.unit_sites;
  for (const std::uint32_t i : tables.unit_sites[document]) {
    const index::UnitSiteRecord& site = sites[i];
    const std::uint32_t m = members.member_of(site.site.element);
    if (m == kShared) continue;
    Digest& d = members.digests[m];
    d.add(static_cast<std::uint64_t>(site.site_class.tag));
    d.add(site.site_class.unit);
    reach(m, site.site_class.unit);
    for (const ElementIdx unit : site.site_class.units) {
      d.add(unit);
      reach(m, unit);
    }
  }
  for (const std::uint32_t i : tables.skipped[document]) {
    const auto& skipped = model.tables.skipped_members[i];
    const std::uint32_t m = members.member_at(skipped.span.offset, skipped.span.end());
    if (m == kShared) continue;
    members.digests[m].add(span_key(skipped.span, members.spans[m].first));
    members.digests[m].add(static_cast<std::uint64_t>(skipped.reason));
  }
  for (auto& list : members.targets) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
}

// What the checks of the document's members read outside it.
std::uint64_t context_digest(const index::PublicationIndex& publication, const StageTables& tables,
                             const CheckStageInput& input, DocumentIdx document) {
  const auto& model = publication.model;
  Digest d;
  d.add(document);
  d.add(model.tables.elements.size());
  d.add(model.tables.references.size());
  d.add(model.positions.size());
  d.add(static_cast<std::uint64_t>(input.library_baseline));
  d.add(input.resolution_available ? 1 : 0);
  d.add(input.first_checked_document);
  // A continued document's live rows start after its layer's, whose rows
  // (`library_rows`) the members' checks read.
  d.add(input.continued_document ? 1 : 0);
  d.add(tables.share_elements);
  d.add(tables.library_present ? 1 : 0);
  d.add(publication.resolution->non_converged ? 1 : 0);
  for (const auto& entry : input.check_scope) d.add_text(entry);
  for (std::size_t k = 0; k < input.documents.size(); ++k) {
    if (k == document) continue;
    const auto& row = input.documents[k];
    d.add_text(row.identity);
    d.add_text(std::string_view(reinterpret_cast<const char*>(row.content_digest.data()), row.content_digest.size()));
  }
  return d.value;
}

// The per-document lists of one document, kept aside while a part of it is
// checked.
struct DocumentLists {
  std::vector<ElementIdx> elements;
  std::vector<ReferenceIdx> references, imports, assign_targets;
  std::vector<std::uint32_t> implied, implied_redefinitions, skipped, textual_representations, triggers, invocations,
      unit_sites, filter_conditions, feature_values;
  std::vector<AttachmentEntry> attachments;
};

template <class List, class Keep>
List kept_of(const List& list, Keep keep) {
  List out;
  out.reserve(list.size());
  for (const auto& item : list) {
    if (keep(item)) out.push_back(item);
  }
  return out;
}

// Narrows the document's lists to the items of the members `wanted` marks
// and of the shared part; gives back the whole lists.
DocumentLists narrow_lists(const index::PublicationIndex& publication, StageTables& tables, DocumentIdx d,
                           const DocumentMembers& members, const std::vector<std::uint8_t>& wanted) {
  const auto& model = publication.model;
  const auto keeps = [&](std::uint32_t member) { return member == kShared || wanted[member] != 0; };
  const auto by_element = [&](ElementIdx e) { return keeps(members.member_of(e)); };
  const auto& references = model.tables.references;
  const auto by_reference = [&](ReferenceIdx r) { return by_element(references[r].element); };
  const auto& implied = publication.resolution->implied_relationships;
  const auto by_implied = [&](std::uint32_t i) { return by_element(implied[i].source); };
  DocumentLists whole;
  const auto narrow = [](auto& list, auto& saved, auto keep) {
    saved = std::move(list);
    list = kept_of(saved, keep);
  };
  narrow(tables.elements[d], whole.elements, by_element);
  narrow(tables.references[d], whole.references, by_reference);
  narrow(tables.imports[d], whole.imports, by_reference);
  narrow(tables.assign_targets[d], whole.assign_targets, by_reference);
  narrow(tables.implied[d], whole.implied, by_implied);
  if (d < tables.implied_redefinitions.size()) {
    narrow(tables.implied_redefinitions[d], whole.implied_redefinitions, by_implied);
  }
  const auto& skipped = model.tables.skipped_members;
  narrow(tables.skipped[d], whole.skipped, [&](std::uint32_t i) {
    return keeps(members.member_at(skipped[i].span.offset, skipped[i].span.end()));
  });
  const auto& annotations = model.tables.textual_annotations;
  const auto& elements = model.tables.elements;
  narrow(tables.textual_representations[d], whole.textual_representations, [&](std::uint32_t i) {
    ElementIdx annotated = annotations[i].element;
    if (annotated < elements.size() && elements[annotated].owner) annotated = *elements[annotated].owner;
    return by_element(annotated);
  });
  const auto& triggers = model.tables.triggers;
  narrow(tables.triggers[d], whole.triggers, [&](std::uint32_t i) { return by_element(triggers[i].expression); });
  const auto& invocations = model.tables.invocations;
  narrow(tables.invocations[d], whole.invocations,
         [&](std::uint32_t i) { return by_element(invocations[i].expression); });
  const auto& sites = publication.type_tables.unit_sites;
  narrow(tables.unit_sites[d], whole.unit_sites, [&](std::uint32_t i) { return by_element(sites[i].site.element); });
  const auto& conditions = model.tables.filter_conditions;
  narrow(tables.filter_conditions[d], whole.filter_conditions,
         [&](std::uint32_t i) { return by_element(conditions[i].owner); });
  const auto& values = model.tables.feature_values;
  narrow(tables.feature_values[d], whole.feature_values,
         [&](std::uint32_t i) { return by_element(values[i].feature); });
  const auto& attachments = publication.resolution->pass_records.control_attachments;
  narrow(tables.attachments[d], whole.attachments,
         [&](const AttachmentEntry& entry) { return by_element(attachments[entry.position].succession); });
  return whole;
}

void restore_lists(StageTables& tables, DocumentIdx d, DocumentLists& whole) {
  tables.elements[d] = std::move(whole.elements);
  tables.references[d] = std::move(whole.references);
  tables.imports[d] = std::move(whole.imports);
  tables.assign_targets[d] = std::move(whole.assign_targets);
  tables.implied[d] = std::move(whole.implied);
  if (d < tables.implied_redefinitions.size()) tables.implied_redefinitions[d] = std::move(whole.implied_redefinitions);
  tables.skipped[d] = std::move(whole.skipped);
  tables.textual_representations[d] = std::move(whole.textual_representations);
  tables.triggers[d] = std::move(whole.triggers);
  tables.invocations[d] = std::move(whole.invocations);
  tables.unit_sites[d] = std::move(whole.unit_sites);
  tables.filter_conditions[d] = std::move(whole.filter_conditions);
  tables.feature_values[d] = std::move(whole.feature_values);
  tables.attachments[d] = std::move(whole.attachments);
}

// Checks the document's shared part and the members `wanted` marks (all:
// the whole document).
Indexed<std::vector<SemanticDiagnostic>> check_part(const index::PublicationIndex& publication, StageTables& tables,
                                                    const CheckStageInput& input, DocumentIdx d,
                                                    const DocumentMembers* members,
                                                    const std::vector<std::uint8_t>* wanted, ElapsedTime& time,
                                                    index::MemberWalkMemo& walks) {
  std::optional<DocumentLists> whole;
  if (members != nullptr) whole = narrow_lists(publication, tables, d, *members, *wanted);
  std::vector<SemanticDiagnostic> findings;
  std::vector<index::RangeRow> ranges(publication.model.positions.size());
  Status status = ok_status();
  {
    DocumentContext context{publication, tables, d, findings, input, walks};
    status = collect_check_diagnostics(context, time, ranges);
  }
  if (whole) restore_lists(tables, d, *whole);
  if (!status.ok()) return status.error();
  return findings;
}

// The hash of what identifies a finding among equal ones.
std::size_t finding_hash(const SemanticDiagnostic& f) {
  Digest d;
  d.add((std::uint64_t{f.range.start_line} << 32) | f.range.start_character);
  d.add((std::uint64_t{f.range.end_line} << 32) | f.range.end_character);
  d.add_text(diagnose::diagnostic_code_str(f.code));
  d.add_text(f.message.view());
  return static_cast<std::size_t>(d.value);
}

// `all` less one of each finding of `part` (which it holds, each as often).
std::optional<std::vector<SemanticDiagnostic>> findings_less(std::vector<SemanticDiagnostic> all,
                                                             const std::vector<SemanticDiagnostic>& part) {
  std::unordered_multimap<std::size_t, const SemanticDiagnostic*> left;
  left.reserve(part.size());
  for (const auto& f : part) left.emplace(finding_hash(f), &f);
  std::vector<SemanticDiagnostic> out;
  out.reserve(all.size() >= part.size() ? all.size() - part.size() : 0);
  for (auto& f : all) {
    auto [from, to] = left.equal_range(finding_hash(f));
    auto it = std::find_if(from, to, [&](const auto& entry) { return *entry.second == f; });
    if (it != to) {
      left.erase(it);
    } else {
      out.push_back(std::move(f));
    }
  }
  if (!left.empty()) return std::nullopt;
  return out;
}

struct Placed {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

std::optional<Placed> place(const syntax::LineIndex& lines, const syntax::TextRange& range) {
  const auto start = syntax::offset_of_position(lines, range.start_line, range.start_character);
  const auto end = syntax::offset_of_position(lines, range.end_line, range.end_character);
  if (!start || !end || *end < *start) return std::nullopt;
  return Placed{*start, *end};
}

// Moves a range of the kept text past the change into the new text. A
// place before the change stays, one after it moves by what the change
// added; a kept member's places go with the member (`Side::Before` or
// `Side::After` the change), any other place by where it lies: at the very
// place of an insertion it cannot be told which side it belongs to.
struct Move {
  enum class Side : std::uint8_t { Before, After, Either };
  const syntax::LineIndex* before = nullptr;
  const syntax::LineIndex* after = nullptr;
  std::uint64_t changed_from = 0;  // the first changed byte
  std::uint64_t changed_to = 0;    // the end of the changed bytes, in the text before
  std::int64_t delta = 0;

  [[nodiscard]] std::optional<std::uint64_t> offset(std::uint64_t at, Side side) const noexcept {
    if (side == Side::Either) {
      if (at < changed_from || (at == changed_from && changed_from < changed_to)) {
        side = Side::Before;
      } else if (at > changed_to || (at == changed_to && changed_from < changed_to)) {
        side = Side::After;
      } else {
        return std::nullopt;
      }
    }
    if (side == Side::Before) {
      if (at <= changed_from) return at;
      return std::nullopt;
    }
    if (at >= changed_to) return static_cast<std::uint64_t>(static_cast<std::int64_t>(at) + delta);
    return std::nullopt;
  }
  [[nodiscard]] std::optional<syntax::TextRange> range(const syntax::TextRange& range, Side side) const {
    const auto placed = place(*before, range);
    if (!placed) return std::nullopt;
    const auto from = offset(placed->start, side);
    const auto to = offset(placed->end, side);
    if (!from || !to) return std::nullopt;
    const auto start = syntax::position_of_offset(*after, *from);
    const auto end = syntax::position_of_offset(*after, *to);
    if (!start || !end) return std::nullopt;
    return syntax::TextRange{start->line, start->character, end->line, end->character};
  }
};

// A kept finding's element: its row plus one, or, for an element of
// another document (whose ordinal a change of this one leaves), its
// ordinal marked.
constexpr std::uint32_t kOrdinalMark = 0x80000000u;

// How many leading bytes of `a` and `b` agree, at most `limit`: compared a
// block at a time, then byte by byte inside the block that differs (a
// letter leaves all but a few bytes of a large text where they were).
constexpr std::size_t kCompareBlock = 256;

std::size_t common_prefix(std::string_view a, std::string_view b, std::size_t limit) noexcept {
  std::size_t at = 0;
  while (limit - at >= kCompareBlock && std::memcmp(a.data() + at, b.data() + at, kCompareBlock) == 0) {
    at += kCompareBlock;
  }
  while (at < limit && a[at] == b[at]) ++at;
  return at;
}

// How many trailing bytes of `a` and `b` agree, at most `limit`.
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit) noexcept {
  std::size_t at = 0;
  while (limit - at >= kCompareBlock &&
         std::memcmp(a.data() + a.size() - at - kCompareBlock, b.data() + b.size() - at - kCompareBlock,
                     kCompareBlock) == 0) {
    at += kCompareBlock;
  }
  while (at < limit && a[a.size() - 1 - at] == b[b.size() - 1 - at]) ++at;
  return at;
}

// The element of each ordinal: read from the order when the index keeps it,
// else from the document's elements' ordinals.
class RowsByOrdinal {
 public:
  RowsByOrdinal(const index::PublicationIndex& publication, std::span<const ElementIdx> listed)
      : publication_(publication), listed_(listed) {}
  [[nodiscard]] std::optional<ElementIdx> row(std::uint32_t ordinal) {
    if (ordinal == 0) return std::nullopt;
    const index::IdentityIndex& identities = publication_.identities.get();
    if (identities.ordered) return identities.element_at(ordinal - 1);
    if (!made_) {
      made_ = true;
      rows_.reserve(listed_.size());
      for (const ElementIdx e : listed_) rows_.emplace(element_ordinal(publication_, e), e);
    }
    const auto found = rows_.find(ordinal);
    if (found == rows_.end()) return std::nullopt;
    return found->second;
  }

 private:
  const index::PublicationIndex& publication_;
  std::span<const ElementIdx> listed_;
  bool made_ = false;
  std::unordered_map<std::uint32_t, ElementIdx> rows_;
};

}  // namespace

Indexed<std::optional<MemberCheckedDocument>> check_document_by_members(
    const index::PublicationIndex& publication, StageTables& tables, const CheckStageInput& input,
    std::span<const DocumentIdx> checked, ElapsedTime& namespace_time, index::MemberWalkMemo& member_walks) {
  using Result = std::optional<MemberCheckedDocument>;
  const auto& model = publication.model;
  if (!input.resolution_available || checked.empty()) return Result{};
  if (!tables.library_present && input.library_baseline != LibraryBaseline::Admitted) return Result{};
  // On a member layer the continued document (its live rows) is the one
  // the letters change.
  DocumentIdx d = checked.front();
  if (input.continued_document) {
    d = *input.continued_document;
  } else {
    for (const DocumentIdx k : checked) {
      if (tables.elements[k].size() > tables.elements[d].size()) d = k;
    }
  }
  if (d >= input.documents.size() || !input.documents[d].parsed_source) return Result{};
  const lower::DocumentRow& row = input.documents[d];
  if (!row.parse_diagnostics.empty() || !tables.recovered[d].empty()) return Result{};
  const std::string_view text = row.parsed_source->text();
  const syntax::LineIndex& lines = model.positions[d].line_index;

  DocumentMembers members = split_members(model, tables.elements[d], d);
  if (members.spans.size() < kFewestMembers) return Result{};
  read_members(publication, tables, d, members);
  const std::size_t count = members.spans.size();
  const std::uint64_t context = context_digest(publication, tables, input, d);

  // Which members are live: all, unless the last build's findings of this
  // document hold for the rest.
  std::vector<std::uint8_t> live(count, 1);
  std::vector<std::uint32_t> kept_of_member(count, kShared);
  const MemberFindings* previous = input.previous_members.get();
  std::optional<Move> move;
  if (previous != nullptr && previous->source && previous->uri == row.identity && previous->context == context &&
      previous->library_rows.lock() == input.library_rows &&
      previous->on_library_rows == (input.library_rows != nullptr)) {
    const std::string_view before = previous->source->text();
    const std::size_t shorter = std::min(before.size(), text.size());
    const std::size_t prefix = common_prefix(before, text, shorter);
    const std::size_t suffix = common_suffix(before, text, shorter - prefix);
    move = Move{&previous->source->line_index(), &lines, prefix, before.size() - suffix,
                static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(before.size())};
    const std::uint64_t unchanged_after = text.size() - suffix;
    std::vector<std::uint8_t> kept_matched(previous->members.size(), 0);
    std::vector<std::uint32_t> member_of_kept(previous->members.size(), kShared);
    for (std::size_t m = 0; m < count; ++m) {
      const auto [from, to] = members.spans[m];
      std::optional<std::uint64_t> was;
      if (to <= prefix) {
        was = from;
      } else if (from >= unchanged_after) {
        was = static_cast<std::uint64_t>(static_cast<std::int64_t>(from) - move->delta);
      }
      if (!was) continue;
      const auto found = std::lower_bound(previous->members.begin(), previous->members.end(), *was,
                                          [](const CheckedMember& k, std::uint64_t at) { return k.offset < at; });
      if (found == previous->members.end() || found->offset != *was || found->len != to - from) continue;
      const auto k = static_cast<std::uint32_t>(found - previous->members.begin());
      kept_matched[k] = 1;
      member_of_kept[k] = static_cast<std::uint32_t>(m);
      if (found->digest == members.digests[m].value) {
        kept_of_member[m] = k;
        live[m] = 0;
      }
    }
    // The changed members, their readers (closed over readers), and what
    // they reach now and reached before.
    std::vector<std::vector<std::uint32_t>> readers(count);
    for (std::uint32_t m = 0; m < count; ++m) {
      for (const std::uint32_t t : members.targets[m]) readers[t].push_back(m);
    }
    std::vector<std::uint32_t> changed;
    for (std::uint32_t m = 0; m < count; ++m) {
      if (live[m] != 0) changed.push_back(m);
    }
    std::vector<std::uint32_t> reached;
    for (const std::uint32_t m : changed) {
      reached.insert(reached.end(), members.targets[m].begin(), members.targets[m].end());
    }
    for (std::uint32_t k = 0; k < previous->members.size(); ++k) {
      const bool changed_before = kept_matched[k] == 0 || (member_of_kept[k] != kShared &&
                                                           live[member_of_kept[k]] != 0);
      if (!changed_before) continue;
      for (const std::uint32_t t : previous->members[k].targets) {
        if (t < member_of_kept.size() && member_of_kept[t] != kShared) reached.push_back(member_of_kept[t]);
      }
    }
    std::vector<std::uint32_t> stack = changed;
    while (!stack.empty()) {
      const std::uint32_t m = stack.back();
      stack.pop_back();
      for (const std::uint32_t r : readers[m]) {
        if (live[r] == 0) {
          live[r] = 1;
          stack.push_back(r);
        }
      }
    }
    for (const std::uint32_t m : reached) live[m] = 1;
    if (!changed.empty()) {
      // What reaches a package may read its members.
      for (std::uint32_t m = 0; m < count; ++m) {
        if (members.reaches_shared[m] != 0) live[m] = 1;
      }
    }
    for (std::uint32_t m = 0; m < count; ++m) {
      if (live[m] != 0) kept_of_member[m] = kShared;
    }
  }
  const auto live_count = static_cast<std::uint32_t>(std::count(live.begin(), live.end(), std::uint8_t{1}));

  // The shared part and the live members, then the shared part alone.
  const bool all_live = live_count == count;
  auto part = check_part(publication, tables, input, d, all_live ? nullptr : &members, all_live ? nullptr : &live,
                         namespace_time, member_walks);
  if (!part.ok()) return part.error();
  bool part_taken = false;
  // The findings of a check of the whole document, keeping nothing: those
  // just made when every member was live.
  const auto whole = [&]() -> Indexed<Result> {
    MemberCheckedDocument out;
    out.document = d;
    out.counts = {static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(count)};
    if (all_live && !part_taken) {
      out.findings = std::move(part).value();
      return Result(std::move(out));
    }
    ElapsedTime spent;
    auto findings = check_part(publication, tables, input, d, nullptr, nullptr, spent, member_walks);
    if (!findings.ok()) return findings.error();
    out.findings = std::move(findings).value();
    return Result(std::move(out));
  };
  const std::vector<std::uint8_t> none(count, 0);
  ElapsedTime shared_time;
  auto shared = check_part(publication, tables, input, d, &members, &none, shared_time, member_walks);
  if (!shared.ok()) return shared.error();

  // The live members' own findings, by range.
  auto own = findings_less(part.value(), shared.value());
  if (!own) return whole();
  RowsByOrdinal ordinals(publication, tables.elements[d]);
  auto kept = std::make_shared<MemberFindings>();
  kept->uri = row.identity;
  kept->source = row.parsed_source;
  kept->context = context;
  kept->library_rows = input.library_rows;
  kept->on_library_rows = input.library_rows != nullptr;
  kept->members.resize(count);
  for (std::size_t m = 0; m < count; ++m) {
    CheckedMember& member = kept->members[m];
    member.offset = members.spans[m].first;
    member.len = members.spans[m].second - members.spans[m].first;
    member.digest = members.digests[m].value;
    member.targets = members.targets[m];
    member.reaches_shared = members.reaches_shared[m] != 0;
  }
  for (SemanticDiagnostic& finding : *own) {
    const auto placed = place(lines, finding.range);
    const std::uint32_t m = placed ? members.member_at(placed->start, placed->end) : kShared;
    if (m == kShared || live[m] == 0) return whole();
    if (finding.element != 0) {
      const auto found = ordinals.row(finding.element);
      if (!found || finding.element >= kOrdinalMark) return whole();
      if (*found >= model.tables.elements.size() || model.tables.elements[*found].document != d) {
        finding.element |= kOrdinalMark;
      } else {
        // A finding about another member's element, placed in this one:
        // the member it belongs to is not known.
        const std::uint32_t about = members.member_of(*found);
        if (about != kShared && about != m) return whole();
        finding.element = *found + 1;
      }
    }
    kept->members[m].findings.push_back(std::move(finding));
  }

  // The findings: those just made, and the kept members' moved.
  std::vector<std::pair<SemanticDiagnostic, bool>> merged;
  merged.reserve(part.value().size());
  part_taken = true;
  for (auto& f : part.value()) merged.emplace_back(std::move(f), false);
  for (std::size_t m = 0; m < count; ++m) {
    if (kept_of_member[m] == kShared) continue;
    // A kept member lies wholly before or wholly after the change.
    const auto side =
        members.spans[m].second <= move->changed_from ? Move::Side::Before : Move::Side::After;
    for (const SemanticDiagnostic& was : previous->members[kept_of_member[m]].findings) {
      SemanticDiagnostic moved = was;
      const auto range = move->range(was.range, side);
      if (!range) return whole();
      moved.range = *range;
      for (auto& related : moved.related) {
        if (related.document_uri != row.identity) continue;
        const auto at = move->range(related.range, Move::Side::Either);
        if (!at) return whole();
        related.range = *at;
      }
      kept->members[m].findings.push_back(moved);
      if ((moved.element & kOrdinalMark) != 0) {
        moved.element &= ~kOrdinalMark;
      } else if (moved.element != 0) {
        moved.element = element_ordinal(publication, moved.element - 1);
      }
      merged.emplace_back(std::move(moved), true);
    }
  }
  std::stable_sort(merged.begin(), merged.end(),
                   [](const auto& a, const auto& b) { return finding_less(a.first, b.first); });
  // Equal places and codes keep the order the checks made them in: with a
  // kept finding among them that order is not known.
  for (std::size_t i = 1; i < merged.size(); ++i) {
    const auto& a = merged[i - 1];
    const auto& b = merged[i];
    if ((a.second || b.second) && !finding_less(a.first, b.first) && !finding_less(b.first, a.first)) return whole();
  }
  MemberCheckedDocument out;
  out.document = d;
  out.findings.reserve(merged.size());
  for (auto& [finding, was_kept] : merged) out.findings.push_back(std::move(finding));
  kept->checked = live_count;
  out.kept = std::move(kept);
  out.counts = {static_cast<std::uint32_t>(count), live_count};
#ifndef NDEBUG
  // Checked builds: the findings equal those of the whole document.
  if (!all_live) {
    auto full = check_part(publication, tables, input, d, nullptr, nullptr, shared_time, member_walks);
    if (!full.ok()) return full.error();
    if (full.value() != out.findings) {
      throw index::InternalError("check stage: the findings kept per member differ from a check of the whole " +
                                 row.identity + " (" + std::to_string(full.value().size()) + " against " +
                                 std::to_string(out.findings.size()) + ")");
    }
  }
#endif
  return Result(std::move(out));
}

}  // namespace velmar::sysml_resolution::check
