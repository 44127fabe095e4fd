#pragma once

// `JavaHashSet`: the set whose iteration order decides the ties of the
// triangulation and of the spanning trees built on it. It is a
// separate-chaining table with a fixed layout: 16 buckets on the first
// insertion and a threshold of 12, both doubled whenever the size passes
// the threshold or a chain reaches nine entries in a table of fewer than
// 64 buckets. A key's bucket is its spread hash (h ^ (h >> 16)) masked by
// the bucket count; a growth splits each bucket in order, so keys that
// share a bucket keep their relative order. Iteration walks the buckets in
// index order and each chain in insertion order.
//
// A chain may grow past eight entries in a table of 64 or more buckets; it
// stays a plain list there, in the same order, so iteration is unchanged.
//
// Keys are stored inline with their spread hash; a lookup compares the
// stored hash first. A key type offers `hash()` and `matches(stored)`.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "velmar/lyrix/graph/geometry.hpp"

namespace velmar::lyrix {

// The 64 bits of the double as they are, folded to 32 (so 0.0 and -0.0,
// and NaNs of different payloads, hash apart).
inline std::uint32_t double_hash(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return static_cast<std::uint32_t>(bits ^ (bits >> 32));
}

// Bit 0 becomes bit 31.
inline std::uint32_t reverse_bits(std::uint32_t value) {
  value = ((value >> 1) & 0x55555555u) | ((value & 0x55555555u) << 1);
  value = ((value >> 2) & 0x33333333u) | ((value & 0x33333333u) << 2);
  value = ((value >> 4) & 0x0F0F0F0Fu) | ((value & 0x0F0F0F0Fu) << 4);
  value = ((value >> 8) & 0x00FF00FFu) | ((value & 0x00FF00FFu) << 8);
  return (value >> 16) | (value << 16);
}

inline std::uint32_t point_hash(KVector point) { return double_hash(point.x) + reverse_bits(double_hash(point.y)); }

// Floating-point equality of both coordinates: 0.0 equals -0.0, a NaN
// equals nothing.
inline bool same_point(KVector a, KVector b) { return a.x == b.x && a.y == b.y; }

// Two points, equal to the same two in either order: a triangle side or a
// candidate edge between two node centres.
struct PointPair {
  KVector a;
  KVector b;

  std::uint32_t hash() const { return point_hash(a) + point_hash(b); }
  bool matches(const PointPair& stored) const {
    return (same_point(a, stored.a) && same_point(b, stored.b)) ||
           (same_point(a, stored.b) && same_point(b, stored.a));
  }
};

template <typename Key>
class JavaHashSet {
 public:
  struct Entry {
    Key key;
    std::uint32_t hash;
  };

  class Iterator {
   public:
    using value_type = Key;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Iterator(const std::vector<std::vector<Entry>>* buckets, std::size_t bucket)
        : buckets_(buckets), bucket_(bucket) {
      skip_empty();
    }
    const Key& operator*() const { return (*buckets_)[bucket_][entry_].key; }
    const Key* operator->() const { return &(*buckets_)[bucket_][entry_].key; }
    Iterator& operator++() {
      if (++entry_ == (*buckets_)[bucket_].size()) {
        entry_ = 0;
        ++bucket_;
        skip_empty();
      }
      return *this;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) {
      return a.bucket_ == b.bucket_ && a.entry_ == b.entry_;
    }

   private:
    void skip_empty() {
      while (bucket_ < buckets_->size() && (*buckets_)[bucket_].empty()) ++bucket_;
    }
    const std::vector<std::vector<Entry>>* buckets_ = nullptr;
    std::size_t bucket_ = 0;
    std::size_t entry_ = 0;
  };

  static constexpr std::uint64_t initial_buckets = 16;
  static constexpr std::uint64_t initial_threshold = 12;

  // True when the key was added; false (and nothing changes) when an
  // equal key is present.
  bool insert(const Key& key) {
    if (buckets_.empty()) {
      buckets_.resize(initial_buckets);
      threshold_ = initial_threshold;
    }
    const std::uint32_t spread = spread_hash(key.hash());
    std::vector<Entry>& bucket = buckets_[spread & (buckets_.size() - 1)];
    for (const Entry& entry : bucket) {
      if (entry.hash == spread && key.matches(entry.key)) return false;
    }
    const std::size_t chain_before = bucket.size();
    bucket.push_back(Entry{key, spread});
    ++size_;
    if (chain_before > 7 && buckets_.size() < 64) grow();
    if (size_ > threshold_) grow();
    return true;
  }

  // Takes the first equal key out of its chain, if there is one.
  void remove(const Key& key) {
    if (buckets_.empty()) return;
    const std::uint32_t spread = spread_hash(key.hash());
    std::vector<Entry>& bucket = buckets_[spread & (buckets_.size() - 1)];
    for (std::size_t i = 0; i < bucket.size(); ++i) {
      if (bucket[i].hash == spread && key.matches(bucket[i].key)) {
        bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(i));
        --size_;
        return;
      }
    }
  }

  bool contains(const Key& key) const {
    if (buckets_.empty()) return false;
    const std::uint32_t spread = spread_hash(key.hash());
    for (const Entry& entry : buckets_[spread & (buckets_.size() - 1)]) {
      if (entry.hash == spread && key.matches(entry.key)) return true;
    }
    return false;
  }

  // Empties every chain; the bucket count and the threshold stay.
  void clear() {
    for (std::vector<Entry>& bucket : buckets_) bucket.clear();
    size_ = 0;
  }

  std::uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // 0 until the first insertion.
  std::uint64_t bucket_count() const { return buckets_.size(); }
  std::uint64_t threshold() const { return threshold_; }
  // The chain of one bucket, for tests of the layout.
  const std::vector<Entry>& bucket(std::size_t index) const { return buckets_.at(index); }

  Iterator begin() const { return Iterator(&buckets_, 0); }
  Iterator end() const { return Iterator(&buckets_, buckets_.size()); }

 private:
  static std::uint32_t spread_hash(std::uint32_t hash) { return hash ^ (hash >> 16); }

  void grow() {
    threshold_ *= 2;
    const std::size_t old_count = buckets_.size();
    std::vector<std::vector<Entry>> grown(2 * old_count);
    for (std::size_t i = 0; i < old_count; ++i) {
      for (Entry& entry : buckets_[i]) {
        grown[(entry.hash & old_count) == 0 ? i : i + old_count].push_back(std::move(entry));
      }
    }
    buckets_ = std::move(grown);
  }

  std::vector<std::vector<Entry>> buckets_;
  std::uint64_t size_ = 0;
  std::uint64_t threshold_ = 0;
};

}  // namespace velmar::lyrix
