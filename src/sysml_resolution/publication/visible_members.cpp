/*
 * Lists the names visible at a cursor position, or behind a qualifier written there. The position
 * is mapped to an element; then either the member rows of that element, its owners and the root
 * are gathered, or the qualifier is resolved to a single element and its row is taken. The
 * gathered indices are deduplicated, filtered and sorted before they are returned. The resulting
 * members hold a pointer to the publication, which must outlive them, and the accessors at the end
 * read their details through it.
 */
#include "velmar/sysml_resolution/publication/visible_members.hpp"

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "publication_index/documents.hpp"
#include "publication_index/qualified.hpp"
#include "lower/codes.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"
#include "resolve/lookup.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::publication {

namespace visible_members_impl {

using lower::ElementIdx;

// Only an interned name has a text to look up; an index out of range counts as unnamed.
std::optional<std::string_view> declared_name(const SemanticPublication& p, ElementIdx e) {
  const auto& elements = p.model().tables.elements;
  if (e >= elements.size() || elements[e].name_state != lower::NameState::Interned) return std::nullopt;
  return p.model().texts.text(elements[e].name);
}

std::string_view document_uri(const SemanticPublication& p, lower::DocumentIdx d) {
  const auto& positions = p.model().positions;
  return d < positions.size() ? std::string_view(positions[d].identity) : std::string_view();
}

// The segments of a written path: split at "::" and at "." (a feature
// chain); none when a segment is empty.
std::optional<std::vector<std::string_view>> path_segments(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The index runs up to the size itself, so the end of the text closes the last segment like a
  // separator of width 0. For "A::b.c" the cuts fall at 1, 4 and 6, giving A, b and c.
  for (std::size_t i = 0; i <= text.size();) {
    const bool end = i == text.size();
    // A single colon has width 0 and stays inside its segment.
    const std::size_t width = end ? 0 : (text.compare(i, 2, "::") == 0 ? 2 : (text[i] == '.' ? 1 : 0));
    if (!end && width == 0) {
      ++i;
      continue;
    }
    // Two cuts in a row, or one at the very start or end, make an empty segment: "::A", "A::",
    // "A..b" and the empty text all give no path.
    if (i == start) return std::nullopt;
    out.push_back(text.substr(start, i - start));
    if (end) break;
    i += width;
    start = i;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

const SemanticPublication& publication_of(const VisibleMember& member) {
  if (member.publication == nullptr) throw std::logic_error("a visible member is a declaration of this publication");
  return *member.publication;
}

}  // namespace visible_members_impl

// Keeps what the later steps rely on: a nonzero ordinal for visible_member_rank, a nonempty name,
// a document within range and a name range. The row bound is tested first because the later tests
// index by the element.
void retain_locatable_named_elements(const SemanticPublication& publication, std::vector<lower::ElementIdx>& elements) {
  using namespace visible_members_impl;
  const auto& rows = publication.model().tables.elements;
  const auto& names = publication.index().documents.name_ranges;
  const std::size_t documents = publication.model().positions.size();
  std::erase_if(elements, [&](ElementIdx e) {
    if (e >= rows.size() || ordinal_of_element(publication, e) == 0) return true;
    const auto name = declared_name(publication, e);
    if (!name || name->empty()) return true;
    if (rows[e].document >= documents) return true;
    return e >= names.size() || !names[e];
  });
}

std::vector<lower::ElementIdx> sorted_visible_names(const SemanticPublication& publication,
                                                    std::vector<lower::ElementIdx> elements) {
  using namespace visible_members_impl;
  std::sort(elements.begin(), elements.end());
  // unique removes only neighbours, hence the sort by index before it.
  elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
  // Must come before the sort by key, which dereferences the name and the name range without
  // checking them.
  retain_locatable_named_elements(publication, elements);
  const auto& rows = publication.model().tables.elements;
  const auto& names = publication.index().documents.name_ranges;
  const auto key = [&](ElementIdx e) {
    const auto& range = *names[e];
    return std::make_tuple(*declared_name(publication, e), document_uri(publication, rows[e].document),
                           range.start_line, range.start_character, range.end_line, range.end_character);
  };
  std::stable_sort(elements.begin(), elements.end(), [&](ElementIdx a, ElementIdx b) { return key(a) < key(b); });
  elements.shrink_to_fit();
  return elements;
}

// The first segment is searched through the scope chain; each later one only among the members of
// the matches before it. An empty result without an error means that nothing matched.
QualifiedPathMatches resolve_qualified_path(const SemanticPublication& publication,
                                            std::optional<lower::ElementIdx> scope, std::string_view text) {
  using namespace visible_members_impl;
  QualifiedPathMatches out;
  const auto segments = path_segments(text);
  if (!segments) return out;
  const auto& texts = publication.model().texts;
  std::vector<lower::TextId> names;
  for (const std::string_view segment : *segments) {
    const auto id = texts.find(segment);
    // Names are compared by text id, so a segment that has no id cannot match any element.
    if (!id) return out;
    names.push_back(*id);
  }
  const auto& resolution = *publication.index().resolution;
  resolve::ScopeTables tables = resolve::scope_tables_of(resolution);
  const auto& elements = publication.model().tables.elements;
  std::vector<ElementIdx> current;
  std::uint64_t steps = 0;
  if (const auto failed =
          resolve::resolve_name_in_scope_chain(elements, tables, scope, names.front(), {}, current, steps)) {
    out.error = *failed;
    return out;
  }
  std::sort(current.begin(), current.end());
  // Each candidate is expanded once, even if the scope chain yields it repeatedly.
  current.erase(std::unique(current.begin(), current.end()), current.end());
  const auto& member_rows = *publication.index().member_rows;
  for (std::size_t i = 1; i < names.size() && !current.empty(); ++i) {
    std::vector<ElementIdx> next;
    for (const ElementIdx c : current) {
      // For each candidate, own members win over imported ones, and inherited ones are tried only
      // when both lookups are empty.
      auto found = resolution.own_members.lookup(c, names[i]);
      if (found.empty()) found = resolution.imported_members.lookup(c, names[i]);
      if (!found.empty()) {
        next.insert(next.end(), found.begin(), found.end());
        continue;
      }
      // Inherited: the members of its row that bear the name.
      for (const std::uint32_t m : member_rows.member_row(c)) {
        // The name id is compared only for interned names; in other states it does not stand for a
        // declared name.
        if (m < elements.size() && elements[m].name_state == lower::NameState::Interned &&
            elements[m].name == names[i]) {
          next.push_back(m);
        }
      }
    }
    std::sort(next.begin(), next.end());
    // Two candidates can lead to the same member. If 4 and 9 both import 12, the list {12, 12}
    // must shrink to {12}, or visible_names_at would report Several for a single element.
    next.erase(std::unique(next.begin(), next.end()), next.end());
    current = std::move(next);
  }
  out.elements = std::move(current);
  return out;
}

VisibleNames visible_names_at(const SemanticPublication& publication, std::string_view uri, std::uint32_t line,
                              std::uint32_t character, std::optional<std::string_view> qualifier) {
  using namespace visible_members_impl;
  VisibleNames out;
  out.completeness_flags = publication.completeness_flags;
  // Checked before any lookup, so an incomplete publication never yields a partial list; the flags
  // copied above tell the caller why.
  if (publication.incomplete()) {
    out.code = NavigationCode::Incomplete;
    return out;
  }
  const auto& documents = publication.index().documents;
  const auto document = index::find_document_by_uri(documents, publication.model(), uri);
  const auto& all_positions = index::position_tables(documents, publication.model()).positions;
  if (!document || *document >= all_positions.size()) return out;
  const auto& positions = all_positions[*document];
  // May be empty when no element covers the position. Without a qualifier, only the root members
  // are then collected.
  const std::optional<ElementIdx> at =
      index::find_element_at_position(positions.elements, positions.element_skips, line, character);
  const auto& rows = *publication.index().member_rows;
  const auto& elements = publication.model().tables.elements;
  std::vector<ElementIdx> collected;
  if (qualifier) {
    QualifiedPathMatches matches = resolve_qualified_path(publication, at, *qualifier);
    if (matches.error) {
      out.code = NavigationCode::Incomplete;
      return out;
    }
    if (matches.elements.empty()) return out;
    // The elements returned here are the competing matches of the qualifier, not their members,
    // and they stay in index order.
    if (matches.elements.size() > 1) {
      out.code = NavigationCode::Several;
      out.elements = std::move(matches.elements);
      return out;
    }
    const auto row = rows.member_row(matches.elements.front());
    collected.assign(row.begin(), row.end());
  } else {
    // The element at the cursor, its owners (at most one step per element),
    // then the root.
    std::optional<ElementIdx> scope = at;
    // The step limit ends the walk even if the owner links form a cycle. With 3 elements it makes
    // at most 4 passes.
    for (std::size_t steps = 0; scope && *scope < elements.size() && steps <= elements.size(); ++steps) {
      const auto row = rows.member_row(*scope);
      collected.insert(collected.end(), row.begin(), row.end());
      scope = elements[*scope].owner;
    }
    const auto root = rows.root_members();
    collected.insert(collected.end(), root.begin(), root.end());
  }
  // Duplicates are removed by element, not by name, so an inner declaration does not hide an outer
  // one of the same name; both are listed.
  out.elements = sorted_visible_names(publication, std::move(collected));
  // Found is also the code when filtering leaves no names.
  out.code = NavigationCode::Found;
  return out;
}

std::optional<std::vector<VisibleMember>> publication_visible_members_at(const SemanticPublication& publication,
                                                                        std::string_view uri, std::uint32_t line,
                                                                        std::uint32_t character,
                                                                        std::optional<std::string_view> qualifier) {
  VisibleNames names = visible_names_at(publication, uri, line, character, qualifier);
  // No value means that the query had no single answer, while an empty list means that it
  // succeeded and found no names.
  if (names.code != NavigationCode::Found) return std::nullopt;
  std::vector<VisibleMember> out;
  out.reserve(names.elements.size());
  for (const lower::ElementIdx e : names.elements) out.push_back({&publication, e});
  return out;
}

std::string_view visible_member_name(const VisibleMember& member) {
  const auto name = visible_members_impl::declared_name(visible_members_impl::publication_of(member), member.element);
  // Members listed by publication_visible_members_at have passed the name filter, so this concerns
  // members built in another way.
  if (!name) throw std::logic_error("a visible member is named");
  return *name;
}

sysml_source::MetaclassKind visible_member_declaration(const VisibleMember& member) {
  const auto& elements = visible_members_impl::publication_of(member).model().tables.elements;
  if (member.element >= elements.size()) {
    throw std::logic_error("a visible member is a declaration of this publication");
  }
  return lower::metaclass_kind_of(elements[member.element].kind);
}

std::string visible_member_qualified_name(const VisibleMember& member) {
  const auto& p = visible_members_impl::publication_of(member);
  // An element without a qualified name gives the empty string rather than an error.
  return index::qualified_name_text(p.model(), member.element).value_or(std::string());
}

std::optional<std::string_view> visible_member_owner_name(const VisibleMember& member) {
  const auto& p = visible_members_impl::publication_of(member);
  const auto& elements = p.model().tables.elements;
  // A member without an owner gives no value, and so does one whose owner is unnamed.
  if (member.element >= elements.size() || !elements[member.element].owner) return std::nullopt;
  return visible_members_impl::declared_name(p, *elements[member.element].owner);
}

std::string_view visible_member_document(const VisibleMember& member) {
  const auto& p = visible_members_impl::publication_of(member);
  const auto& elements = p.model().tables.elements;
  // Checked here because document_uri would answer an unknown document with an empty text.
  if (member.element >= elements.size() || elements[member.element].document >= p.model().positions.size()) {
    throw std::logic_error("a visible member belongs to an admitted document");
  }
  return visible_members_impl::document_uri(p, elements[member.element].document);
}

std::uint32_t visible_member_rank(const VisibleMember& member) {
  const std::uint32_t ordinal = ordinal_of_element(visible_members_impl::publication_of(member), member.element);
  // Ordinal 0 marks an element without a rank; the listing filters such elements out.
  if (ordinal == 0) throw std::logic_error("a visible member ranks in its own publication");
  return ordinal;
}

}  // namespace velmar::sysml_resolution::publication
