/*
 * Keeps type-erased results in a list that only grows, scanned linearly under one mutex, so a
 * caller can look a share up, compute it without the lock when absent, and then offer it.
 */
#include "resolve/library_pass_shares.hpp"

#include <algorithm>

namespace velmar::sysml_resolution::resolve {

// Only the source needs locking, since no other thread can reach the object under construction;
// its own mutex starts fresh.
LibraryPassShares::LibraryPassShares(const LibraryPassShares& other) {
  const std::lock_guard lock(other.mutex_);
  entries_ = other.entries_;
}

std::shared_ptr<const void> LibraryPassShares::find(std::uint32_t step, std::span<const ImpliedRelationship> key) const {
  const std::lock_guard lock(mutex_);
  for (const Entry& entry : entries_) {
    // The four-iterator form also compares lengths, so a key that is merely a prefix of another
    // does not match.
    if (entry.step == step && std::equal(entry.key.begin(), entry.key.end(), key.begin(), key.end())) {
      return entry.share;
    }
  }
  return nullptr;
}

std::shared_ptr<const void> LibraryPassShares::keep(std::uint32_t step, std::span<const ImpliedRelationship> key,
                                                    std::shared_ptr<const void> share) {
  const std::lock_guard lock(mutex_);
  // Searched again under the lock that covers the append, because another build may have kept one
  // since this caller's find; callers should go on with the returned share.
  for (const Entry& entry : entries_) {
    if (entry.step == step && std::equal(entry.key.begin(), entry.key.end(), key.begin(), key.end())) {
      return entry.share;
    }
  }
  entries_.push_back(Entry{step, std::vector<ImpliedRelationship>(key.begin(), key.end()), share});
  return share;
}

std::size_t LibraryPassShares::share_count() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

std::vector<std::vector<ImpliedRelationship>> LibraryPassShares::keys_of(std::uint32_t step) const {
  const std::lock_guard lock(mutex_);
  std::vector<std::vector<ImpliedRelationship>> keys;
  for (const Entry& entry : entries_) {
    if (entry.step == step) keys.push_back(entry.key);
  }
  return keys;
}

}  // namespace velmar::sysml_resolution::resolve
