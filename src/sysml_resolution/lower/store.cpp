#include "lower/store.hpp"

#include <algorithm>

#include "core/keyed.hpp"
#include "lower/document.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"

namespace velmar::sysml_resolution::lower {

std::uint64_t hash_source_key(HashKeys keys, const LoweringKey& key) noexcept {
  return index::hash_source_key(keys, key.dialect, key.digest);
}

LoweringStore::LoweringStore() : LoweringStore(parse_and_lower_document) { laid_out_ = true; }

LoweringStore::LoweringStore(LowerDocumentFunction lower)
    : lower_(std::move(lower)), entries_(0, KeyHash{fresh_hash_keys()}) {}

std::uint64_t LoweringStore::next_generation() noexcept {
  return generation_counter_.fetch_add(1, std::memory_order_relaxed);
}

Lowered<StoredDocument> LoweringStore::lower_or_reuse_document(std::uint8_t dialect, const ContentDigest& digest,
                                                               std::uint64_t generation,
                                                               const SharedParsedSource& source) {
  if (!source || source->dialect_byte() != dialect) return LoweringError::InvalidParserReference;
  const LoweringKey key{dialect, digest};
  {
    const std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) {
      it->second.generation = std::max(it->second.generation, generation);
      return StoredDocument{it->second.document, true};
    }
  }
  if (!lower_) return LoweringError::InvalidParserReference;
  std::shared_ptr<const LoweredDocument> made;
  std::shared_ptr<const MemberLayout> layout;
  if (laid_out_) {
    auto lowered = lower_laid_out(dialect, source);
    if (!lowered.ok()) return lowered.error();
    made = std::make_shared<const LoweredDocument>(std::move(lowered.value().document));
    // A layout serves only a document of several root elements.
    if (lowered.value().layout.roots >= 2) {
      layout = std::make_shared<const MemberLayout>(std::move(lowered.value().layout));
    }
  } else {
    auto lowered = lower_(source, dialect);
    if (!lowered.ok()) return lowered.error();
    made = std::make_shared<const LoweredDocument>(std::move(lowered).value());
  }
  const std::lock_guard lock(mutex_);
  auto [it, inserted] = entries_.try_emplace(key, Entry{std::move(made), generation, std::move(layout)});
  it->second.generation = std::max(it->second.generation, generation);
  return StoredDocument{it->second.document, false};
}

Lowered<LaidOutDocument> LoweringStore::lower_laid_out(std::uint8_t dialect, const SharedParsedSource& source) {
  if (const auto& change = source->root_change()) {
    std::shared_ptr<const LoweredDocument> before;
    std::shared_ptr<const MemberLayout> layout;
    {
      const std::lock_guard lock(mutex_);
      if (const auto it = entries_.find(LoweringKey{dialect, change->previous}); it != entries_.end()) {
        before = it->second.document;
        layout = it->second.layout;
      }
    }
    if (before && layout) {
      // A failure in the changed element is left to the whole lowering,
      // which reports it as a lowering of the text alone does.
      auto reused = relower_changed_root(*before, *layout, source, dialect, *change);
      if (reused.ok() && reused.value()) {
        relowered_.fetch_add(1, std::memory_order_relaxed);
#ifndef NDEBUG
        // Checked builds: the reused rows must be the whole lowering's.
        auto whole = lower_document_laid_out(source, dialect);
        if (!whole.ok()) {
          throw index::InternalError("lowering store: a lowering that reused unchanged root elements succeeded "
                                     "where the whole lowering fails");
        }
        if (const auto difference = first_lowering_difference(*reused.value(), whole.value())) {
          throw index::InternalError("lowering store: the lowering that reused the unchanged root elements of a "
                                     "change inside root element " +
                                     std::to_string(change->root) + " differs from the whole lowering in " +
                                     *difference);
        }
#endif
        return std::move(*reused.value());
      }
    }
  }
  return lower_document_laid_out(source, dialect);
}

Lowered<std::shared_ptr<const LoweredDocument>> LoweringStore::lower_root_elements(
    std::uint8_t dialect, const ContentDigest& digest, std::uint64_t generation, const SharedParsedSource& source,
    std::span<const std::uint32_t> roots) {
  auto stored = lower_or_reuse_document(dialect, digest, generation, source);
  if (!stored.ok()) return stored.error();
  std::shared_ptr<const MemberLayout> layout;
  {
    const std::lock_guard lock(mutex_);
    if (const auto it = entries_.find(LoweringKey{dialect, digest}); it != entries_.end()) layout = it->second.layout;
  }
  if (!layout) return std::shared_ptr<const LoweredDocument>();
  auto kept = keep_root_elements(*stored.value().document, *layout, roots);
  if (!kept.ok()) return kept.error();
  if (!kept.value()) return std::shared_ptr<const LoweredDocument>();
  return std::make_shared<const LoweredDocument>(std::move(kept.value()->document));
}

std::shared_ptr<const MemberLayout> LoweringStore::layout_of(const LoweringKey& key) const {
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  return it != entries_.end() ? it->second.layout : nullptr;
}

void LoweringStore::evict_unused_documents(std::uint64_t generation) {
  const std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.generation < generation; });
}

std::size_t LoweringStore::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

std::optional<std::uint64_t> LoweringStore::generation_of(const LoweringKey& key) const {
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second.generation;
}

}  // namespace velmar::sysml_resolution::lower
