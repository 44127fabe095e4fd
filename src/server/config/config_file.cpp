// config.toml, read through the program's one TOML record procedure.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/toml_record.hpp"
#include "velmar/server/command_config.hpp"

namespace velmar::server {
namespace {

using library_catalog::TomlFieldKind;
using library_catalog::TomlFieldSchema;
using library_catalog::TomlPresence;

// The values are positions in both `config_fields` and the record read with it, so the two orders
// must agree: kNoStdlib is 2, and "no_stdlib" is the third row. A new field goes into the same
// place in both.
enum ConfigField : std::size_t {
  kLibraryPaths,
  kStdlibPath,
  kNoStdlib,
  kStandardLibraryVersion,
  kStandardLibraryRepo,
  kStandardLibraryContentPath,
  kDisabledLibraries,
  kProjectLibraries,
};

// Every key is optional, so a file may set any subset of them. The kind in a row must match the
// type that read_config_file asks for in that position.
constexpr std::array<TomlFieldSchema, 8> config_fields = {{
    {"library_paths", TomlFieldKind::TextList, TomlPresence::Optional},
    {"stdlib_path", TomlFieldKind::Text, TomlPresence::Optional},
    {"no_stdlib", TomlFieldKind::Boolean, TomlPresence::Optional},
    {"standard_library_version", TomlFieldKind::Text, TomlPresence::Optional},
    {"standard_library_repo", TomlFieldKind::Text, TomlPresence::Optional},
    {"standard_library_content_path", TomlFieldKind::Text, TomlPresence::Optional},
    {"disabled_libraries", TomlFieldKind::TextList, TomlPresence::Optional},
    {"project_libraries", TomlFieldKind::TextMap, TomlPresence::Optional},
}};
constexpr library_catalog::TomlRecordSchema config_schema{"ConfigFile", config_fields};

// `get_if` gives null when the field holds another alternative, so an absent key becomes nullopt.
// Asking for the wrong T would also look like an absent key, not an error.
template <typename T>
std::optional<T> config_value(const library_catalog::TomlRecord& record, std::size_t field) {
  if (const T* value = std::get_if<T>(&record.fields[field])) return *value;
  return std::nullopt;
}

// The whole file, or the system's reason it cannot be read.
common::Result<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return common::failure(std::system_category().message(errno));
  std::string bytes;
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      // A signal arrived before any data did; nothing is lost, so the read is repeated.
      if (errno == EINTR) continue;
      // Saved first because `close` may overwrite errno.
      const int error = errno;
      ::close(fd);
      return common::failure(std::system_category().message(error));
    }
    // Only a read of zero bytes means the end. Shorter reads than the buffer are normal and are
    // just appended, so no file size is needed up front.
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

// Fails in three distinct ways, each naming the path: unreadable, not UTF-8, or not matching the
// schema. The encoding is checked before parsing, so the parser sees only valid UTF-8.
common::Result<ConfigFile, std::string> read_config_file(const std::filesystem::path& path) {
  const std::string shown = path.string();
  auto bytes = read_whole_file(path);
  if (!bytes) return "Failed to read " + shown + ": " + bytes.error();
  if (const auto invalid = common::find_utf8_error(*bytes)) {
    return "Failed to read " + shown + ": stream did not contain valid UTF-8 (" +
           common::describe_utf8_error(*invalid) + ")";
  }
  auto record = library_catalog::read_toml_record(*bytes, config_schema);
  if (!record) return "Failed to parse " + shown + ": " + record.error().display();

  ConfigFile file;
  file.library_paths = config_value<std::vector<std::string>>(*record, kLibraryPaths);
  file.stdlib_path = config_value<std::string>(*record, kStdlibPath);
  file.no_stdlib = config_value<bool>(*record, kNoStdlib);
  file.standard_library_version = config_value<std::string>(*record, kStandardLibraryVersion);
  file.standard_library_repo = config_value<std::string>(*record, kStandardLibraryRepo);
  file.standard_library_content_path = config_value<std::string>(*record, kStandardLibraryContentPath);
  file.disabled_libraries = config_value<std::vector<std::string>>(*record, kDisabledLibraries);
  file.project_libraries = config_value<library_catalog::TomlTextMap>(*record, kProjectLibraries);
  return file;
}

}  // namespace velmar::server
