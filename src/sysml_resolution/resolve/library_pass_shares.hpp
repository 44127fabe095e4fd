#pragma once

// What the library-default passes of builds on a library stratum compute
// over the library's own rows, kept with the stratum's seed. A pass over the
// library's rows reads only library rows (the library never refers to a
// workspace element, and the rows of every table that belong to library
// elements are lowered from library documents), so its share of the
// relationships, records and flags and the tables it leaves for the passes
// over the workspace are the same in every build on the seed: the first
// build that needs a share computes it over the library's range and keeps
// it, and later builds walk only the workspace's rows.
//
// A share that reads the implied relationships so far is kept under the
// library's part of them beyond the seed's list (empty whenever the library's
// own build implied everything the passes imply for its elements): a build
// that has a different part gets a share computed from its own. Safe to
// share between concurrent builds; two builds that compute the same share
// keep the first.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "resolve/outcomes.hpp"

namespace velmar::sysml_resolution::resolve {

class LibraryPassShares {
 public:
  LibraryPassShares() = default;
  /// Shares holding those `other` holds now (shared, not copied); later
  /// shares of either are its own.
  LibraryPassShares(const LibraryPassShares& other);
  LibraryPassShares& operator=(const LibraryPassShares&) = delete;

  /// The share kept for `step` under `key`; null when none is kept.
  [[nodiscard]] std::shared_ptr<const void> find(std::uint32_t step, std::span<const ImpliedRelationship> key) const;
  /// Keeps `share` for `step` under `key` unless a share is kept for them
  /// already; returns the one kept.
  std::shared_ptr<const void> keep(std::uint32_t step, std::span<const ImpliedRelationship> key,
                                   std::shared_ptr<const void> share);
  /// The number of shares kept.
  [[nodiscard]] std::size_t share_count() const;
  /// The keys of the shares kept for `step`, in the order they were kept.
  [[nodiscard]] std::vector<std::vector<ImpliedRelationship>> keys_of(std::uint32_t step) const;

 private:
  struct Entry {
    std::uint32_t step = 0;
    std::vector<ImpliedRelationship> key;
    std::shared_ptr<const void> share;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace velmar::sysml_resolution::resolve
