#include "library_needs_memo.hpp"

#include <cstring>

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
  std::erase_if(last_parse_by_uri_, [&](const auto& entry) {
    return entry.second.parse.expired() || !summaries_.contains(entry.second.key);
  });
  // `dropped` is released after the lock, as the function returns.
}

std::optional<std::vector<sysml_source::SourceDocument>> LibraryNeedsMemo::selection(
    const std::shared_ptr<const library_catalog::PackageIndex>& index,
    std::span<const SharedReferenceSummary> summaries) const {
  const std::lock_guard lock(mutex_);
  for (auto it = selections_.rbegin(); it != selections_.rend(); ++it) {
    // The index is compared by its owner: a weak pointer whose index has
    // gone matches no index, so a new one at the same address is not taken
    // for the old.
    const auto held = it->index.lock();
    if (held == nullptr || held != index || it->summaries.size() != summaries.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < summaries.size(); ++i) {
      const auto& a = it->summaries[i];
      const auto& b = summaries[i];
      same = a == b || (a != nullptr && b != nullptr && *a == *b);
    }
    if (same) return it->selected;
  }
  return std::nullopt;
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

SharedReferenceSummary LibraryNeedsMemo::moved_summary(std::string_view uri,
                                                      const sysml_parser::ParseOutput& parse) const {
  SharedReferenceSummary summary;
  std::shared_ptr<const sysml_parser::ParseOutput> last;
  {
    const std::lock_guard lock(mutex_);
    const auto found = last_parse_by_uri_.find(std::string(uri));
    if (found == last_parse_by_uri_.end()) return nullptr;
    const auto held = summaries_.find(found->second.key);
    if (held == summaries_.end() || !held->second.summary) return nullptr;
    last = found->second.parse.lock();
    summary = held->second.summary;
  }
  if (!last || last.get() == &parse || last->dialect != parse.dialect) return nullptr;
  const std::string_view before = last->source.text();
  const std::string_view after = parse.source.text();
  if (before == after) return summary;
  // Blanks and notes typed between tokens, or a comment's body changed:
  // the tree names what it named.
  if (!sysml_parser::tokens_kept_between(*last, after)) return nullptr;
  // A note or a comment can hold what the unit-literal scan finds.
  const bool units = library_catalog::has_unit_literal(after);
  if (units == summary->has_unit_literal) return summary;
  auto moved = std::make_shared<library_catalog::DocumentReferenceSummary>(*summary);
  moved->has_unit_literal = units;
  return moved;
}

void LibraryNeedsMemo::note_parse(std::string_view uri, const Key& key,
                                  const std::shared_ptr<const sysml_parser::ParseOutput>& parse) {
  const std::lock_guard lock(mutex_);
  LastParse& last = last_parse_by_uri_[std::string(uri)];
  last.key = key;
  last.parse = parse;
}

std::size_t LibraryNeedsMemo::summaries_held() const {
  const std::lock_guard lock(mutex_);
  return summaries_.size();
}

}  // namespace velmar::workspace_engine
