/*
 * Opens a ZIP archive held in memory through libzip and hands out entry headers and entry
 * contents, with libzip's errors turned into plain strings. The archive handle sits in a private
 * state object that the reader owns and that moves with it, so a moved-from reader has no archive
 * to query. Reading an entry allocates the declared size up front, so the bounds check has to come
 * first, and the size passed in should be the one from the entry's header.
 */
#include "zip_reader.hpp"

#include <zip.h>

#include <sys/stat.h>

namespace velmar::library_catalog {
namespace {

std::string zip_error_text(zip_error_t* error) {
  const char* text = zip_error_strerror(error);
  // Building a std::string from a null pointer is undefined, hence the fallback text.
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

// Closes the entry on each return path of read, failures included; unique_ptr skips the deleter
// for a null handle.
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

struct ZipReader::State {
  zip_t* archive = nullptr;
  ~State() {
    // zip_discard drops the handle and its source without the write-back that zip_close would
    // attempt.
    if (archive != nullptr) zip_discard(archive);
  }
};

ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defaulted here because State is incomplete in the header, and
// unique_ptr needs the full type to delete it.
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader, std::string> ZipReader::open(std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  if (bytes.empty()) {
    // The library takes an empty source for a new, empty archive.
    zip_error_set(&error, ZIP_ER_NOZIP, 0);
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return text;
  }
  // The 0 leaves ownership with the caller: libzip reads the buffer in place and does not free it.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return text;
  }
  // ZIP_CHECKCONS makes the open fail on an archive whose structures disagree with each other.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    // A failed open leaves the source with us; after a successful one the archive owns it, and
    // freeing it here would be a double free.
    zip_source_free(source);
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return text;
  }
  zip_error_fini(&error);
  auto state = std::make_unique<State>();
  state->archive = archive;
  return ZipReader(std::move(state));
}

std::uint64_t ZipReader::entry_count() const {
  const zip_int64_t count = zip_get_num_entries(state_->archive, 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

Result<void, KparError> ZipReader::check_bounds() const {
  const std::uint64_t count = entry_count();
  if (count > zip_bounds::max_entries) {
    return KparError::invalid("archive holds " + std::to_string(count) + " entries; at most " +
                              std::to_string(zip_bounds::max_entries) + " are read");
  }
  std::uint64_t total = 0;
  for (std::uint64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An entry without a known size adds nothing here. header reports 0 for it, so read with that
    // size fails as soon as the entry yields a byte.
    if (zip_stat_index(state_->archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) continue;
    if (stat.size > zip_bounds::max_entry_bytes) {
      const char* name = zip_get_name(state_->archive, index, ZIP_FL_ENC_GUESS);
      return KparError::invalid("entry '" + std::string(name != nullptr ? name : "") + "' declares " +
                                std::to_string(stat.size) + " bytes; at most " +
                                std::to_string(zip_bounds::max_entry_bytes) + " are read");
    }
    // Cannot wrap: 65,536 entries of at most 64 MiB come to 4 TiB, far below the 64-bit limit.
    total += stat.size;
  }
  if (total > zip_bounds::max_total_bytes) {
    return KparError::invalid("entries declare " + std::to_string(total) + " bytes in total; at most " +
                              std::to_string(zip_bounds::max_total_bytes) + " are read");
  }
  return {};
}

Result<ZipEntryHeader, std::string> ZipReader::header(std::uint64_t index) const {
  zip_t* archive = state_->archive;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return zip_error_text(zip_get_error(archive));
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  const char* name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
  if (raw == nullptr || name == nullptr) return zip_error_text(zip_get_error(archive));
  ZipEntryHeader header;
  header.name = name;
  const std::string_view raw_name(raw);
  // The test looks at the stored bytes, not at the decoded name.
  header.directory = !raw_name.empty() && (raw_name.back() == '/' || raw_name.back() == '\\');
  header.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
    // The upper 16 bits hold the Unix mode: 0xA1FF0000 shifts to 0xA1FF, octal 120777, whose type
    // bits 120000 mean a symbolic link.
    header.symbolic_link = ((attributes >> 16) & S_IFMT) == S_IFLNK;
  }
  return header;
}

Result<std::string, std::string> ZipReader::read(std::uint64_t index, std::uint64_t declared) const {
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(state_->archive, index, 0));
  if (!file) return failure(zip_error_text(zip_get_error(state_->archive)));
  std::string bytes(declared, '\0');
  std::uint64_t filled = 0;
  while (filled < declared) {
    // A call may return less than asked for: with 10 bytes declared, 6 may arrive first and the
    // next call asks for the other 4.
    const zip_int64_t n = zip_fread(file.get(), bytes.data() + filled, declared - filled);
    if (n < 0) return failure(zip_error_text(zip_file_get_error(file.get())));
    if (n == 0) return failure("data is shorter than the declared size of " + std::to_string(declared) + " bytes");
    filled += static_cast<std::uint64_t>(n);
  }
  // Read on to the end of the entry, where the CRC is checked; one more byte
  // means the entry is longer than it says.
  char extra = 0;
  const zip_int64_t n = zip_fread(file.get(), &extra, 1);
  if (n < 0) return failure(zip_error_text(zip_file_get_error(file.get())));
  if (n > 0) return failure("data exceeds the declared size of " + std::to_string(declared) + " bytes");
  return bytes;
}

}  // namespace velmar::library_catalog
