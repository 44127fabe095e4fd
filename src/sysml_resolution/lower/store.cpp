#include "lower/store.hpp"

#include <algorithm>

#include "core/keyed.hpp"
#include "lower/document.hpp"

namespace velmar::sysml_resolution::lower {

std::uint64_t hash_source_key(HashKeys keys, const LoweringKey& key) noexcept {
  return index::hash_source_key(keys, key.dialect, key.digest);
}

LoweringStore::LoweringStore() : LoweringStore(parse_and_lower_document) {}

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
  auto lowered = lower_(source, dialect);
  if (!lowered.ok()) return lowered.error();
  auto made = std::make_shared<const LoweredDocument>(std::move(lowered).value());
  const std::lock_guard lock(mutex_);
  auto [it, inserted] = entries_.try_emplace(key, Entry{std::move(made), generation});
  it->second.generation = std::max(it->second.generation, generation);
  return StoredDocument{it->second.document, false};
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
