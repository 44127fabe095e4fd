#pragma once

// Compiled code on disk. An entry holds what the engine serialised for a
// rewritten module, compressed with zstd, behind a magic and the SHA-256
// of the uncompressed bytes (the engine itself took back an entry with a
// flipped byte, so the digest is checked first). Entries are keyed by the
// SHA-256 of the engine's version and flags and the module's bytes,
// written atomically and readable by the owner only; past 256 MiB the
// oldest entries go.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace velmar::generator_runtime {

inline constexpr std::uint64_t kCompilationCacheLimit = 256ULL * 1024 * 1024;

class CompilationCache {
 public:
  /// The cache in `directory` (made owner-only when missing), or the reason it cannot be.
  static std::variant<std::unique_ptr<CompilationCache>, std::string> open(std::filesystem::path directory);

  [[nodiscard]] std::string key(std::string_view engine_version, std::span<const std::uint8_t> module) const;
  /// The entry's serialised code when it is present and intact.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> load(const std::string& key) const;
  /// Stores (replacing) an entry; failures are quiet, the cache is only a help.
  void store(const std::string& key, std::span<const std::uint8_t> serialized) const;

  void count_hit() noexcept { hits_.fetch_add(1, std::memory_order_relaxed); }
  void count_miss() noexcept { misses_.fetch_add(1, std::memory_order_relaxed); }
  [[nodiscard]] std::uint64_t hits() const noexcept { return hits_.load(std::memory_order_relaxed); }
  [[nodiscard]] std::uint64_t misses() const noexcept { return misses_.load(std::memory_order_relaxed); }
  [[nodiscard]] const std::filesystem::path& directory() const noexcept { return directory_; }
  [[nodiscard]] std::filesystem::path entry_path(const std::string& key) const;

 private:
  explicit CompilationCache(std::filesystem::path directory) : directory_(std::move(directory)) {}
  void evict() const;
  std::filesystem::path directory_;
  std::atomic<std::uint64_t> hits_{0};
  std::atomic<std::uint64_t> misses_{0};
};

/// The cache folder inside the per-user cache folder (XDG_CACHE_HOME, else
/// HOME/.cache), or none when the platform has neither.
[[nodiscard]] std::optional<std::filesystem::path> default_compilation_cache_directory();

}  // namespace velmar::generator_runtime
