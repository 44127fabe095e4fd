/*
 * Turns cursor positions and element ordinals into locations, rename plans, symbol lists, type
 * relations and effective features. A position query finds the document by URI, searches its
 * sorted reference and name entries, and maps the resolver's outcome to placed elements; a rename
 * builds on that lookup and then on the reference search, which reads the written segment ranges.
 * Inside, elements are table indices; results carry ordinals, where 0 means unranked. The
 * publication is taken as const, and what is carried from one call to the next is the memo a
 * caller passes in. Several queries refuse an incomplete publication, while the position lookups
 * still answer and pass on its completeness flags.
 */
#include "velmar/sysml_resolution/publication/navigation.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <unordered_map>

#include "check/support.hpp"
#include "publication_index/documents.hpp"
#include "publication_index/member_walks.hpp"
#include "resolve/lookup.hpp"
#include "publication_index/qualified.hpp"
#include "velmar/common/utf8.hpp"
#include "resolve/segment_targets.hpp"
#include "velmar/sysml_parser/source_access.hpp"
#include "lower/unrepresented_text.hpp"
#include "lower/codes.hpp"
#include "lower/kinds.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::publication {

namespace navigation_impl {

using index::DocumentHandle;
using index::PositionEntry;
using lower::ElementIdx;
using syntax::TextRange;

// Handles count from one, so handle 1 reads positions[0]. Handle 0 and handles past the table give
// an empty text.
std::string_view document_text_of(const SemanticPublication& p, DocumentHandle handle) {
  if (handle == 0 || handle > p.model().positions.size()) return {};
  return p.model().positions[handle - 1].identity;
}

// -1, 0 or 1: documents by URI text, a handle naming no document first.
int compare_documents(const SemanticPublication& p, DocumentHandle a, DocumentHandle b) {
  const bool valid_a = a != 0 && a <= p.model().positions.size();
  const bool valid_b = b != 0 && b <= p.model().positions.size();
  if (valid_a != valid_b) return valid_a ? 1 : -1;
  if (!valid_a) return 0;
  // Compared by text and not by handle, so the order of results does not depend on how the
  // documents are numbered.
  const int c = document_text_of(p, a).compare(document_text_of(p, b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Tuples compare from left to right, so of two ranges with the same start the one that ends
// earlier comes first.
auto range_key(const ElementLocation& l) {
  return std::make_tuple(l.start_line, l.start_character, l.end_line, l.end_character);
}

// The line decides first and characters count only on the same line, so 2:90 comes before 3:0.
bool before_or_at(std::uint32_t line, std::uint32_t character, std::uint32_t l2, std::uint32_t c2) {
  return line < l2 || (line == l2 && character <= c2);
}

// The end is inclusive, so a cursor right behind the last character of a name still hits it, and
// two ranges that touch can both hold one position.
bool holds(const TextRange& range, std::uint32_t line, std::uint32_t character) {
  return before_or_at(range.start_line, range.start_character, line, character) &&
         before_or_at(line, character, range.end_line, range.end_character);
}

// The same test for a stored location. It does not look at the document, which the caller has to
// compare itself.
bool holds(const ElementLocation& range, std::uint32_t line, std::uint32_t character) {
  return before_or_at(range.start_line, range.start_character, line, character) &&
         before_or_at(line, character, range.end_line, range.end_character);
}

// In the calls below `kind` is 0 for the place of an element itself and 1 for a written occurrence
// of a name.
ElementLocation location_of(DocumentHandle document, const TextRange& range, std::uint8_t kind) {
  return {document, range.start_line, range.start_character, range.end_line, range.end_character, kind};
}

const index::DocumentIndex& documents_of(const SemanticPublication& p) { return p.index().documents; }

// The declaration location of an element: named, ranked, in a valid
// document and with its name placed.
std::optional<LocatedElement> located(const SemanticPublication& p, ElementIdx e) {
  const auto& elements = p.model().tables.elements;
  if (e >= elements.size()) return std::nullopt;
  const lower::ElementRow& row = elements[e];
  if (row.name_state != lower::NameState::Interned) return std::nullopt;
  const std::uint32_t ordinal = ordinal_of_element(p, e);
  if (ordinal == 0 || row.document >= p.model().positions.size()) return std::nullopt;
  const auto& names = documents_of(p).name_ranges;
  // The table is indexed by element and has an empty entry where a name could not be placed, so
  // both its size and the entry are tested.
  if (e >= names.size() || !names[e]) return std::nullopt;
  return LocatedElement{ordinal, location_of(index::document_handle(row.document), *names[e], 0)};
}

// Sorted in located-element order, consecutive entries of one element
// reduced to the first.
void sort_located(const SemanticPublication& p, std::vector<LocatedElement>& list) {
  // The sort has to come first, since std::unique drops only neighbours.
  std::stable_sort(list.begin(), list.end(),
                   [&](const LocatedElement& a, const LocatedElement& b) { return located_element_order(p, a, b); });
  list.erase(std::unique(list.begin(), list.end(),
                         [](const LocatedElement& a, const LocatedElement& b) { return a.ordinal == b.ordinal; }),
             list.end());
}

// The entries whose range holds the position (ends included) among those
// that start on its line or the line before: a binary search for the last
// entry starting at or before the position, then back over those lines.
// `visit` returns false to stop.
template <class Visit>
void visit_entries_at(std::span<const PositionEntry> entries, std::uint32_t line, std::uint32_t character,
                      Visit&& visit) {
  // Only starts are compared, so the entries must be sorted by start, and `after` is the first one
  // that starts beyond the position. For position 10:4 and entries starting at 8:0, 9:2, 10:4 and
  // 10:9 it points at 10:9; the walk back then looks at 10:4 and 9:2 and stops at 8:0.
  const auto after = std::upper_bound(entries.begin(), entries.end(), std::make_pair(line, character),
                                      [](const std::pair<std::uint32_t, std::uint32_t>& at, const PositionEntry& e) {
                                        return at.first < e.range.start_line ||
                                               (at.first == e.range.start_line && at.second < e.range.start_character);
                                      });
  for (auto it = after; it != entries.begin();) {
    --it;
    if (it->range.start_line + 1 < line) break;
    if (holds(it->range, line, character) && !visit(*it)) return;
  }
}

// The rare entries that start two or more lines before the position and
// run over several lines to hold it: one pass over the entries before it.
template <class Visit>
void visit_spanning_entries_at(std::span<const PositionEntry> entries, std::uint32_t line, std::uint32_t character,
                               Visit&& visit) {
  for (const PositionEntry& e : entries) {
    if (e.range.start_line + 1 >= line) break;
    // The end line is a cheap first filter; `holds` then settles the characters.
    if (e.range.end_line >= line && holds(e.range, line, character) && !visit(e)) return;
  }
}


// The positions of the document named `uri`, or null when the publication
// holds no such document.
const index::DocumentPositions* document_positions(const SemanticPublication& publication, std::string_view uri) {
  const auto& documents = documents_of(publication);
  const auto document = index::find_document_by_uri(documents, publication.model(), uri);
  const auto& positions = index::position_tables(documents, publication.model()).positions;
  if (!document || *document >= positions.size()) return nullptr;
  return &positions[*document];
}

// The element `ordinal` names, when the publication is complete and the
// element is in its tables; `out` gets the publication's completeness
// flags, and the code Incomplete when it is not complete.
template <class Out>
std::optional<ElementIdx> complete_element(const SemanticPublication& publication, std::uint32_t ordinal, Out& out) {
  // Copied before the first return, so that a refused answer still tells what the publication
  // lacks.
  out.completeness_flags = publication.completeness_flags;
  if (publication.incomplete()) {
    out.code = NavigationCode::Incomplete;
    return std::nullopt;
  }
  const auto element = element_of_ordinal(publication, ordinal);
  // An unknown ordinal leaves `out.code` as it was; only the branch above changes it.
  if (!element || *element >= publication.model().tables.elements.size()) return std::nullopt;
  return element;
}

// The written segments of reference `r`, one range per segment of its
// path (a quoted name's without its quotes), from the parse the model was
// lowered from; empty when the parse does not give one per segment.
std::vector<TextRange> written_segment_ranges(const SemanticPublication& p, lower::ReferenceIdx r) {
  // Two sources are tried: the parser's record of the qualified name when it has as many segments
  // as the path, else a search for the segment names in the reference's own text. Either one fails
  // as a whole. Callers pair the result with the path by position, so a partial list must not be
  // returned.
  const auto& t = p.model().tables;
  if (r >= t.references.size()) return {};
  const lower::ReferenceRow& row = t.references[r];
  if (row.element >= t.elements.size()) return {};
  const lower::DocumentIdx d = t.elements[row.element].document;
  if (d >= p.parsed_documents.size() || !p.parsed_documents[d] || d >= p.model().positions.size()) return {};
  const auto path = p.model().paths.path(row.path);
  if (!path) return {};
  const auto view = row.qualified_reference == lower::kNoParserRecord
                        ? std::nullopt
                        : sysml_parser::qualified_reference_at(p.parsed_documents[d]->output(), row.qualified_reference);
  std::vector<TextRange> out;
  if (!view || view->segments.size() != path->segments.size()) {
    // A member-access chain of an expression (`battery.charge`) has no
    // name record: its segments stand in its text in order, as whole words.
    const std::string_view text = p.parsed_documents[d]->text();
    // The length is checked against what is left after the offset, since a sum of the two could
    // overflow.
    if (row.span.offset > text.size() || row.span.len > text.size() - row.span.offset) return {};
    const std::string_view written = text.substr(row.span.offset, row.span.len);
    // `from` moves behind each match, so that repeated names are told apart. In `a.b.a` the
    // matches are at 0, 2 and 4: the third search starts at 3 and cannot find the first `a` again.
    std::size_t from = 0;
    for (const lower::TextId segment : path->segments) {
      const auto name = p.model().texts.text(segment);
      if (!name || name->empty()) return {};
      std::size_t at = written.find(*name, from);
      // A hit inside a longer word is passed over and the search goes on one byte later, so `cell`
      // is not taken from `subcell`.
      while (at != std::string_view::npos && !syntax::is_whole_word_match(written, *name, at)) {
        at = written.find(*name, at + 1);
      }
      if (at == std::string_view::npos) return {};
      // `at` counts from the start of the reference, so the span's offset is added to get a
      // position in the document.
      const auto range = syntax::range_of_bytes(p.model().positions[d].line_index, row.span.offset + at, name->size());
      if (!range) return {};
      out.push_back(*range);
      from = at + name->size();
    }
    return out;
  }
  // Segment offsets already count from the start of the document, so unlike in the branch above
  // nothing is added to them.
  for (const sysml_parser::NameSegmentRecord& segment : view->segments) {
    std::uint64_t offset = segment.span.offset;
    std::uint64_t length = segment.span.len;
    const std::string_view written = view->text.substr(offset, length);
    // Moves the start by one byte and shortens by two: a quoted name of 8 bytes at offset 20
    // becomes 6 bytes at offset 21. The length test keeps a lone quote from counting as both the
    // opening and the closing one.
    if (length >= 2 && written.front() == '\'' && written.back() == '\'') {
      ++offset;
      length -= 2;
    }
    const auto range = syntax::range_of_bytes(p.model().positions[d].line_index, offset, length);
    if (!range) return {};
    out.push_back(*range);
  }
  return out;
}

// The segment of reference `r` that holds the position when it is not the
// last one (the reference's target), with the element it names.
struct LeadingSegment {
  // Empty when the cursor is on a leading segment whose element is not known. That differs from
  // having no LeadingSegment at all, which means the cursor is not on one.
  std::optional<ElementIdx> element;
};
std::optional<LeadingSegment> leading_segment_at(const SemanticPublication& p, lower::ReferenceIdx r,
                                                 std::uint32_t line, std::uint32_t character) {
  const std::vector<TextRange> ranges = written_segment_ranges(p, r);
  // The bound leaves out the last segment. It is written as a sum so that an empty list ends the
  // loop at once, where `size() - 1` would wrap around.
  for (std::size_t s = 0; s + 1 < ranges.size(); ++s) {
    if (!holds(ranges[s], line, character)) continue;
    const auto targets = resolve::reference_segment_targets(p.model(), p.index().resolution, r);
    // With unequal counts, ranges and targets cannot be paired. The hit is still reported, without
    // an element, so that callers do not go on to answer with the target of the last segment.
    if (targets.size() != ranges.size()) return LeadingSegment{};
    return LeadingSegment{targets[s]};
  }
  return std::nullopt;
}

}  // namespace navigation_impl

bool location_order(const SemanticPublication& publication, const ElementLocation& a, const ElementLocation& b) {
  using namespace navigation_impl;
  const int documents = compare_documents(publication, a.document, b.document);
  if (documents != 0) return documents < 0;
  if (range_key(a) != range_key(b)) return range_key(a) < range_key(b);
  // Kind 0 sorts before kind 1, so a declaration comes before a reference that has the same range.
  return a.kind < b.kind;
}

// Orders by document and range like location_order, but then by declared name. Elements equal in
// all of these compare as equivalent, and a stable sort keeps them as they came.
bool located_element_order(const SemanticPublication& publication, const LocatedElement& a, const LocatedElement& b) {
  using namespace navigation_impl;
  const int documents = compare_documents(publication, a.location.document, b.location.document);
  if (documents != 0) return documents < 0;
  if (range_key(a.location) != range_key(b.location)) return range_key(a.location) < range_key(b.location);
  const auto name_a = publication_element_declared_name(publication, a.ordinal);
  const auto name_b = publication_element_declared_name(publication, b.ordinal);
  // An element without a name sorts first. When both lack one the result is false in both
  // directions, as a strict weak ordering demands.
  if (!name_a || !name_b) return !name_a && name_b;
  return *name_a < *name_b;
}

// References are tried first and declared names only when they yield nothing. The visitor collects
// targets in `found` and sets `stop` once an entry decides the answer: Several keeps the collected
// candidates, while the other codes are returned without targets. If nothing is hit, `out` goes
// back with the code it started with.
LocatedTargets located_target_at_position(const SemanticPublication& publication, std::string_view uri,
                                          std::uint32_t line, std::uint32_t character) {
  using namespace navigation_impl;
  LocatedTargets out;
  out.completeness_flags = publication.completeness_flags;
  const index::DocumentPositions* found_positions = document_positions(publication, uri);
  if (found_positions == nullptr) return out;
  const index::DocumentPositions& positions = *found_positions;
  const auto& outcomes = publication.index().resolution->outcomes;
  const auto& candidates = publication.index().resolution->candidates;

  std::vector<LocatedElement> found;
  std::optional<NavigationCode> stop;
  const auto reference_at = [&](const PositionEntry& entry) {
    // The payload of a reference entry is the reference's index, which is also its index in
    // `outcomes`.
    if (entry.payload >= outcomes.size()) {
      stop = NavigationCode::Nothing;
      return false;
    }
    // A segment before the last names an element of its own.
    if (const auto segment = leading_segment_at(publication, entry.payload, line, character)) {
      const auto target = segment->element ? located(publication, *segment->element) : std::nullopt;
      if (!target) {
        stop = NavigationCode::Nothing;
        return false;
      }
      // Returning true goes on to other entries that hold the position. Two overlapping references
      // with different targets thus give two elements and the code Several.
      found.push_back(*target);
      return true;
    }
    const resolve::ReferenceOutcome& outcome = outcomes[entry.payload];
    switch (outcome.tag) {
      case resolve::ReferenceOutcomeTag::Resolved:
        if (auto target = located(publication, outcome.target)) found.push_back(*target);
        return true;
      case resolve::ReferenceOutcomeTag::Ambiguous: {
        // Targets of entries seen earlier are dropped, because the ambiguous reference alone
        // decides the answer.
        found.clear();
        const std::size_t first = outcome.first_candidate;
        // The end is cut to the table: with first 8, count 5 and 10 candidates in all, the loop
        // reads 8 and 9.
        const std::size_t end = std::min<std::size_t>(candidates.size(), first + outcome.candidate_count);
        for (std::size_t i = first; i < end; ++i) {
          if (auto target = located(publication, candidates[i])) found.push_back(*target);
        }
        stop = NavigationCode::Several;
        return false;
      }
      case resolve::ReferenceOutcomeTag::Pending:
        stop = NavigationCode::Unsupported;
        return false;
      case resolve::ReferenceOutcomeTag::NotConverged:
        stop = NavigationCode::Incomplete;
        return false;
      // Unresolved leaves the switch and ends the search with Nothing below, so a declared name at
      // the same position is not tried either.
      case resolve::ReferenceOutcomeTag::Unresolved:
        break;
    }
    stop = NavigationCode::Nothing;
    return false;
  };
  visit_entries_at(positions.references, line, character, reference_at);
  // Runs even when the first search has found targets, as long as none of its entries ended the
  // search.
  if (!stop) visit_spanning_entries_at(positions.references, line, character, reference_at);
  // Several goes on, since its candidates still have to be sorted and handed over.
  if (stop && *stop != NavigationCode::Several) {
    out.code = *stop;
    return out;
  }
  // This is also reached when a resolved reference was hit but its target could not be placed, as
  // that case neither fills `found` nor sets `stop`.
  if (found.empty() && !stop) {
    // No reference there: a declared name.
    const auto name_at = [&](const PositionEntry& entry) {
      if (auto target = located(publication, entry.payload)) found.push_back(*target);
      return true;
    };
    visit_entries_at(positions.names, line, character, name_at);
    visit_spanning_entries_at(positions.names, line, character, name_at);
  }
  sort_located(publication, found);
  // An ambiguous reference of which no candidate could be placed ends here too, with the initial
  // code and not with Several.
  if (found.empty()) return out;
  // An ambiguous reference lists its candidates even when one of them
  // could be placed.
  out.code = found.size() > 1 || stop ? NavigationCode::Several : NavigationCode::Found;
  out.targets = std::move(found);
  return out;
}

// Gathers locations in three steps: the declaration if asked for, then the references the index
// lists for the element, each placed by its last segment, then the paths that go through the
// element with an earlier segment. In the second step a reference that cannot be placed ends the
// call with Incomplete; the third passes over paths it cannot pair with their targets.
ElementReferences element_references(const SemanticPublication& publication, std::uint32_t ordinal,
                                     bool include_declaration) {
  using namespace navigation_impl;
  ElementReferences out;
  const auto element = complete_element(publication, ordinal, out);
  if (!element) return out;
  const auto& t = publication.model().tables;
  const ElementIdx e = *element;
  const lower::ElementRow& row = t.elements[e];
  const bool named = row.name_state == lower::NameState::Interned;
  // The name references write for it: its own, or the one an unnamed
  // redefining feature borrows from what it redefines.
  std::optional<lower::TextId> written_name;
  if (named) {
    written_name = row.name;
  } else {
    // Looks through all references for those written by this element itself and ends at the first
    // that lends it a name. If none does, `written_name` stays empty, which turns off both the
    // alias test and the search for earlier segments below.
    for (lower::ReferenceIdx r = 0; r < t.references.size() && !written_name; ++r) {
      if (t.references[r].element != e ||
          !resolve::borrows_name_through(publication.model(), publication.index().resolution, r)) {
        continue;
      }
      const auto target = publication.index().resolution->target_of(r);
      if (target && *target < t.elements.size() && t.elements[*target].name_state == lower::NameState::Interned) {
        written_name = t.elements[*target].name;
      }
    }
  }
  const index::PositionTables position_tables =
      index::position_tables(documents_of(publication), publication.model());
  if (include_declaration) {
    if (auto declaration = located(publication, e)) out.locations.push_back(declaration->location);
  }
  for (const std::uint32_t r : index::index_range_row(publication.index().reference_rows(), e)) {
    if (r >= t.references.size()) {
      // The list is emptied together with the change of code, so an Incomplete answer carries no
      // partial result.
      out.code = NavigationCode::Incomplete;
      out.locations.clear();
      return out;
    }
    const lower::ReferenceRow& reference = t.references[r];
    if (reference.element >= t.elements.size() ||
        t.elements[reference.element].document >= publication.model().positions.size()) {
      out.code = NavigationCode::Incomplete;
      out.locations.clear();
      return out;
    }
    const lower::DocumentIdx d = t.elements[reference.element].document;
    // A reference that reaches it through an alias (`p2.pd1` for
    // `alias pd1 for pdest`) names the alias, not it.
    if (written_name) {
      const auto path = publication.model().paths.path(reference.path);
      // The names are compared as texts, so two ids with the same spelling still match.
      if (path && !path->segments.empty() &&
          publication.model().texts.text(path->segments.back()) != publication.model().texts.text(*written_name)) {
        continue;
      }
    }
    // The reference names its target with its last segment.
    std::optional<TextRange> range;
    // The sources are tried from the most exact to the widest: the last written segment, the
    // stored segment that carries the element's name, and at last the whole span of the reference.
    if (const std::vector<TextRange> written = written_segment_ranges(publication, r); !written.empty()) {
      range = written.back();
    } else if (named && r < position_tables.reference_segments.size()) {
      const index::RangeRow segments = position_tables.reference_segments[r];
      // The row is a half-open index range into segment_ranges, also bounded by that table's size.
      // The first segment with the right name is taken.
      for (std::uint32_t s = segments.start; s < segments.end && s < position_tables.segment_ranges.size(); ++s) {
        if (position_tables.segment_ranges[s].name == row.name) {
          range = position_tables.segment_ranges[s].range;
          break;
        }
      }
    }
    // For `a.b` this covers both segments and not just `b`.
    if (!range) range = syntax::range_of_bytes(publication.model().positions[d].line_index, reference.span.offset,
                                               reference.span.len);
    if (!range) {
      out.code = NavigationCode::Incomplete;
      out.locations.clear();
      return out;
    }
    out.locations.push_back(location_of(index::document_handle(d), *range, 1));
  }
  // The qualified names and feature chains that name it with a segment
  // before their last.
  if (written_name) {
    // Needs a pass over all references, since the rows used above list a reference under what its
    // whole path resolves to. The name test comes first because it is cheap: segment targets are
    // worked out only for paths that hold the name before their last segment.
    for (lower::ReferenceIdx r = 0; r < t.references.size(); ++r) {
      const auto path = publication.model().paths.path(t.references[r].path);
      if (!path || path->segments.size() < 2 ||
          std::find(path->segments.begin(), path->segments.end() - 1, *written_name) == path->segments.end() - 1) {
        continue;
      }
      const auto targets = resolve::reference_segment_targets(publication.model(), publication.index().resolution, r);
      const std::vector<TextRange> written = written_segment_ranges(publication, r);
      // Targets and ranges are paired by position below, which needs lists of the same length.
      if (targets.size() != written.size()) continue;
      const lower::ElementIdx holder = t.references[r].element;
      if (holder >= t.elements.size()) continue;
      for (std::size_t s = 0; s + 1 < targets.size(); ++s) {
        // Another element may have the same name, so the resolved target of the segment decides
        // and not its text.
        if (targets[s] == e) {
          out.locations.push_back(location_of(index::document_handle(t.elements[holder].document), written[s], 1));
        }
      }
    }
  }
  // Equal locations are equivalent in this order and end up side by side, so that the step below
  // can reduce them to one. Otherwise a rename plan could hold the same place twice.
  std::stable_sort(out.locations.begin(), out.locations.end(),
                   [&](const ElementLocation& a, const ElementLocation& b) { return location_order(publication, a, b); });
  out.locations.erase(std::unique(out.locations.begin(), out.locations.end()), out.locations.end());
  // Set even when the list is empty: the element exists and is merely not mentioned anywhere.
  out.code = NavigationCode::Found;
  return out;
}

// Works in stages, each of which can end the plan: refuse an incomplete publication, find the one
// target under the cursor, look for clashes with the new name, gather the occurrences of the
// target and of its same-named redefinitions, refuse if the name stands in text the model does not
// represent, and check that the cursor is on one of the occurrences. Only the last return carries
// locations. Without `new_name` the checks of the name and its clashes are left out, so a caller
// can ask whether there is something to rename.
RenamePlan prepare_element_rename(const SemanticPublication& publication, std::string_view uri, std::uint32_t line,
                                  std::uint32_t character, std::optional<std::string_view> new_name) {
  using namespace navigation_impl;
  RenamePlan plan;
  if (publication.incomplete()) {
    plan.code = NavigationCode::Refused;
    return plan;
  }
  LocatedTargets targets = located_target_at_position(publication, uri, line, character);
  switch (targets.code) {
    case NavigationCode::Found:
      break;
    case NavigationCode::Several:
      plan.code = NavigationCode::Several;
      plan.others = std::move(targets.targets);
      return plan;
    case NavigationCode::Unsupported:
      plan.code = NavigationCode::Unsupported;
      return plan;
    // An unfinished lookup is reported as Refused, because the target is not known for certain.
    case NavigationCode::Incomplete:
      plan.code = NavigationCode::Refused;
      return plan;
    default:
      plan.code = NavigationCode::Nothing;
      return plan;
  }
  // located_target_at_position sets Found only with exactly one target, so front() has an element
  // to return.
  const LocatedElement target = targets.targets.front();
  const auto element = element_of_ordinal(publication, target.ordinal);
  const auto& t = publication.model().tables;
  if (!element || *element >= t.elements.size()) {
    plan.code = NavigationCode::Refused;
    return plan;
  }
  if (new_name) {
    // Rejected before the text is looked up in the pool or compared with other names.
    if (new_name->empty() || !common::is_valid_utf8(*new_name)) {
      plan.code = NavigationCode::InvalidName;
      return plan;
    }
    const lower::ElementRow& row = t.elements[*element];
    // Set before the search for clashes, so that a Conflict plan also tells which element was
    // meant.
    plan.ordinal = target.ordinal;
    // The features that go by the same name through implied redefinitions
    // are renamed with it: each must not meet a sibling of the new name.
    for (const ElementIdx g : resolve::same_name_redefinitions(publication.model(), publication.index().resolution, *element)) {
      // The target itself is handled further down, and a feature without an owner has no siblings
      // to clash with.
      if (g == *element || g >= t.elements.size() || !t.elements[g].owner) continue;
      const auto name_id = publication.model().texts.find(*new_name);
      // `find` only looks the text up. If the pool does not hold the new name, no sibling can have
      // its id, so the remaining features need no look either.
      if (!name_id) break;
      for (const std::uint32_t sibling :
           index::index_range_row(publication.index().elements->children_by_owner, *t.elements[g].owner)) {
        if (sibling == g || sibling >= t.elements.size()) continue;
        const lower::ElementRow& other = t.elements[sibling];
        if (other.name_state != lower::NameState::Interned || other.name != *name_id) continue;
        if (auto located_other = located(publication, sibling)) plan.others.push_back(*located_other);
      }
    }
    // A root is compared by text with the other roots, an owned element by name id with its
    // siblings. An owned element whose new name is not in the pool has no clash, so neither branch
    // runs.
    if (!row.owner) {
      // A root element: the top level of every document, the libraries'
      // too (their names compared as texts: a library's pool is its own).
      for (ElementIdx other = 0; other < t.elements.size(); ++other) {
        const lower::ElementRow& candidate = t.elements[other];
        if (other == *element || candidate.owner || candidate.name_state != lower::NameState::Interned) continue;
        if (publication.model().texts.text(candidate.name) != *new_name) continue;
        if (auto located_other = located(publication, other)) plan.others.push_back(*located_other);
      }
    } else if (const auto name_id = publication.model().texts.find(*new_name)) {
      for (const std::uint32_t sibling :
           index::index_range_row(publication.index().elements->children_by_owner, *row.owner)) {
        // The element itself is left out, so giving it the name it already has is not a clash with
        // itself.
        if (sibling == *element || sibling >= t.elements.size()) continue;
        const lower::ElementRow& other = t.elements[sibling];
        if (other.name_state != lower::NameState::Interned || other.name != *name_id) continue;
        if (auto located_other = located(publication, sibling)) plan.others.push_back(*located_other);
      }
    }
    {
      // One sibling can be listed twice when the element and a redefining feature share an owner;
      // sort_located reduces such repeats to one entry.
      if (!plan.others.empty()) {
        sort_located(publication, plan.others);
        plan.code = NavigationCode::Conflict;
        return plan;
      }
    }
  }
  // The declaration is asked for as well, since the name has to change there too.
  ElementReferences references = element_references(publication, target.ordinal, true);
  if (references.code != NavigationCode::Found) {
    plan.code = NavigationCode::Refused;
    return plan;
  }
  // With the features that go by its name through implied redefinitions.
  for (const ElementIdx g : resolve::same_name_redefinitions(publication.model(), publication.index().resolution, *element)) {
    if (g == *element) continue;
    ElementReferences more = element_references(publication, ordinal_of_element(publication, g), true);
    // One feature whose references cannot be listed refuses the whole plan, since renaming only
    // the others would break up the name they share.
    if (more.code != NavigationCode::Found) {
      plan.code = NavigationCode::Refused;
      return plan;
    }
    references.locations.insert(references.locations.end(), more.locations.begin(), more.locations.end());
  }
  // Each list is in order by itself, but their concatenation is not, and the same place may stand
  // in more than one of them.
  std::stable_sort(references.locations.begin(), references.locations.end(),
                   [&](const ElementLocation& a, const ElementLocation& b) { return location_order(publication, a, b); });
  references.locations.erase(std::unique(references.locations.begin(), references.locations.end()),
                             references.locations.end());
  // Parse errors and members the model leaves out refuse only where the
  // element's name stands in them: an occurrence there would not be renamed.
  if (publication.completeness_flags != 0) {
    // Flags can be set here although the publication passed the incomplete() test at the top, so
    // the left-out text still has to be searched.
    const lower::ElementRow& row = t.elements[*element];
    const auto name = row.name_state == lower::NameState::Interned ? publication.model().texts.text(row.name)
                                                                    : std::nullopt;
    // An element without a name of its own has no text to look for; the empty `name` then ends the
    // loop before its first turn.
    for (lower::DocumentIdx d = 0; name && d < publication.parsed_documents.size(); ++d) {
      const auto& parse = publication.parsed_documents[d];
      if (!parse || d >= publication.model().positions.size()) continue;
      const auto at = lower::name_in_unrepresented_text(t, d, *parse, *name);
      if (!at) continue;
      plan.code = NavigationCode::Refused;
      // The plan is refused even if the offset has no range. In that case only `unrepresented`
      // stays unset.
      if (const auto range = syntax::range_of_bytes(publication.model().positions[d].line_index, *at, name->size())) {
        plan.unrepresented = location_of(index::document_handle(d), *range, 1);
      }
      return plan;
    }
  }
  // The cursor must stand on a name: the reference segment or the
  // declared name that holds it.
  const auto cursor_document = index::find_document_by_uri(documents_of(publication), publication.model(), uri);
  // Handle 0 names no document, so an unknown URI matches none of the locations.
  const DocumentHandle handle = cursor_document ? index::document_handle(*cursor_document) : 0;
  const auto under = std::find_if(references.locations.begin(), references.locations.end(),
                                  [&](const ElementLocation& l) { return l.document == handle && holds(l, line, character); });
  // This happens, for instance, when the cursor is on the name of an alias: the lookup leads to
  // the element behind it, but the reference search leaves such a reference out.
  if (under == references.locations.end()) {
    plan.code = NavigationCode::Nothing;
    return plan;
  }
  plan.code = NavigationCode::Found;
  plan.ordinal = target.ordinal;
  plan.range = *under;
  plan.locations = std::move(references.locations);
  return plan;
}

// Lists the elements that have an ordinal and a non-empty name, in the order of the document's
// position entries and without recording their nesting. An unknown URI gives no list at all, a
// document without such elements an empty one. An incomplete publication is answered too.
std::optional<std::vector<DocumentSymbolRecord>> publication_document_symbols(const SemanticPublication& publication,
                                                                              std::string_view uri) {
  const auto& documents = publication.index().documents;
  const auto document = index::find_document_by_uri(documents, publication.model(), uri);
  const auto& positions = index::position_tables(documents, publication.model()).positions;
  if (!document || *document >= positions.size()) return std::nullopt;
  const auto& t = publication.model().tables;
  std::vector<DocumentSymbolRecord> out;
  for (const index::PositionEntry& entry : positions[*document].elements) {
    const lower::ElementIdx e = entry.payload;
    if (e >= t.elements.size() || t.elements[e].name_state != lower::NameState::Interned) continue;
    const std::uint32_t ordinal = ordinal_of_element(publication, e);
    if (ordinal == 0) continue;
    const auto name = publication.model().texts.text(t.elements[e].name);
    if (!name || name->empty()) continue;
    out.push_back({std::string(*name), ordinal, index::document_handle(*document), entry.range,
                   lower::metaclass_kind_of(t.elements[e].kind)});
  }
  return out;
}

namespace navigation_impl {

// Ascending, each once, unranked elements (ordinal 0) left out.
std::vector<std::uint32_t> sorted_ordinals(std::vector<std::uint32_t> ordinals) {
  // Zeros go first, then repeats, which std::unique can only see after the sort: 7, 0, 3, 7
  // becomes 3, 7.
  std::erase(ordinals, 0u);
  std::sort(ordinals.begin(), ordinals.end());
  ordinals.erase(std::unique(ordinals.begin(), ordinals.end()), ordinals.end());
  return ordinals;
}

}  // namespace navigation_impl

// No value means an incomplete publication or an unknown ordinal; an element without supertypes
// gives an empty list.
std::optional<std::vector<std::uint32_t>> publication_direct_supertypes(const SemanticPublication& publication,
                                                                        std::uint32_t ordinal) {
  if (publication.incomplete()) return std::nullopt;
  const auto element = element_of_ordinal(publication, ordinal);
  const auto& lists = publication.index().type_index->direct_supertypes;
  if (!element || *element >= publication.model().tables.elements.size()) return std::nullopt;
  std::vector<std::uint32_t> out;
  for (const lower::ElementIdx target : lists.row(*element)) out.push_back(ordinal_of_element(publication, target));
  return navigation_impl::sorted_ordinals(std::move(out));
}

// Reads the edges stored under the supertype, so no search over all elements is needed. Several
// edges may lead to one subtype, which then still appears once.
std::optional<std::vector<std::uint32_t>> publication_direct_subtypes(const SemanticPublication& publication,
                                                                      std::uint32_t ordinal) {
  if (publication.incomplete()) return std::nullopt;
  const auto element = element_of_ordinal(publication, ordinal);
  if (!element || *element >= publication.model().tables.elements.size()) return std::nullopt;
  std::vector<std::uint32_t> out;
  for (const index::TypeEdge& edge : index::index_range_row(publication.index().type_index->subtype_edges, *element)) {
    out.push_back(ordinal_of_element(publication, edge.target));
  }
  return navigation_impl::sorted_ordinals(std::move(out));
}

// Covers the whole declaration, whereas publication_element_name_range covers just the name. Both
// also answer for an incomplete publication.
std::optional<syntax::TextRange> publication_element_range(const SemanticPublication& publication,
                                                           std::uint32_t ordinal) {
  const auto element = element_of_ordinal(publication, ordinal);
  const auto& t = publication.model().tables;
  if (!element || *element >= t.elements.size()) return std::nullopt;
  const lower::ElementRow& row = t.elements[*element];
  if (row.document >= publication.model().positions.size()) return std::nullopt;
  return syntax::range_of_bytes(publication.model().positions[row.document].line_index, row.span.offset, row.span.len);
}

std::optional<syntax::TextRange> publication_element_name_range(const SemanticPublication& publication,
                                                                std::uint32_t ordinal) {
  const auto element = element_of_ordinal(publication, ordinal);
  const auto& names = publication.index().documents.name_ranges;
  if (!element || *element >= names.size()) return std::nullopt;
  // Empty as well for a known element whose name is missing or could not be placed.
  return names[*element];
}

// Gives one element for Found, the candidates for Several, and an empty list for any other code,
// so the caller does not learn why there is no target.
std::vector<LocatedElement> publication_reference_target_at(const SemanticPublication& publication,
                                                            std::string_view uri, std::uint32_t line,
                                                            std::uint32_t character) {
  LocatedTargets targets = located_target_at_position(publication, uri, line, character);
  if (targets.code != NavigationCode::Found && targets.code != NavigationCode::Several) return {};
  return std::move(targets.targets);
}

// Every code but Found becomes no value, while an element that nothing refers to gives an empty
// list.
std::optional<std::vector<ElementLocation>> publication_element_references(const SemanticPublication& publication,
                                                                           std::uint32_t ordinal,
                                                                           bool include_declaration) {
  ElementReferences references = element_references(publication, ordinal, include_declaration);
  if (references.code != NavigationCode::Found) return std::nullopt;
  return std::move(references.locations);
}

// Returns only a plan that has its locations. Conflicts, refusals and the elements that caused
// them can be read from prepare_element_rename itself.
std::optional<RenamePlan> publication_rename_plan(const SemanticPublication& publication, std::string_view uri,
                                                  std::uint32_t line, std::uint32_t character,
                                                  std::optional<std::string_view> new_name) {
  RenamePlan plan = prepare_element_rename(publication, uri, line, character, new_name);
  if (plan.code != NavigationCode::Found) return std::nullopt;
  return plan;
}

}  // namespace velmar::sysml_resolution::publication

namespace velmar::sysml_resolution::publication {

namespace navigation_impl {

// The byte range of a declaration in its document's positions.
std::optional<TextRange> declaration_range(const SemanticPublication& p, const lower::ElementRow& row) {
  if (row.document >= p.model().positions.size()) return std::nullopt;
  return syntax::range_of_bytes(p.model().positions[row.document].line_index, row.span.offset, row.span.len);
}

// `e` must be a row of the table, which is not tested here. Callers get `range` from summary_range
// first, and its having a value proves this.
index::ElementSummary summary_of(const SemanticPublication& p, ElementIdx e, std::uint32_t ordinal,
                                 const TextRange& range) {
  const lower::ElementRow& row = p.model().tables.elements[e];
  index::ElementSummary out;
  if (row.name_state == lower::NameState::Interned) {
    if (const auto name = p.model().texts.text(row.name)) out.name = std::string(*name);
  }
  out.range[0] = range.start_line;
  out.range[1] = range.start_character;
  out.range[2] = range.end_line;
  out.range[3] = range.end_character;
  // 0 stands both for an element without an owner and for an owner without an ordinal.
  out.owner = row.owner ? ordinal_of_element(p, *row.owner) : 0;
  out.ordinal = ordinal;
  out.location = location_of(index::document_handle(row.document), range, 0);
  out.metaclass = static_cast<std::uint8_t>(lower::metaclass_kind_of(row.kind));
  return out;
}

// Where the element's summary is placed: its name's range when it is
// named, else its declaration's; none when it has no summary (no ordinal,
// no document, no range).
std::optional<TextRange> summary_range(const SemanticPublication& p, ElementIdx e) {
  const auto& t = p.model().tables;
  if (e >= t.elements.size() || ordinal_of_element(p, e) == 0) return std::nullopt;
  const lower::ElementRow& row = t.elements[e];
  if (row.document >= p.model().positions.size()) return std::nullopt;
  // Placing an unnamed element by its declaration lets it have a summary, with an empty name.
  if (row.name_state != lower::NameState::Interned) return declaration_range(p, row);
  const auto& names = documents_of(p).name_ranges;
  if (e >= names.size()) return std::nullopt;
  // There is no fallback to the declaration here: a named element whose name has no range gets no
  // summary.
  return names[e];
}

// Ordinals ascending, an unranked element (0) first; stable.
// Each element's ordinal is looked up once, not at every comparison.
void sort_by_ordinal(const SemanticPublication& p, std::vector<ElementIdx>& elements) {
  if (elements.size() < 2) return;
  std::vector<std::pair<std::uint32_t, ElementIdx>> keyed;
  keyed.reserve(elements.size());
  // The ordinals are kept beside the elements for the sort, and only the elements are written back
  // afterwards.
  for (const ElementIdx e : elements) keyed.emplace_back(ordinal_of_element(p, e), e);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) elements[i] = keyed[i].second;
}

}  // namespace navigation_impl

std::optional<index::ElementSummary> publication_element_summary(const SemanticPublication& publication,
                                                                 lower::ElementIdx element) {
  using namespace navigation_impl;
  const std::optional<TextRange> range = summary_range(publication, element);
  if (!range) return std::nullopt;
  return summary_of(publication, element, ordinal_of_element(publication, element), *range);
}

namespace navigation_impl {

// The element an alias stands for: its binding's target, followed through
// aliases of aliases; none when a binding does not resolve or the chain
// turns back on itself.
std::optional<ElementIdx> alias_end(const SemanticPublication& p, ElementIdx alias) {
  const auto& elements = p.model().tables.elements;
  const auto& references = p.model().tables.references;
  const auto& outcomes = p.index().resolution->outcomes;
  ElementIdx at = alias;
  // A chain that does not repeat meets each element at most once. With 3 elements the loop makes
  // up to 4 turns, and if it has met nothing but aliases by then, the chain must be a circle.
  for (std::size_t hops = 0; hops <= elements.size(); ++hops) {
    if (at >= elements.size()) return std::nullopt;
    if (elements[at].kind != lower::ElementKind::Alias) return at;
    std::optional<ElementIdx> bound;
    for (const std::uint32_t r : p.index().elements->references_by_element.row(at)) {
      if (r >= references.size() || references[r].kind != lower::ReferenceKind::AliasBinding) continue;
      // If an alias has several resolved bindings, the last one in its row counts.
      if (r < outcomes.size() && outcomes[r].is_resolved()) bound = outcomes[r].target;
    }
    if (!bound) return std::nullopt;
    at = *bound;
  }
  return std::nullopt;
}

}  // namespace navigation_impl

// Takes the element's typings, replaces each alias by what it stands for, and reduces the result
// to one entry per type in ascending order of ordinals. The code is Found even if the list stays
// empty.
DirectTypes publication_direct_types(const SemanticPublication& publication, std::uint32_t ordinal) {
  using namespace navigation_impl;
  DirectTypes out;
  const auto element = complete_element(publication, ordinal, out);
  if (!element) return out;
  const auto& elements = publication.model().tables.elements;
  for (const index::TypeEntry& typing : index::index_range_row(publication.index().type_index->typings, *element)) {
    // An alias and what it stands for are one type: a typing written with
    // the alias's name counts as a typing by its target (which the
    // resolution also relates the feature to, as implied).
    ElementIdx type = typing.type;
    if (type < elements.size() && elements[type].kind == lower::ElementKind::Alias) {
      const auto end = alias_end(publication, type);
      // An alias that leads nowhere is left out and not listed under its own ordinal.
      if (!end) continue;
      type = *end;
    }
    const std::uint32_t at = ordinal_of_element(publication, type);
    // Mark 0 is a written typing and 1 an implied one. As the sort puts 0 first, the written one
    // survives: (5,1), (8,1), (5,0) becomes (5,0), (8,1).
    if (at != 0) out.types.push_back({at, static_cast<std::uint8_t>(typing.implied ? 1 : 0)});
  }
  // One entry per type, written rather than implied when both.
  std::stable_sort(out.types.begin(), out.types.end(), [](const DirectType& a, const DirectType& b) {
    return std::tie(a.ordinal, a.mark) < std::tie(b.ordinal, b.mark);
  });
  out.types.erase(std::unique(out.types.begin(), out.types.end(),
                              [](const DirectType& a, const DirectType& b) { return a.ordinal == b.ordinal; }),
                  out.types.end());
  out.code = NavigationCode::Found;
  return out;
}

namespace navigation_impl {
/// A feature a type declares, as the effective-feature walk reads it.
struct DeclaredFeature {
  ElementIdx feature = 0;
  /// Whether it has a summary (one that has none is never listed).
  bool placed = false;
  /// Its name's text id, when it is named: a name met once hides later
  /// features. The model's interner gives equal texts one id.
  std::optional<lower::TextId> name;
};

/// What the effective-feature walk reads of a type: the features it
/// declares (it is their one featuring type), by source position, those
/// that cannot be placed last by row; and its direct supertypes by ordinal.
struct TypeStep {
  std::vector<DeclaredFeature> declared;
  std::vector<ElementIdx> supertypes;
};

/// A set of 32-bit keys emptied in one step between walks: a slot holds a
/// key of the current walk when its stamp is the walk's. It allocates only
/// to grow, so a walk per element of a view costs no allocation.
class StampedSet {
 public:
  // Raising the stamp turns every slot stale without writing to it. When the counter wraps to 0,
  // the slots are wiped and it restarts at 1, because 0 is the mark of an unused slot and very old
  // stamps could otherwise pass as current.
  void clear() {
    if (++stamp_ == 0) {
      std::fill(slots_.begin(), slots_.end(), Slot{});
      stamp_ = 1;
    }
    size_ = 0;
  }
  /// Whether `key` was new.
  bool insert(std::uint32_t key) {
    // Keeps the table at most half full: with 64 slots the 33rd key makes it grow. The free slots
    // are what ends the probing in `find`, and the first insert into an empty set grows it before
    // a mask is computed from its size.
    if ((size_ + 1) * 2 > slots_.size()) grow();
    Slot& slot = find(slots_, key);
    // `find` stops either at the key's own slot or at the first stale one. A current stamp
    // therefore means the key is there already, and any other that it can be written here.
    if (slot.stamp == stamp_) return false;
    slot = Slot{stamp_, key};
    ++size_;
    return true;
  }

 private:
  struct Slot {
    std::uint32_t stamp = 0;
    std::uint32_t key = 0;
  };
  // `slots` must have a power-of-two size and at least one stale slot. Collisions move on to the
  // next slot, wrapping at the end of the table.
  Slot& find(std::vector<Slot>& slots, std::uint32_t key) const {
    const std::size_t mask = slots.size() - 1;
    // The shift binds more tightly than `&`, so the upper half of the product is taken and then
    // cut to the table. The low bits of the product would depend on only the low bits of the key.
    std::size_t i = (std::uint64_t{key} * 0x9E3779B97F4A7C15ULL) >> 32 & mask;
    while (slots[i].stamp == stamp_ && slots[i].key != key) i = (i + 1) & mask;
    return slots[i];
  }
  void grow() {
    // Starts at 64 slots and then doubles, which keeps the size a power of two. New slots have
    // stamp 0, never the current one, so they count as free.
    std::vector<Slot> larger(std::max<std::size_t>(64, slots_.size() * 2));
    for (const Slot& slot : slots_) {
      // Keys left over from earlier walks are dropped here and not copied.
      if (slot.stamp == stamp_) find(larger, slot.key) = slot;
    }
    slots_ = std::move(larger);
  }
  std::vector<Slot> slots_;
  std::uint32_t stamp_ = 1;
  std::size_t size_ = 0;
};
}  // namespace navigation_impl

// The tables are keyed by bare element indices and text ids, which do not tell the publication
// they belong to. A memo must therefore be used with one publication only.
struct EffectiveFeatureMemo::State {
  index::MemberWalkMemo walks;
  /// By type: what the walk reads of it.
  std::unordered_map<lower::ElementIdx, navigation_impl::TypeStep> types;
  /// Scratch of one walk, kept for the next: the candidates marked by
  /// element (zero between walks), the types visited and the names met.
  /// (An unnamed feature needs no set: each type is visited once and
  /// declares its features alone.)
  std::vector<std::uint8_t> candidates;
  // Both sets are cleared when a walk begins, not when it ends, so they may hold keys of the
  // previous walk in between.
  navigation_impl::StampedSet visited;
  navigation_impl::StampedSet names;
  /// The most specific of each set of effective types met, by that set.
  struct TypesHash {
    // The order counts: the same types in another order form another key. That costs a second
    // entry but does not change the answer found for either.
    std::size_t operator()(const std::vector<lower::ElementIdx>& types) const noexcept {
      std::size_t h = types.size();
      for (const lower::ElementIdx t : types) h = (h ^ t) * 0x100000001b3ULL;
      return h;
    }
  };
  std::unordered_map<std::vector<lower::ElementIdx>, std::vector<lower::ElementIdx>, TypesHash> most_specific;
  /// Whether one type specializes another, by the pair (subtype in the high
  /// word).
  std::unordered_map<std::uint64_t, bool> specializes;
};

EffectiveFeatureMemo::EffectiveFeatureMemo() : state_(std::make_unique<State>()) {}
// Defined after State because unique_ptr needs the complete type to destroy it.
EffectiveFeatureMemo::~EffectiveFeatureMemo() = default;
EffectiveFeatureMemo::EffectiveFeatureMemo(EffectiveFeatureMemo&&) noexcept = default;
EffectiveFeatureMemo& EffectiveFeatureMemo::operator=(EffectiveFeatureMemo&&) noexcept = default;

namespace navigation_impl {

// Works out a type's features and supertypes on the first request and answers later ones from the
// memo. The entry is created empty and then filled in place.
const TypeStep& type_step(const SemanticPublication& publication, ElementIdx type, EffectiveFeatureMemo::State& memo) {
  auto [found, fresh] = memo.types.try_emplace(type);
  if (!fresh) return found->second;
  const auto& t = publication.model().tables;
  const index::PublicationIndex& index = publication.index();
  struct Placed {
    ElementIdx feature;
    std::optional<std::tuple<DocumentHandle, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> at;
  };
  std::vector<Placed> features;
  for (const std::uint32_t f : index::index_range_row(index.elements->children_by_owner, type)) {
    const auto featuring = index::index_range_row(index.type_index->featuring_types, f);
    // A child that is featured by another type, by several or by none is not counted as declared
    // here, so no feature appears under two types.
    if (featuring.size() != 1 || featuring.front().type != type) continue;
    Placed placed{f, std::nullopt};
    if (f < t.elements.size()) {
      // Features are ordered by their whole declaration and not by their name, so that unnamed
      // ones have a place too. Documents compare by handle here, not by URI text as in
      // location_order.
      if (const auto range = declaration_range(publication, t.elements[f])) {
        placed.at = std::make_tuple(index::document_handle(t.elements[f].document), range->start_line,
                                    range->start_character, range->end_line, range->end_character);
      }
    }
    features.push_back(placed);
  }
  std::stable_sort(features.begin(), features.end(), [](const Placed& a, const Placed& b) {
    // This settles each pair of which only one has a place, so the next line compares either two
    // positions or two rows.
    if (a.at.has_value() != b.at.has_value()) return a.at.has_value();
    return a.at ? *a.at < *b.at : a.feature < b.feature;
  });
  std::vector<DeclaredFeature>& out = found->second.declared;
  out.reserve(features.size());
  for (const Placed& placed : features) {
    // A feature can have a declaration range and still not be placed, since a named one needs the
    // range of its name for a summary.
    DeclaredFeature feature{placed.feature, summary_range(publication, placed.feature).has_value(), std::nullopt};
    // `placed` is tested first because it proves that the feature is a row of the table, which the
    // rest of the condition indexes.
    if (feature.placed && t.elements[placed.feature].name_state == lower::NameState::Interned &&
        publication.model().texts.text(t.elements[placed.feature].name)) {
      feature.name = t.elements[placed.feature].name;
    }
    out.push_back(feature);
  }
  std::vector<ElementIdx>& supertypes = found->second.supertypes;
  for (const index::TypeEdge& edge : index::index_range_row(index.type_index->direct_supertype_edges, type)) {
    // Edges with none of these flags are passed over, so the walk does not climb along them.
    if ((edge.flags & index::specialization_flags::kAny) != 0) supertypes.push_back(edge.target);
  }
  // The order of supertypes decides which of two features with the same name is met first and thus
  // listed, so it is fixed by ordinal and not left to the order of the edges.
  sort_by_ordinal(publication, supertypes);
  return found->second;
}

// `check::sorted_relation_targets` of the element, which reads nothing of
// the element but its effective types: kept by those, and which type
// specializes which kept by the pair.
std::vector<ElementIdx> most_specific_types(const index::PublicationIndex& index, ElementIdx e,
                                            EffectiveFeatureMemo::State& memo) {
  std::vector<ElementIdx> types = check::effective_types(index, e);
  // With fewer than two types there is nothing to compare, so no memo entry is made.
  if (types.size() < 2) return types;
  // `types` may have been moved from after this line; from here on the list is read from the map's
  // key, `found->first`.
  auto [found, fresh] = memo.most_specific.try_emplace(std::move(types));
  if (fresh) {
    found->second = check::most_specific_of(found->first, [&](ElementIdx sub, ElementIdx sup) {
      // Subtype 3 and supertype 5 give the key 0x300000005. The two halves must not be swapped, as
      // the relation has a direction. The `false` only fills the entry until the next line sets
      // the real answer.
      const auto [answer, first] = memo.specializes.try_emplace((std::uint64_t{sub} << 32) | sup, false);
      // Only a definite Yes counts; every other answer is kept as not specializing.
      if (first) answer->second = check::type_specializes(index.type_index, sub, sup) == check::Conformance::Yes;
      return answer->second;
    });
  }
  return found->second;
}

// The elements `publication_effective_features` lists, in its order.
std::vector<ElementIdx> effective_feature_elements(const SemanticPublication& publication, ElementIdx e,
                                                   EffectiveFeatureMemo::State& memo) {
  const index::PublicationIndex& index = publication.index();
  // The features the element has: its owned feature members and what it
  // inherits, marked in the memo's scratch (one byte per element, zero
  // again on return). A view asks this of every part and port of a large
  // model, so nothing here is sorted or kept in ordered sets: only
  // membership is asked of them.
  std::vector<std::uint8_t>& marks = memo.candidates;
  std::vector<ElementIdx> candidates = index::inheritable_owned_members(index, e);
  {
    const std::vector<ElementIdx> inherited = index::inherited_members_walk(index, e, memo.walks);
    candidates.insert(candidates.end(), inherited.begin(), inherited.end());
  }
  // The array covers every element of the model and every candidate, so
  // a mark is read wherever an index points.
  std::size_t covered = std::max<std::size_t>(marks.size(), publication.model().tables.elements.size());
  for (const ElementIdx f : candidates) covered = std::max<std::size_t>(covered, std::size_t{f} + 1);
  // `covered` starts from the present size, so the array never shrinks, and bytes added at the end
  // are 0.
  marks.resize(covered, 0);
  // The marks are cleared however the walk ends, so that a walk cut short
  // leaves none set for the memo's next element.
  struct ClearMarks {
    std::vector<std::uint8_t>& marks;
    const std::vector<ElementIdx>& candidates;
    ~ClearMarks() {
      // The guard holds a reference to `candidates`, which is declared before it and so is
      // destroyed after it.
      for (const ElementIdx f : candidates) marks[f] = 0;
    }
  } clear_marks{marks, candidates};
  // Set once the guard is in place. A feature that is both owned and inherited sets the same byte
  // twice, which does no harm.
  for (const ElementIdx f : candidates) marks[f] = 1;
  const auto candidate = [&](ElementIdx f) { return f < marks.size() && marks[f] != 0; };

  // Breadth first over the element and its types; a type met again is
  // skipped.
  std::vector<ElementIdx> queue{e};
  {
    // The element already stands at the front of the queue, so its own features come before those
    // of its types and hide theirs of the same name.
    std::vector<ElementIdx> types = most_specific_types(index, e, memo);
    sort_by_ordinal(publication, types);
    queue.insert(queue.end(), types.begin(), types.end());
  }
  std::vector<ElementIdx> out;
  StampedSet& visited = memo.visited;
  StampedSet& names = memo.names;
  visited.clear();
  names.clear();
  // Uses an index because the queue grows while it is read, which would invalidate iterators. The
  // loop ends because a type adds its supertypes only on its first visit, even when types
  // specialize each other in a circle.
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const ElementIdx type = queue[next];
    if (!visited.insert(type)) continue;
    // A reference into the memo: a map's entries stay where they are.
    const TypeStep& step = type_step(publication, type, memo);
    for (const DeclaredFeature& feature : step.declared) {
      if (!feature.placed || !candidate(feature.feature)) continue;
      // The name is recorded only for a feature that passed the test above, so one that is not a
      // candidate hides nothing. With x and y in the nearer type and y and z in its supertype, the
      // result is x, y, z. Unnamed features neither hide others nor are hidden.
      if (!feature.name || names.insert(*feature.name)) out.push_back(feature.feature);
    }
    queue.insert(queue.end(), step.supertypes.begin(), step.supertypes.end());
  }
  return out;
}

}  // namespace navigation_impl

// Uses a memo for this one call. To ask for many elements, publication_effective_feature_ordinals
// with a shared memo avoids working out the same types again.
EffectiveFeatures publication_effective_features(const SemanticPublication& publication, std::uint32_t ordinal) {
  using namespace navigation_impl;
  EffectiveFeatures out;
  const auto element = complete_element(publication, ordinal, out);
  if (!element) return out;
  EffectiveFeatureMemo memo;
  for (const ElementIdx feature : effective_feature_elements(publication, *element, memo.state())) {
    if (auto summary = publication_element_summary(publication, feature)) out.features.push_back(std::move(*summary));
  }
  out.code = NavigationCode::Found;
  return out;
}

// An incomplete publication, an unknown ordinal and an element without features all give an empty
// list.
std::vector<std::uint32_t> publication_effective_feature_ordinals(const SemanticPublication& publication,
                                                                  std::uint32_t ordinal, EffectiveFeatureMemo& memo) {
  using namespace navigation_impl;
  // Needed only because complete_element writes its flags and code somewhere; both are dropped.
  EffectiveFeatures outcome;
  const auto element = complete_element(publication, ordinal, outcome);
  if (!element) return {};
  std::vector<std::uint32_t> out;
  for (const ElementIdx feature : effective_feature_elements(publication, *element, memo.state())) {
    out.push_back(ordinal_of_element(publication, feature));
  }
  return out;
}

// Fills the same memo tables as the effective-feature walk, so with a shared memo each can use
// what the other has worked out.
std::vector<lower::ElementIdx> publication_most_specific_types(const SemanticPublication& publication, lower::ElementIdx element,
                                                        EffectiveFeatureMemo& memo) {
  return navigation_impl::most_specific_types(publication.index(), element, memo.state());
}

// Describes a single reference, unlike located_target_at_position, which gathers the targets of
// all that hold the position. The element around the cursor is filled in whether or not there is a
// reference, and `document_found` tells an unknown URI from a position with nothing at it.
ReferenceDetails publication_reference_details_at(const SemanticPublication& publication, std::string_view uri,
                                                  std::uint32_t line, std::uint32_t character) {
  using namespace navigation_impl;
  ReferenceDetails out;
  out.completeness_flags = publication.completeness_flags;
  const index::DocumentPositions* found_positions = document_positions(publication, uri);
  if (found_positions == nullptr) return out;
  out.document_found = true;
  const index::DocumentPositions& positions = *found_positions;
  if (const auto e = index::find_element_at_position(positions.elements, positions.element_skips, line, character)) {
    out.element = publication_element_summary(publication, *e);
  }
  std::optional<std::uint32_t> reference;
  // Stops at the first hit. As visit_entries_at runs backwards from the position, that is the
  // entry with the latest start.
  const auto first = [&](const PositionEntry& entry) {
    reference = entry.payload;
    return false;
  };
  visit_entries_at(positions.references, line, character, first);
  if (!reference) visit_spanning_entries_at(positions.references, line, character, first);
  if (!reference) return out;
  // A segment before the last: what it names, with no relation of its own.
  if (const auto segment = leading_segment_at(publication, *reference, line, character)) {
    const auto target = segment->element ? publication_element_summary(publication, *segment->element) : std::nullopt;
    // A segment that names an element without a summary counts as unresolved, as there is nothing
    // to show for it.
    out.state = target ? ReferenceState::Resolved : ReferenceState::Unresolved;
    if (target) out.targets.push_back(*target);
    return out;
  }
  const auto& t = publication.model().tables;
  if (*reference < t.references.size()) out.role = std::string(lower::reference_kind_name(t.references[*reference].kind));
  const auto& outcomes = publication.index().resolution->outcomes;
  const auto& candidates = publication.index().resolution->candidates;
  // Set in advance, so that a reference without an outcome, a resolved target without a summary
  // and the Unresolved case all end in this state.
  out.state = ReferenceState::Unresolved;
  if (*reference >= outcomes.size()) return out;
  const resolve::ReferenceOutcome& outcome = outcomes[*reference];
  switch (outcome.tag) {
    case resolve::ReferenceOutcomeTag::Resolved:
      if (auto target = publication_element_summary(publication, outcome.target)) {
        out.state = ReferenceState::Resolved;
        out.targets.push_back(std::move(*target));
      }
      break;
    case resolve::ReferenceOutcomeTag::Ambiguous: {
      // The state stays Ambiguous even if no candidate has a summary, in which case `targets` is
      // empty.
      out.state = ReferenceState::Ambiguous;
      const std::size_t begin = outcome.first_candidate;
      const std::size_t end = std::min<std::size_t>(candidates.size(), begin + outcome.candidate_count);
      for (std::size_t i = begin; i < end; ++i) {
        if (auto target = publication_element_summary(publication, candidates[i])) out.targets.push_back(std::move(*target));
      }
      break;
    }
    case resolve::ReferenceOutcomeTag::Pending:
      out.state = ReferenceState::Unsupported;
      break;
    case resolve::ReferenceOutcomeTag::NotConverged:
      out.state = ReferenceState::NotConverged;
      break;
    case resolve::ReferenceOutcomeTag::Unresolved:
      break;
  }
  return out;
}

// Gives the qualified name of `element` only if reading it from `scope` leads back to that very
// element. For a path A, B, C the name A is looked up in the scope chain, B among the members of A
// and C among those of B, and each step must find exactly the expected element. A default result
// means that there is no such name; Error is kept for broken tables and failed lookups.
UnambiguousName unambiguous_qualified_name(const SemanticPublication& publication,
                                           std::optional<lower::ElementIdx> scope, lower::ElementIdx element) {
  const auto& elements = publication.model().tables.elements;
  const auto error = [] {
    return UnambiguousName{UnambiguousName::Kind::Error, {},
                           static_cast<std::uint32_t>(index::StorageError::Kind::InvalidStorage)};
  };
  // The owner path, top-level owner first; an owner chain longer than the
  // element count is a cycle.
  std::vector<lower::ElementIdx> path{element};
  if (element >= elements.size()) return error();
  while (elements[path.back()].owner) {
    const lower::ElementIdx owner = *elements[path.back()].owner;
    // With 3 elements, a path of 3 whose last entry still has an owner must contain one of them
    // twice, so it is given up here.
    if (owner >= elements.size() || path.size() >= elements.size()) return error();
    path.push_back(owner);
  }
  std::reverse(path.begin(), path.end());
  // A root element has no owner that could qualify it.
  if (path.size() < 2) return {};
  const auto& flags = *publication.index().element_flags;
  std::vector<lower::TextId> names;
  for (const lower::ElementIdx e : path) {
    // One step of the path with a nonzero visibility is enough to give up, whether it is an owner
    // or the element itself; the same goes for a step without a name.
    if (e >= flags.size() || flags[e].visibility != 0) return {};
    if (elements[e].name_state != lower::NameState::Interned) return {};
    names.push_back(elements[e].name);
  }
  const auto& resolution = *publication.index().resolution;
  resolve::ScopeTables tables = resolve::scope_tables_of(resolution);
  std::vector<lower::ElementIdx> found;
  std::uint64_t steps = 0;
  // A value here is a failed lookup. A name that is simply not found leaves `found` empty and is
  // handled below.
  if (const auto failed =
          resolve::resolve_name_in_scope_chain(elements, tables, scope, names.front(), {}, found, steps)) {
    return {UnambiguousName::Kind::Error, {}, static_cast<std::uint32_t>(failed->kind)};
  }
  // If the first name is ambiguous from this scope or means another element there, the text would
  // lead somewhere else.
  if (found.size() != 1 || found.front() != path.front()) return {};
  for (std::size_t i = 1; i < path.size(); ++i) {
    const auto members = resolution.own_members.lookup(path[i - 1], names[i]);
    if (members.size() != 1 || members.front() != path[i]) return {};
  }
  auto text = element_qualified_name(publication, element);
  if (!text) return {};
  return {UnambiguousName::Kind::Text, std::move(*text), 0};
}

// True when the document's parse has no error-class finding and did not fail, and the model
// records neither a recovered nor a skipped member in it. Without a parse, the model's tables
// alone decide.
bool document_clean(const SemanticPublication& p, lower::DocumentIdx d) {
  if (d < p.parsed_documents.size() && p.parsed_documents[d]) {
    const auto& findings = p.parsed_documents[d]->parse_diagnostics();
    if (std::any_of(findings.begin(), findings.end(), [](const auto& f) { return syntax::is_error_class(f); })) {
      return false;
    }
    if (p.parsed_documents[d]->parser_failed()) return false;
  }
  const auto& t = p.model().tables;
  if (std::any_of(t.recovered_member_spans.begin(), t.recovered_member_spans.end(),
                  [&](const lower::RecoveredMemberSpan& s) { return s.document == d; })) {
    return false;
  }
  return std::none_of(t.skipped_members.begin(), t.skipped_members.end(),
                      [&](const lower::SkippedMember& s) { return s.document == d; });
}

// The role recorded by the resolution goes first. When it is kNone, a default is derived from the
// element's kind and from whether it is the trigger of a transition.
MemberRole publication_member_role(const SemanticPublication& publication, lower::ElementIdx element) {
  const auto& elements = publication.model().tables.elements;
  if (element >= elements.size()) return {};
  MemberRole out;
  const auto& membership = publication.index().resolution->membership;
  if (element < membership.size()) out = MemberRole{membership[element].role, membership[element].role_detail};
  if (out.role == lower::membership_role::kNone) {
    const auto [role, detail] =
        index::default_membership_role(elements[element].kind, index::is_transition_trigger(elements, element));
    out = MemberRole{role, detail};
  }
  return out;
}

// An unknown ordinal gives a default MemberRole, as an index outside the table does above.
MemberRole publication_member_role_of(const SemanticPublication& publication, std::uint32_t ordinal) {
  const auto element = element_of_ordinal(publication, ordinal);
  return element ? publication_member_role(publication, *element) : MemberRole{};
}

// Roles 0 and 1 are named by their detail, so their places in kWords are empty and not read; any
// other role is itself the index, which ties the order of the words to the role numbers. Role 0
// with detail 2 gives `exit`, role 1 with detail 0 `assumption`, and role 4 `actor`. Numbers
// beyond a table give an empty word.
std::string_view member_role_word(MemberRole role) noexcept {
  static constexpr std::array<std::string_view, 15> kWords = {
      "",         "",          "subject",   "stakeholder",      "actor",       "framed-concern",
      "requirement-verification", "objective", "view-rendering", "transition-trigger-action",
      "variant",  "parameter", "return-parameter", "end-feature", "result-expression"};
  if (role.role == 0) {
    static constexpr std::array<std::string_view, 3> kStateWords = {"entry", "do", "exit"};
    return role.detail < kStateWords.size() ? kStateWords[role.detail] : std::string_view();
  }
  if (role.role == 1) {
    static constexpr std::array<std::string_view, 2> kConstraintWords = {"assumption", "requirement"};
    return role.detail < kConstraintWords.size() ? kConstraintWords[role.detail] : std::string_view();
  }
  return role.role < kWords.size() ? kWords[role.role] : std::string_view();
}

}  // namespace velmar::sysml_resolution::publication

