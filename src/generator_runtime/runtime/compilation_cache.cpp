/*
 * Keeps serialised modules as files in one directory, one file to a key. Storing builds the entry
 * in memory, writes it out, and then trims the directory to its size limit; loading reads the
 * whole file back and returns it only when header, size and digest agree. The two sides share no
 * lock, only the file layout and the directory itself, so a change to the layout has to be made in
 * both. A load that finds nothing usable gives an empty result, and the caller compiles instead.
 */
#include "runtime/compilation_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <variant>

#include "velmar/common/sha256.hpp"

namespace velmar::generator_runtime {

namespace {

// Changing these bytes turns the entries already on disk into misses, which is the way to retire
// an older layout.
constexpr char kEntryMagic[8] = {'V', 'L', 'M', 'R', 'C', 'C', '0', '1'};
// 8 bytes of magic and 32 of digest, so the zstd frame starts at offset 40.
constexpr std::size_t kEntryHeader = sizeof(kEntryMagic) + 32;
// No serialised module comes near this; a larger claimed size is damage.
constexpr unsigned long long kLargestEntry = 1ULL << 30;

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// A relative path counts as unset: with XDG_CACHE_HOME=cache and HOME=/home/u the answer is
// /home/u/.cache/velmar/v8-compilation-cache. Nothing is created here; that is left to open.
std::optional<std::filesystem::path> default_compilation_cache_directory() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (xdg != nullptr && *xdg != '\0' && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else if (home != nullptr && *home != '\0' && std::filesystem::path(home).is_absolute()) {
    base = std::filesystem::path(home) / ".cache";
  } else {
    return std::nullopt;
  }
  return base / "velmar" / "v8-compilation-cache";
}

std::variant<std::unique_ptr<CompilationCache>, std::string> CompilationCache::open(std::filesystem::path directory) {
  std::error_code error;
  // A directory that is already there is no error, and its mode is then set to 0700 all the same.
  std::filesystem::create_directories(directory, error);
  if (error) return "cannot create the compilation cache directory " + directory.string() + ": " + error.message();
  ::chmod(directory.c_str(), 0700);
  if (!std::filesystem::is_directory(directory, error)) {
    return "the compilation cache path " + directory.string() + " is not a directory";
  }
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<CompilationCache>(new CompilationCache(std::move(directory)));
}

std::string CompilationCache::key(std::string_view engine_version, std::span<const std::uint8_t> module) const {
  std::string input(engine_version);
  // The zero byte marks where the version ends; without it "ab" + "c" and "a" + "bc" would give
  // the same key.
  input.push_back('\0');
  input.append(as_chars(module));
  return common::sha256_hex(input);
}

std::filesystem::path CompilationCache::entry_path(const std::string& key) const {
  return directory_ / (key + ".v8c");
}

std::optional<std::vector<std::uint8_t>> CompilationCache::load(const std::string& key) const {
  std::ifstream in(entry_path(key), std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> entry{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The length is tested first, because the compare here and the digest compare below read from
  // the first 40 bytes.
  if (entry.size() < kEntryHeader || std::memcmp(entry.data(), kEntryMagic, sizeof(kEntryMagic)) != 0) {
    return std::nullopt;
  }
  const std::uint8_t* frame = entry.data() + kEntryHeader;
  std::size_t frame_size = entry.size() - kEntryHeader;
  unsigned long long size = ZSTD_getFrameContentSize(frame, frame_size);
  // The size is the file's own claim, so it is bounded before it decides an allocation.
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > kLargestEntry) return std::nullopt;
  std::vector<std::uint8_t> serialized(static_cast<std::size_t>(size));
  std::size_t written = ZSTD_decompress(serialized.data(), serialized.size(), frame, frame_size);
  // A frame that unpacks to fewer bytes than it claimed is refused too.
  if (ZSTD_isError(written) || written != serialized.size()) return std::nullopt;
  auto digest = common::sha256_digest(as_chars(serialized));
  if (std::memcmp(digest.data(), entry.data() + sizeof(kEntryMagic), digest.size()) != 0) return std::nullopt;
  // Touched on use, so eviction takes the least recently used.
  std::error_code error;
  std::filesystem::last_write_time(entry_path(key), std::filesystem::file_time_type::clock::now(), error);
  return serialized;
}

void CompilationCache::store(const std::string& key, std::span<const std::uint8_t> serialized) const {
  // Room for zstd's worst case, so incompressible input still fits; the excess is cut off once the
  // real size is known.
  std::vector<std::uint8_t> entry(kEntryHeader + ZSTD_compressBound(serialized.size()));
  std::memcpy(entry.data(), kEntryMagic, sizeof(kEntryMagic));
  auto digest = common::sha256_digest(as_chars(serialized));
  std::memcpy(entry.data() + sizeof(kEntryMagic), digest.data(), digest.size());
  std::size_t compressed =
      ZSTD_compress(entry.data() + kEntryHeader, entry.size() - kEntryHeader, serialized.data(), serialized.size(), 3);
  if (ZSTD_isError(compressed)) return;
  entry.resize(kEntryHeader + compressed);

  // A private temporary file in the same folder, renamed over the entry.
  std::random_device random;
  // Process id and random number keep concurrent writers of one key apart. The extension is not
  // ".v8c", so evict passes over files still being written.
  std::filesystem::path temporary =
      directory_ / (key + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < entry.size()) {
    ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so that the entry's name does not come to stand for
  // bytes the disk has yet to receive.
  bool ok = done == entry.size() && ::fsync(fd) == 0;
  // close stands first in the condition, so the descriptor is released even after a failed write.
  ok = ::close(fd) == 0 && ok;
  std::error_code error;
  if (ok) std::filesystem::rename(temporary, entry_path(key), error);
  if (!ok || error) {
    std::filesystem::remove(temporary, error);
    return;
  }
  evict();
}

// Deletes from the oldest time stamp on until the total fits. With three entries of 100 MiB the
// total is 300; removing one leaves 200, under the limit of 256, and the other two stay.
void CompilationCache::evict() const {
  struct Entry {
    std::filesystem::path path;
    std::filesystem::file_time_type time;
    std::uint64_t size;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(directory_, error)) {
    if (item.path().extension() != ".v8c") continue;
    std::error_code item_error;
    std::uint64_t size = item.file_size(item_error);
    auto time = item.last_write_time(item_error);
    if (item_error) continue;
    entries.push_back({item.path(), time, size});
    total += size;
  }
  if (total <= kCompilationCacheLimit) return;
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
  for (const Entry& entry : entries) {
    if (total <= kCompilationCacheLimit) break;
    std::filesystem::remove(entry.path, error);
    total -= entry.size;
  }
}

}  // namespace velmar::generator_runtime
