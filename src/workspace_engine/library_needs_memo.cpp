#include "library_needs_memo.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "velmar/sysml_parser/reparse.hpp"

namespace velmar::workspace_engine {

std::size_t LibraryNeedsMemo::KeyHash::operator()(const Key& key) const noexcept {
  // The digest is a cryptographic hash of the text already: its first bytes
  // spread as well as any hash of them would.
  std::uint64_t bits = 0;
  std::memcpy(&bits, key.digest.data(), std::min(sizeof bits, key.digest.size()));
  return static_cast<std::size_t>(bits ^ (static_cast<std::uint64_t>(key.dialect) * 0x9E3779B97F4A7C15ULL));
}

SharedReferenceSummary LibraryNeedsMemo::summary(const Key& key) const {
  const std::lock_guard lock(mutex_);
  const auto found = summaries_.find(key);
  return found == summaries_.end() ? nullptr : found->second.summary;
}

void LibraryNeedsMemo::keep_summaries(std::span<const Key> keys, std::span<const SharedReferenceSummary> summaries) {
  std::vector<SharedReferenceSummary> dropped;
  const std::lock_guard lock(mutex_);
  const std::uint64_t call = ++calls_;
  for (std::size_t i = 0; i < keys.size() && i < summaries.size(); ++i) {
    if (!summaries[i]) continue;
    Held& held = summaries_[keys[i]];
    if (!held.summary) held.summary = summaries[i];
    held.last_call = call;
  }
  for (auto it = summaries_.begin(); it != summaries_.end();) {
    if (it->second.last_call + kKeptCalls <= call) {
      dropped.push_back(std::move(it->second.summary));
      it = summaries_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = last_parse_by_uri_.begin(); it != last_parse_by_uri_.end();) {
    std::erase_if(it->second,
                  [&](const LastParse& last) { return last.parse.expired() || !summaries_.contains(last.key); });
    it = it->second.empty() ? last_parse_by_uri_.erase(it) : std::next(it);
  }
  // `dropped` is released after the lock, as the function returns.
}

std::optional<std::vector<sysml_source::SourceDocument>> LibraryNeedsMemo::selection(
    const std::shared_ptr<const library_catalog::PackageIndex>& index,
    std::span<const SharedReferenceSummary> summaries, bool* alike) const {
  if (alike != nullptr) *alike = false;
  const std::lock_guard lock(mutex_);
  // The summaries of each kept selection that differ from these (none when
  // it was made from other indexes or other documents).
  const auto differing_of = [&](const Selection& held, std::vector<std::size_t>& differing) {
    // The index is compared by its owner: a weak pointer whose index has
    // gone matches no index, so a new one at the same address is not taken
    // for the old.
    const auto owner = held.index.lock();
    if (owner == nullptr || owner != index || held.summaries.size() != summaries.size()) return false;
    differing.clear();
    for (std::size_t i = 0; i < summaries.size(); ++i) {
      const auto& a = held.summaries[i];
      const auto& b = summaries[i];
      if (a == b) continue;
      if (a == nullptr || b == nullptr) return false;
      if (!(*a == *b)) differing.push_back(i);
    }
    return true;
  };
  // A selection made from these summaries first, the latest first: the
  // test below reads every text of a differing summary, which on a large
  // document costs more than a kept selection's lookup should.
  std::vector<std::optional<std::vector<std::size_t>>> differing(selections_.size());
  for (std::size_t k = selections_.size(); k-- > 0;) {
    std::vector<std::size_t> found;
    if (!differing_of(selections_[k], found)) continue;
    if (found.empty()) return selections_[k].selected;
    differing[k] = std::move(found);
  }
  // Else the latest whose summaries differ from these only in texts that
  // select nothing else.
  const std::vector<sysml_source::SourceDocument>* unchanged = nullptr;
  std::vector<const library_catalog::DocumentReferenceSummary*> workspace;
  for (std::size_t k = selections_.size(); k-- > 0 && unchanged == nullptr;) {
    if (!differing[k]) continue;
    if (workspace.empty()) {
      for (const SharedReferenceSummary& summary : summaries) workspace.push_back(summary.get());
    }
    const Selection& held = selections_[k];
    // The summaries the same in both, whose texts are wanted either way.
    std::vector<const library_catalog::DocumentReferenceSummary*> same_in_both;
    for (std::size_t i = 0, d = 0; i < summaries.size(); ++i) {
      if (d < differing[k]->size() && (*differing[k])[d] == i) {
        ++d;
        continue;
      }
      same_in_both.push_back(summaries[i].get());
    }
    const bool same = std::all_of(differing[k]->begin(), differing[k]->end(), [&](std::size_t i) {
      return library_catalog::selection_unchanged_by(*index, *held.summaries[i], *summaries[i], workspace, same_in_both);
    });
    if (same) unchanged = &held.selected;
  }
  if (unchanged == nullptr) return std::nullopt;
  if (alike != nullptr) *alike = true;
  return *unchanged;
}

void LibraryNeedsMemo::keep_selection(const std::shared_ptr<const library_catalog::PackageIndex>& index,
                                      std::vector<SharedReferenceSummary> summaries,
                                      std::vector<sysml_source::SourceDocument> selected) {
  std::vector<Selection> dropped;
  const std::lock_guard lock(mutex_);
  std::erase_if(selections_, [&](Selection& held) {
    if (!held.index.expired()) return false;
    dropped.push_back(std::move(held));
    return true;
  });
  if (selections_.size() >= kKeptSelections) {
    dropped.push_back(std::move(selections_.front()));
    selections_.erase(selections_.begin());
  }
  selections_.push_back(Selection{index, std::move(summaries), std::move(selected)});
}

namespace {

// The one run of bytes two texts differ by: [start, old_end) of the old
// text became `bytes` more or fewer.
struct ChangedBytes {
  std::size_t start = 0;
  std::size_t old_end = 0;
  std::int64_t bytes = 0;
};

ChangedBytes changed_bytes(std::string_view old_text, std::string_view new_text) {
  const std::size_t prefix = sysml_parser::common_prefix_length(old_text, new_text);
  const std::size_t suffix = sysml_parser::common_suffix_length(old_text, new_text, prefix);
  return ChangedBytes{prefix, old_text.size() - suffix,
                      static_cast<std::int64_t>(new_text.size()) - static_cast<std::int64_t>(old_text.size())};
}

// The root element of `after` inside which its text differs from
// `before`'s, when both hold as many elements and the changed bytes lie
// from that element's first byte (the first element's: from the start) to
// the next one's: the text of every other element, and of the names
// recorded up to the next, is the same in both. None otherwise. `change` is
// where the two texts differ.
std::optional<std::size_t> changed_root(const sysml_parser::ParseOutput& before, const sysml_parser::ParseOutput& after,
                                        const ChangedBytes& change) {
  const auto& old_roots = before.roots;
  const auto& new_roots = after.roots;
  if (old_roots.empty() || old_roots.size() != new_roots.size()) return std::nullopt;
  const std::string_view old_text = before.source.text();
  const std::size_t prefix = change.start;
  const std::size_t suffix = old_text.size() - change.old_end;
  const std::int64_t bytes = change.bytes;
  // The last element that begins at or before the first changed byte.
  std::size_t root = 0;
  while (root + 1 < old_roots.size() && old_roots[root + 1].span.offset <= prefix) ++root;
  for (std::size_t r = 0; r < old_roots.size(); ++r) {
    const sysml_parser::Span& o = old_roots[r].span;
    const sysml_parser::Span& n = new_roots[r].span;
    if (r <= root && n.offset != o.offset) return std::nullopt;
    if (r < root && n.len != o.len) return std::nullopt;
    if (r > root && (static_cast<std::int64_t>(n.offset) != o.offset + bytes || n.len != o.len)) return std::nullopt;
  }
  // The changed bytes end before the next element (in both texts, as the
  // elements after moved by the change).
  if (root + 1 < old_roots.size() && old_text.size() - suffix > old_roots[root + 1].span.offset) return std::nullopt;
  return root;
}

// The shares of every root element of `parse`, with their places.
SharedRootSummaries root_summaries(const sysml_parser::ParseOutput& parse) {
  auto shares = std::make_shared<std::vector<library_catalog::DocumentReferenceSummary>>();
  auto places = std::make_shared<std::vector<std::optional<library_catalog::ReferencePlaces>>>();
  shares->reserve(parse.roots.size());
  places->reserve(parse.roots.size());
  for (std::size_t r = 0; r < parse.roots.size(); ++r) {
    library_catalog::ReferencePlaces read;
    shares->push_back(library_catalog::summarize_root_references(parse, r, read));
    places->push_back(std::move(read));
  }
  return SharedRootSummaries{std::move(shares), std::move(places)};
}

// The places of `roots` in the text `change` made of theirs: every share's
// moved past the change (none for a share read inside the changed bytes).
std::shared_ptr<const std::vector<std::optional<library_catalog::ReferencePlaces>>> moved_places(
    const SharedRootSummaries& roots, const ChangedBytes& change) {
  if (!roots.places) return nullptr;
  auto moved = std::make_shared<std::vector<std::optional<library_catalog::ReferencePlaces>>>();
  moved->reserve(roots.places->size());
  for (const std::optional<library_catalog::ReferencePlaces>& places : *roots.places) {
    moved->push_back(places ? library_catalog::moved_reference_places(*places, change.start, change.old_end, change.bytes)
                            : std::nullopt);
  }
  return moved;
}

// `roots` with the share of root `root` (and its places) replaced.
SharedRootSummaries with_root(const SharedRootSummaries& roots, std::size_t root,
                              library_catalog::DocumentReferenceSummary share,
                              std::optional<library_catalog::ReferencePlaces> read,
                              std::shared_ptr<const std::vector<std::optional<library_catalog::ReferencePlaces>>> places) {
  // (Each other share copied once, the new one moved in.)
  auto shares = std::make_shared<std::vector<library_catalog::DocumentReferenceSummary>>();
  shares->reserve(roots.shares->size());
  for (std::size_t r = 0; r < roots.shares->size(); ++r) {
    shares->push_back(r == root ? std::move(share) : (*roots.shares)[r]);
  }
  auto all = places ? std::make_shared<std::vector<std::optional<library_catalog::ReferencePlaces>>>(*places)
                    : std::make_shared<std::vector<std::optional<library_catalog::ReferencePlaces>>>(shares->size());
  all->resize(shares->size());
  (*all)[root] = std::move(read);
  return SharedRootSummaries{std::move(shares), std::move(all)};
}

// `roots`' own shares, their places moved past `change` but root `root`'s,
// which are `read`.
SharedRootSummaries with_root_places(const SharedRootSummaries& roots, const ChangedBytes& change, std::size_t root,
                                     std::optional<library_catalog::ReferencePlaces> read) {
  auto moved = moved_places(roots, change);
  auto all = moved ? std::make_shared<std::vector<std::optional<library_catalog::ReferencePlaces>>>(*moved)
                   : std::make_shared<std::vector<std::optional<library_catalog::ReferencePlaces>>>();
  all->resize(roots.shares->size());
  (*all)[root] = std::move(read);
  return SharedRootSummaries{roots.shares, std::move(all)};
}

}  // namespace

SharedReferenceSummary LibraryNeedsMemo::edited_summary(std::string_view uri, const sysml_parser::ParseOutput& parse,
                                                       SharedRootSummaries& roots) {
  roots = {};
  // The texts last summarised or read under the URI, the latest first.
  struct Candidate {
    Key key;
    SharedReferenceSummary summary;
    std::shared_ptr<const sysml_parser::ParseOutput> parse;
    SharedRootSummaries roots;
  };
  std::vector<Candidate> candidates;
  {
    const std::lock_guard lock(mutex_);
    const auto found = last_parse_by_uri_.find(uri);
    if (found != last_parse_by_uri_.end()) {
      for (const LastParse& last : found->second) {
        const auto held = summaries_.find(last.key);
        if (held == summaries_.end() || !held->second.summary) continue;
        candidates.push_back(Candidate{last.key, held->second.summary, last.parse.lock(), last.roots});
      }
    }
  }
  const std::string_view after = parse.source.text();
  const bool units = library_catalog::has_unit_literal(after);
  const auto shares_of = [](const Candidate& candidate) -> SharedRootSummaries {
    if (!candidate.parse || !candidate.roots || candidate.roots.shares->size() != candidate.parse->roots.size()) {
      return {};
    }
    return candidate.roots;
  };
  bool usable = false;
  for (Candidate& candidate : candidates) {
    const auto& last = candidate.parse;
    if (!last || last.get() == &parse || last->dialect != parse.dialect) continue;
    usable = true;
    SharedRootSummaries last_roots = shares_of(candidate);
    // A text kept without its elements' shares (the one first summarised
    // whole, read again when a letter typed into it is taken away) takes
    // them from another kept text that differs from it inside one element.
    for (const Candidate& other : candidates) {
      if (last_roots) break;
      const SharedRootSummaries other_roots = shares_of(other);
      if (&other == &candidate || !other_roots || other.parse->dialect != last->dialect) continue;
      const ChangedBytes change = changed_bytes(other.parse->source.text(), last->source.text());
      if (const std::optional<std::size_t> root = changed_root(*other.parse, *last, change)) {
        library_catalog::ReferencePlaces read;
        library_catalog::DocumentReferenceSummary share = library_catalog::summarize_root_references(*last, *root, read);
        last_roots = with_root(other_roots, *root, std::move(share), std::move(read), moved_places(other_roots, change));
        keep_roots(uri, candidate.key, last, last_roots);
      }
    }
    const SharedReferenceSummary& summary = candidate.summary;
    // The summary before, its every element's share standing (`shares`,
    // their places in this text): a note or a comment can hold what the
    // unit-literal scan finds.
    const auto as_before = [&](SharedRootSummaries shares) -> SharedReferenceSummary {
      roots = std::move(shares);
      if (units == summary->has_unit_literal) return summary;
      auto moved = std::make_shared<library_catalog::DocumentReferenceSummary>(*summary);
      moved->has_unit_literal = units;
      return moved;
    };
    if (last->source.text() == after) {
      roots = std::move(last_roots);
      return summary;
    }
    const ChangedBytes change = changed_bytes(last->source.text(), after);
    // The element shares of the text before, their places moved to this one.
    const auto moved_roots = [&] {
      return last_roots ? SharedRootSummaries{last_roots.shares, moved_places(last_roots, change)} : SharedRootSummaries{};
    };
    // Blanks and notes typed between tokens, or a comment's body changed:
    // the tree names what it named, each element as before.
    if (sysml_parser::tokens_kept_between(*last, after)) return as_before(moved_roots());
    const std::optional<std::size_t> root = changed_root(*last, parse, change);
    if (!root) continue;
    // A change inside one member of a package body, at any depth: the
    // member walked alone in both texts.
    if (const auto member =
            library_catalog::changed_package_member(*last, parse, *root, change.start, change.old_end, change.bytes)) {
      library_catalog::ReferencePlaces now_read;
      const library_catalog::DocumentReferenceSummary was =
          library_catalog::summarize_member_references(*last, *member->before);
      const library_catalog::DocumentReferenceSummary now =
          library_catalog::summarize_member_references(parse, *member->after, now_read);
      const std::optional<library_catalog::ReferencePlaces>* places =
          last_roots && last_roots.places && *root < last_roots.places->size() ? &(*last_roots.places)[*root] : nullptr;
      const bool known = places != nullptr && places->has_value();
      // A member whose share is as it was (a letter typed into a declared
      // name writes no other name): the summary before, the package's
      // other members unwalked, the element's places the member's where
      // it wrote its texts before.
      if (was == now) {
        std::optional<library_catalog::ReferencePlaces> read;
        if (known) {
          read = library_catalog::member_reference_places(**places, member->before->span.offset,
                                                          member->before->span.end(), now_read, change.bytes);
        }
        if (!read) return as_before(moved_roots());
        return as_before(with_root_places(last_roots, change, *root, std::move(read)));
      }
      // Else its texts put in place of those it wrote before in the
      // element's share (the other elements' places moved past the change).
      std::optional<std::pair<library_catalog::DocumentReferenceSummary, library_catalog::ReferencePlaces>> spliced;
      if (known) {
        spliced = library_catalog::splice_member_references((*last_roots.shares)[*root], **places, was,
                                                            member->before->span.offset, member->before->span.end(),
                                                            now, now_read, change.bytes);
      }
      if (spliced) {
        SharedRootSummaries changed = with_root(last_roots, *root, std::move(spliced->first),
                                                std::move(spliced->second), moved_places(last_roots, change));
        auto joined = std::make_shared<const library_catalog::DocumentReferenceSummary>(
            library_catalog::join_root_summaries(*changed.shares, units));
        roots = std::move(changed);
        return joined;
      }
    }
    // A change inside one element: the others' shares stand.
    if (!last_roots) continue;
    library_catalog::ReferencePlaces read;
    library_catalog::DocumentReferenceSummary share = library_catalog::summarize_root_references(parse, *root, read);
    if (share == (*last_roots.shares)[*root]) return as_before(with_root_places(last_roots, change, *root, std::move(read)));
    SharedRootSummaries changed =
        with_root(last_roots, *root, std::move(share), std::move(read), moved_places(last_roots, change));
    auto joined = std::make_shared<const library_catalog::DocumentReferenceSummary>(
        library_catalog::join_root_summaries(*changed.shares, units));
    roots = std::move(changed);
    return joined;
  }
  // The document's first change (or one that changed its elements): each
  // element walked on its own, so that the next change walks one.
  if (!usable) return nullptr;
  return summary_by_roots(parse, units, roots);
}

void LibraryNeedsMemo::note_parse(std::string_view uri, const Key& key,
                                  const std::shared_ptr<const sysml_parser::ParseOutput>& parse,
                                  SharedRootSummaries roots) {
  const std::lock_guard lock(mutex_);
  std::vector<LastParse>& recent = last_parse_by_uri_[std::string(uri)];
  std::erase_if(recent, [&](const LastParse& last) { return last.key == key; });
  recent.insert(recent.begin(), LastParse{key, parse, std::move(roots)});
  if (recent.size() > kKeptParses) recent.resize(kKeptParses);
}

void LibraryNeedsMemo::keep_roots(std::string_view uri, const Key& key,
                                  const std::shared_ptr<const sysml_parser::ParseOutput>& parse,
                                  const SharedRootSummaries& roots) {
  const std::lock_guard lock(mutex_);
  const auto found = last_parse_by_uri_.find(uri);
  if (found == last_parse_by_uri_.end()) return;
  for (LastParse& last : found->second) {
    if (last.key == key && !last.roots && last.parse.lock() == parse) last.roots = roots;
  }
}

void LibraryNeedsMemo::note_read(std::string_view uri, const Key& key) {
  const std::lock_guard lock(mutex_);
  const auto found = last_parse_by_uri_.find(uri);
  if (found == last_parse_by_uri_.end()) return;
  std::vector<LastParse>& recent = found->second;
  const auto at = std::find_if(recent.begin(), recent.end(), [&](const LastParse& last) { return last.key == key; });
  if (at != recent.end() && at != recent.begin()) std::rotate(recent.begin(), at, at + 1);
}

SharedReferenceSummary LibraryNeedsMemo::summary_by_roots(const sysml_parser::ParseOutput& parse, bool units,
                                                          SharedRootSummaries& roots) {
  roots = root_summaries(parse);
  return std::make_shared<const library_catalog::DocumentReferenceSummary>(
      library_catalog::join_root_summaries(*roots.shares, units));
}

std::size_t LibraryNeedsMemo::summaries_held() const {
  const std::lock_guard lock(mutex_);
  return summaries_.size();
}

}  // namespace velmar::workspace_engine
