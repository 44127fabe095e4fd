#include "publication_index/qualified.hpp"

#include <algorithm>
#include <limits>

#include "velmar/common/unicode_properties.hpp"
#include "velmar/common/utf8.hpp"
#include "core/pass_collection.hpp"
#include "publication_index/name_map.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::index {
namespace {

constexpr std::uint64_t kQualifiedLimit = std::numeric_limits<std::uint32_t>::max();

// The code points of a text, one at a time.
char32_t next_code_point(std::string_view text, std::size_t& at) noexcept {
  const auto decoded = common::decode_utf8_at(text, at);
  at += decoded.length;
  return decoded.code_point;
}

bool is_ascii_letter(char32_t c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The interned declared name of an element, when it has a usable one.
std::optional<lower::TextId> declared_name(const lower::FrozenLoweredModel& model, ElementIdx e) {
  const lower::ElementRow& row = model.tables.elements[e];
  if (row.name_state != lower::NameState::Interned || !model.texts.text(row.name)) return std::nullopt;
  return row.name;
}

bool nameable(lower::LayeredView<ElementFlags> flags, ElementIdx e) {
  return e < flags.size() && flags[e].membership_code <= 1;
}

}  // namespace

namespace {

// Owners must come before their members, from `first` on (the rows before
// were checked when their model was built; a later member of an earlier
// owner, as a layer's frozen package owns its live members, is in order).
Indexed<QualifiedNameTexts> check_owner_order(const lower::FrozenLoweredModel& model, std::uint32_t first) {
  const auto& elements = model.tables.elements;
  if (elements.size() > kQualifiedLimit) return StorageError::capacity();
  for (ElementIdx i = first; i < elements.size(); ++i) {
    if (const auto& owner = elements[i].owner) {
      if (*owner >= i) return StorageError::invalid();
    }
  }
  return QualifiedNameTexts{};
}

}  // namespace

Indexed<QualifiedNameTexts> build_qualified_name_texts(const lower::FrozenLoweredModel& model) {
  return check_owner_order(model, 0);
}

Indexed<QualifiedNameTexts> build_qualified_name_texts(const lower::FrozenLoweredModel& model,
                                                       const LibraryBase& library) {
  if (!library) return build_qualified_name_texts(model);
  return check_owner_order(model, library.elements);
}

std::optional<std::string> qualified_name_text(const lower::FrozenLoweredModel& model, std::uint64_t e) {
  const auto& elements = model.tables.elements;
  if (e >= elements.size()) return std::nullopt;
  std::vector<std::string_view> names;
  std::size_t length = 0;
  for (std::optional<ElementIdx> x = static_cast<ElementIdx>(e); x;) {
    const lower::ElementRow& row = elements[*x];
    std::string_view name;
    if (row.name_state == lower::NameState::Interned) name = model.texts.text(row.name).value_or(std::string_view());
    names.push_back(name);
    length += name.size() + 2;
    if (row.owner && *row.owner >= *x) return std::nullopt;
    x = row.owner;
  }
  std::string text;
  text.reserve(length);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (it != names.rbegin()) text.append("::");
    text.append(*it);
  }
  if (!common::is_valid_utf8(text)) return std::nullopt;
  return text;
}

bool is_unquoted_name(std::string_view text) noexcept {
  if (text.empty() || !common::is_valid_utf8(text)) return false;
  std::size_t at = 0;
  const char32_t first = next_code_point(text, at);
  if (!(is_ascii_letter(first) || first == '_' || (first >= 0xAA && common::is_alphabetic_code_point(first)))) {
    return false;
  }
  while (at < text.size()) {
    const char32_t c = next_code_point(text, at);
    const bool ascii = is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!(ascii || (c >= 0xAA && common::is_alphabetic_code_point(c)) ||
          (c >= 0xB2 && common::is_numeric_code_point(c)))) {
      return false;
    }
  }
  return true;
}

std::string quote_path_segment(std::string_view name) {
  if (is_unquoted_name(name)) return std::string(name);
  std::string quoted = "'";
  for (const char c : name) {
    if (c == '\'' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('\'');
  return quoted;
}

std::optional<std::string> element_path_segment(const lower::FrozenLoweredModel& model, ElementIdx e) {
  const auto& t = model.tables;
  if (e >= t.elements.size()) return std::nullopt;
  if (const auto name = declared_name(model, e)) return quote_path_segment(*model.texts.text(*name));
  if (e < t.details.size() && t.details[e].short_name) {
    if (const auto name = model.texts.text(*t.details[e].short_name)) return quote_path_segment(*name);
  }
  return std::nullopt;
}

namespace qualified_impl {

// Marks the first elements of each name among the member rows of the owners
// `first` .. n - 1 (and of the earlier owners `again`, whose members'
// flags are cleared first, `children` listing them) and the roots of
// documents `first_document` on.
//
// `kept` (empty, or one flag per owner from `first` on) names the owners
// whose elements' flags are taken from `before` instead of a scan.
void mark_first_from(QualifiedNameTexts& texts, const lower::FrozenLoweredModel& model,
                     lower::LayeredView<ElementFlags> element_flags, const resolve::VisibleMemberIndex& members,
                     std::uint32_t first, std::uint32_t first_document, std::span<const std::uint32_t> again = {},
                     const LayeredRangeTable<std::uint32_t>* children = nullptr,
                     std::span<const std::uint8_t> kept = {}, std::span<const std::uint8_t> before = {}) {
  const auto& elements = model.tables.elements;
  const auto n = static_cast<std::uint32_t>(elements.size());
  constexpr lower::TextId kUnnamed = std::numeric_limits<lower::TextId>::max();
  // The name each element is met under: its declared name when it is
  // nameable. Where the rows to scan hold more entries than the model has
  // elements (a build of every element, or a build on a library whose
  // scopes inherit the library's long rows: the rows hold each element
  // many times over), it is read from a table made once; a build on a
  // library that scans few entries works it out where it meets it.
  std::vector<lower::TextId> names;
  const auto make_names = [&]() {
    names.resize(n);
    constexpr std::size_t kElements = 8192;
    (void)run_pass_jobs((std::size_t{n} + kElements - 1) / kElements, true, [&](std::size_t k) {
      for (std::size_t e = k * kElements; e < std::min<std::size_t>(n, (k + 1) * kElements); ++e) {
        const auto c = static_cast<ElementIdx>(e);
        const auto name = nameable(element_flags, c) ? declared_name(model, c) : std::nullopt;
        names[e] = name ? *name : kUnnamed;
      }
      return true;
    });
  };
  if (first == 0) make_names();
  const auto name_of = [&](ElementIdx c) -> lower::TextId {
    if (c < names.size()) return names[c];
    if (!nameable(element_flags, c)) return kUnnamed;
    const auto name = declared_name(model, c);
    return name ? *name : kUnnamed;
  };
  // Only a scope that owns a named, nameable element can mark one: the
  // scopes from `first` on that own none are not scanned.
  // Nor are those whose flags are kept: their elements' flags are copied.
  std::vector<std::uint8_t> owns_named(n - first, 0);
  const bool keeps = kept.size() == n - first && before.size() >= n;
  for (ElementIdx e = first; e < n; ++e) {
    const auto owner = elements[e].owner;
    if (!owner || *owner < first || *owner >= n) continue;
    if (keeps && kept[*owner - first] != 0) {
      texts.first_of_name[e] = before[e];
      continue;
    }
    if (name_of(e) != kUnnamed) owns_named[*owner - first] = 1;
  }
  // The scan of one scope: the first nameable candidate of each name is
  // marked when the scope owns it. `met` holds the scope whose scan last met
  // each name, so a name is met once per scope.
  const auto scan = [&](std::vector<std::uint64_t>& met, std::uint64_t scope, std::optional<ElementIdx> owner,
                        auto&& candidates) {
    for (const ElementIdx c : candidates) {
      if (c >= n) continue;
      const lower::TextId name = name_of(c);
      if (name == kUnnamed || met[name] == scope) continue;
      met[name] = scope;
      if (elements[c].owner == owner) {
        if (c < first && (!owner || *owner >= first)) {
          throw InternalError("qualified names: a workspace scope marks a library element");
        }
        texts.first_of_name[c] = 1;
      }
    }
  };
  // The owners `again` (their members' flags cleared first), then every
  // owner from `first` on; each scope writes only the flags of the elements
  // it owns, so chunks of scopes run on the pool, each with its own marks.
  for (const ElementIdx o : again) {
    if (o >= first || children == nullptr) throw InternalError("qualified names: a changed owner outside the library");
    for (const std::uint32_t c : index_range_row(*children, o)) {
      if (c < texts.first_of_name.size()) texts.first_of_name[c] = 0;
    }
  }
  const std::size_t count = again.size() + (n - first);
  const auto owner_at = [&](std::size_t i) {
    return i < again.size() ? static_cast<ElementIdx>(again[i]) : static_cast<ElementIdx>(first + (i - again.size()));
  };
  // When the member rows to scan hold many times more entries than the
  // model has elements (a long chain of types, each row listing every
  // member the chain above it hands down), each owned element is looked up
  // instead: it is marked when it is in its scope's row and no element of
  // its name before it is. The elements of each name, ascending, come
  // from one pass over the model.
  std::uint64_t scanned = 0;
  for (ElementIdx o = first; o < n; ++o) {
    if (owns_named[o - first] != 0) scanned += members.member_row(o).size();
  }
  if (names.empty() && scanned > n) make_names();
  constexpr std::uint64_t kScansPerElement = 8;
  const bool looked_up = scanned > kScansPerElement * std::uint64_t{n};
  std::vector<std::uint32_t> name_starts;
  std::vector<ElementIdx> by_name;
  std::vector<std::pair<ElementIdx, ElementIdx>> owned;  // (owner, element), ascending
  if (looked_up) {
    std::vector<lower::TextId> name_at(n);
    name_starts.assign(std::size_t{model.texts.size()} + 1, 0);
    for (ElementIdx c = 0; c < n; ++c) {
      name_at[c] = name_of(c);
      if (name_at[c] != kUnnamed && name_at[c] < model.texts.size()) ++name_starts[name_at[c] + 1];
    }
    for (std::size_t t = 0; t + 1 < name_starts.size(); ++t) name_starts[t + 1] += name_starts[t];
    by_name.resize(name_starts.back());
    std::vector<std::uint32_t> next(name_starts.begin(), name_starts.end() - 1);
    for (ElementIdx c = 0; c < n; ++c) {
      if (name_at[c] != kUnnamed && name_at[c] < model.texts.size()) by_name[next[name_at[c]]++] = c;
    }
    for (ElementIdx e = first; e < n; ++e) {
      const auto owner = elements[e].owner;
      if (owner && *owner >= first && *owner < n && name_at[e] != kUnnamed) owned.emplace_back(*owner, e);
    }
    std::sort(owned.begin(), owned.end());
  }
  const auto same_name_before = [&](ElementIdx c) {
    const lower::TextId name = name_of(c);
    const auto all = std::span<const ElementIdx>(by_name).subspan(name_starts[name],
                                                                   name_starts[name + 1] - name_starts[name]);
    return all.first(static_cast<std::size_t>(std::lower_bound(all.begin(), all.end(), c) - all.begin()));
  };
  // Marks the owned elements of `o` as the scan of its row would, when
  // looking them up reads fewer entries than the row holds; false (nothing
  // marked) otherwise.
  const auto look_up = [&](ElementIdx o, const resolve::MemberRow& row) {
    const auto from = std::lower_bound(owned.begin(), owned.end(), std::pair<ElementIdx, ElementIdx>(o, 0));
    auto to = from;
    std::size_t reads = 0;
    for (; to != owned.end() && to->first == o; ++to) {
      const lower::TextId name = name_of(to->second);
      if (name >= model.texts.size()) return false;
      reads += name_starts[name + 1] - name_starts[name];
    }
    if (reads >= row.size()) return false;
    const auto in_row = [&](ElementIdx c) { return row.contains(c); };
    for (auto it = from; it != to; ++it) {
      const ElementIdx c = it->second;
      if (!in_row(c)) continue;
      const auto before = same_name_before(c);
      if (std::none_of(before.begin(), before.end(), in_row)) texts.first_of_name[c] = 1;
    }
    return true;
  };
  constexpr std::size_t kChunk = 4096;
  (void)run_pass_jobs((count + kChunk - 1) / kChunk, true, [&](std::size_t k) {
    std::vector<std::uint64_t> met(model.texts.size(), std::numeric_limits<std::uint64_t>::max());
    for (std::size_t i = k * kChunk; i < std::min(count, (k + 1) * kChunk); ++i) {
      const ElementIdx o = owner_at(i);
      if (i >= again.size() && owns_named[o - first] == 0) continue;
      if (looked_up && i >= again.size() && look_up(o, members.member_row(o))) continue;
      scan(met, o, o, members.member_row(o));
    }
    return true;
  });
  // Roots, per document in document order (element order within one).
  const auto documents = static_cast<std::uint32_t>(model.positions.size());
  if (first_document >= documents) return;
  std::vector<std::vector<ElementIdx>> roots(documents - first_document);
  for (ElementIdx e = first; e < n; ++e) {
    const lower::DocumentIdx d = elements[e].document;
    if (elements[e].owner || d >= documents) continue;
    if (d < first_document) throw InternalError("qualified names: a workspace root in a library document");
    roots[d - first_document].push_back(e);
  }
  std::vector<std::uint64_t> met(model.texts.size(), std::numeric_limits<std::uint64_t>::max());
  for (std::size_t d = 0; d < roots.size(); ++d) scan(met, std::uint64_t{n} + first_document + d, std::nullopt, roots[d]);
}

// Per workspace owner, whether its elements' flags can be taken from
// `previous`: its member row is the build before's (`changes`), and no
// element it owns or its row holds changed its name as the marks read it
// (declared and nameable, texts compared through the build before's ids)
// or its owner. Empty when none can: another model's size or library,
// other texts below the workspace's, rows not kept, or more than a quarter
// of the workspace's elements changed.
std::vector<std::uint8_t> kept_owners(const lower::FrozenLoweredModel& model,
                                      lower::LayeredView<ElementFlags> element_flags,
                                      const resolve::VisibleMemberIndex& members, const LibraryBase& library,
                                      const LibraryRowChanges& changes, const PublicationIndex& previous) {
  const auto& elements = model.tables.elements;
  const auto n = static_cast<std::uint32_t>(elements.size());
  const std::uint32_t first = library.elements;
  if (!changes.member_rows_kept || !same_library_rows(previous.library.get(), library.index.get()) || first > n ||
      previous.model.tables.elements.size() != n || previous.qualified_names.first_of_name.size() != n) {
    return {};
  }
  // The member rows made the map when they read the build before.
  std::optional<NameMap> own_names;
  if (!changes.previous_names_made) own_names = NameMap::of(model.texts, previous.model.texts);
  const std::optional<NameMap>& names = changes.previous_names_made ? changes.previous_names : own_names;
  if (!names) return {};
  const lower::LayeredView<ElementFlags> before_flags = previous.element_flags.get();
  constexpr lower::TextId kUnnamed = std::numeric_limits<lower::TextId>::max();
  const auto name_now = [&](ElementIdx e) -> lower::TextId {
    if (!nameable(element_flags, e)) return kUnnamed;
    const auto name = declared_name(model, e);
    return name ? *name : kUnnamed;
  };
  // A name whose text this build no longer holds is none of this build's.
  constexpr lower::TextId kGone = kUnnamed - 1;
  const auto name_before = [&](ElementIdx e) -> lower::TextId {
    if (!nameable(before_flags, e)) return kUnnamed;
    const auto name = declared_name(previous.model, e);
    if (!name) return kUnnamed;
    const lower::TextId now = (*names)(*name);
    return now == NameMap::kNone ? kGone : now;
  };
  const std::uint32_t later = n - first;
  std::vector<std::uint8_t> kept(later, 1);
  for (const std::uint32_t o : changes.gathered_member_rows) {
    if (o < first || o >= n) return {};
    kept[o - first] = 0;
  }
  std::vector<ElementIdx> changed;
  const auto& before_elements = previous.model.tables.elements;
  const auto same_name = [&](ElementIdx e) {
    const bool named = nameable(element_flags, e);
    if (named != nameable(before_flags, e)) return false;
    if (!named) return true;
    // Most rows read their names alike: both interned, the ids matching.
    const lower::ElementRow& row = elements[e];
    const lower::ElementRow& was = before_elements[e];
    if (row.name_state == lower::NameState::Interned && was.name_state == lower::NameState::Interned &&
        (*names)(was.name) == row.name) {
      return true;
    }
    return name_now(e) == name_before(e);
  };
  for (ElementIdx e = first; e < n; ++e) {
    const auto owner = elements[e].owner;
    const auto owner_before = before_elements[e].owner;
    if (owner == owner_before && same_name(e)) continue;
    changed.push_back(e);
    if (changed.size() * 4 > later) return {};
    for (const auto o : {owner, owner_before}) {
      if (o && *o >= first && *o < n) kept[*o - first] = 0;
    }
  }
  if (!changed.empty()) {
    for (ElementIdx o = first; o < n; ++o) {
      if (kept[o - first] == 0) continue;
      const resolve::MemberRow row = members.member_row(o);
      if (std::any_of(changed.begin(), changed.end(), [&](ElementIdx c) { return row.contains(c); })) {
        kept[o - first] = 0;
      }
    }
  }
  return kept;
}

}  // namespace qualified_impl

void mark_first_of_name(QualifiedNameTexts& texts, const lower::FrozenLoweredModel& model,
                        lower::LayeredView<ElementFlags> element_flags, const resolve::VisibleMemberIndex& members) {
  texts.first_of_name.assign(model.tables.elements.size(), 0);
  qualified_impl::mark_first_from(texts, model, element_flags, members, 0, 0);
}

void mark_first_of_name(QualifiedNameTexts& texts, const lower::FrozenLoweredModel& model,
                        lower::LayeredView<ElementFlags> element_flags, const resolve::VisibleMemberIndex& members,
                        const LibraryBase& library, const LibraryRowChanges* changes,
                        const PublicationIndex* previous) {
  if (!library) return mark_first_of_name(texts, model, element_flags, members);
  const auto& base = library.index->qualified_names.first_of_name;
  const std::span<const std::uint32_t> again = changes != nullptr ? std::span<const std::uint32_t>(changes->member_rows)
                                                                  : std::span<const std::uint32_t>();
  const auto mark = [&](QualifiedNameTexts& out, std::span<const std::uint8_t> kept,
                        std::span<const std::uint8_t> before) {
    out.first_of_name.reserve(model.tables.elements.size());
    out.first_of_name.assign(base.begin(), base.end());
    out.first_of_name.resize(model.tables.elements.size(), 0);
    qualified_impl::mark_first_from(out, model, element_flags, members, library.elements, library.documents, again,
                                    &library.index->elements->children_by_owner, kept, before);
  };
  const std::vector<std::uint8_t> kept =
      previous != nullptr && changes != nullptr ? qualified_impl::kept_owners(model, element_flags, members, library,
                                                                              *changes, *previous)
                                                : std::vector<std::uint8_t>();
  if (kept.empty()) return mark(texts, {}, {});
  mark(texts, kept, previous->qualified_names.first_of_name);
#ifndef NDEBUG
  // Checked builds: the flags kept are those a scan of every scope makes.
  QualifiedNameTexts again_texts;
  mark(again_texts, {}, {});
  if (again_texts.first_of_name != texts.first_of_name) {
    throw InternalError("qualified names: the first-of-name flags kept from the build before differ from a scan");
  }
#endif
}

std::optional<std::string> build_element_qualified_name(const QualifiedNameContext& context, ElementIdx e) {
  const auto& elements = context.model.tables.elements;
  std::vector<std::string> segments;
  std::optional<ElementIdx> current = e;
  while (current) {
    const ElementIdx x = *current;
    if (segments.size() > elements.size() || x >= elements.size()) return std::nullopt;
    if (!nameable(context.element_flags, x)) return std::nullopt;
    if (declared_name(context.model, x) &&
        (x >= context.texts.first_of_name.size() || context.texts.first_of_name[x] == 0)) {
      return std::nullopt;
    }
    auto segment = element_path_segment(context.model, x);
    if (!segment) return std::nullopt;
    segments.push_back(std::move(*segment));
    current = elements[x].owner;
  }
  std::string name;
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (it != segments.rbegin()) name.append("::");
    name.append(*it);
  }
  return name;
}

}  // namespace velmar::sysml_resolution::index
