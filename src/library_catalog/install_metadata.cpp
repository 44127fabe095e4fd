/*
 * Turns the metadata of two install kinds into TOML text and back, and loads it from disk. A
 * schema table gives each field a position, and the parsers pick values out of the record by that
 * number, so the tables and the numeric indexes have to change together. Loading runs from the
 * file's bytes through a UTF-8 check to the parser, while writing builds the text line by line
 * from the struct. The six fields that both kinds share go through common templates.
 */
#include "velmar/library_catalog/install_metadata.hpp"

#include <array>
#include <cstdio>

#include "file_ops.hpp"
#include "velmar/common/utf8.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;

// The order is a contract: the parsers read these fields by position. Positions 0 to 6 are
// dereferenced without a null check, so they must stay Required or Defaulted; the Optional ones at
// 7 and 8 are tested first. Insert a field in the middle and every later index shifts.
constexpr std::array<TomlFieldSchema, 9> stdlib_metadata_fields = {{
    {"installed_version", TomlFieldKind::Text, TomlPresence::Required},
    {"install_path", TomlFieldKind::Text, TomlPresence::Required},
    {"installed_at", TomlFieldKind::Text, TomlPresence::Required},
    {"repo", TomlFieldKind::Text, TomlPresence::Required},
    {"content_path", TomlFieldKind::Text, TomlPresence::Required},
    {"format", TomlFieldKind::Text, TomlPresence::Defaulted},
    {"library_roots", TomlFieldKind::TextList, TomlPresence::Defaulted},
    {"project_name", TomlFieldKind::Text, TomlPresence::Optional},
    {"file_digests", TomlFieldKind::TextMap, TomlPresence::Optional},
}};
// The same fields without `library_roots` and `file_digests`.
constexpr std::array<TomlFieldSchema, 7> kpar_metadata_fields = {
    stdlib_metadata_fields[0], stdlib_metadata_fields[1], stdlib_metadata_fields[2], stdlib_metadata_fields[3],
    stdlib_metadata_fields[4], stdlib_metadata_fields[5], stdlib_metadata_fields[7]};
constexpr TomlRecordSchema stdlib_metadata_schema{"StandardLibraryMetadata", stdlib_metadata_fields};
constexpr TomlRecordSchema kpar_metadata_schema{"KparLibraryMetadata", kpar_metadata_fields};

// A linear search that answers an unknown key with N, one past the last position, so callers must
// compare with the table's size before indexing.
template <std::size_t N>
std::size_t field_position(const std::array<TomlFieldSchema, N>& fields, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].key == key) return i;
  }
  return N;
}

// Keeps an absent field apart from an empty one: a null pointer becomes nullopt, while an empty
// text stays a value.
std::optional<std::string> optional_text(const TomlRecord& record, std::size_t field) {
  const std::string* text = record.text(field);
  return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

// A TOML basic string.
std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          // Six characters of escape and the terminating zero need seven of the eight bytes.
          char escape[8];
          std::snprintf(escape, sizeof(escape), "\\u%04X", byte);
          out += escape;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

// The key is written bare, without quotes or escapes, so it must be a valid TOML bare key; the
// value is escaped.
void append_line(std::string& out, std::string_view key, const std::string& value) {
  out.append(key).append(" = ").append(toml_string(value)).push_back('\n');
}

// The six fields both install kinds share, first in both files.
template <typename Metadata>
void read_shared_fields(const TomlRecord& record, Metadata& metadata) {
  // These positions hold for both schemas because the shorter table copies the first six entries
  // unchanged.
  metadata.installed_version = *record.text(0);
  metadata.install_path = *record.text(1);
  metadata.installed_at = *record.text(2);
  metadata.repo = *record.text(3);
  metadata.content_path = *record.text(4);
  metadata.format = *record.text(5);
}

// Emits plain top-level lines, so its text has to come before any table header in the output.
template <typename Metadata>
std::string shared_fields_text(const Metadata& metadata) {
  std::string out;
  append_line(out, "installed_version", metadata.installed_version);
  append_line(out, "install_path", metadata.install_path);
  append_line(out, "installed_at", metadata.installed_at);
  append_line(out, "repo", metadata.repo);
  append_line(out, "content_path", metadata.content_path);
  append_line(out, "format", metadata.format);
  return out;
}

// Has three outcomes: an empty optional when there is no regular file at the path, an error text
// when reading, decoding or parsing fails, and otherwise the metadata. Callers can thus tell "not
// installed" from "damaged".
template <typename Metadata, typename Parse>
Result<std::optional<Metadata>, std::string> load_metadata(const fs::path& path, Parse parse) {
  std::error_code error;
  // The error code is not looked at: a path whose status cannot be read also counts as having no
  // metadata.
  if (!fs::is_regular_file(path, error)) return std::optional<Metadata>();
  const std::string shown = common::lossy_utf8(path.native());
  auto text = file_ops::read_file(path);
  if (!text) return "Failed to read " + shown + ": " + text.error().message();
  if (const auto bad = common::find_utf8_error(*text)) {
    return "Failed to read " + shown + ": stream did not contain valid UTF-8";
  }
  auto metadata = parse(*text);
  if (!metadata) return "Failed to parse " + shown + ": " + metadata.error().display();
  return std::optional<Metadata>(std::move(*metadata));
}

}  // namespace

// The two lookups are not interchangeable: `project_name` is 7 here but 6 in the shorter table,
// and an unknown key gives 9 here and 7 there.
std::size_t stdlib_metadata_field_for_key(std::string_view key) { return field_position(stdlib_metadata_fields, key); }
std::size_t kpar_metadata_field_for_key(std::string_view key) { return field_position(kpar_metadata_fields, key); }

Result<StandardLibraryMetadata, TomlReadError> parse_stdlib_metadata(std::string_view text) {
  auto record = read_toml_record(text, stdlib_metadata_schema);
  if (!record) return std::move(record).error();
  StandardLibraryMetadata metadata;
  read_shared_fields(*record, metadata);
  metadata.library_roots = *record->texts(6);
  metadata.project_name = optional_text(*record, 7);
  // An absent table leaves `file_digests` unset, which differs from a present but empty one; the
  // writer keeps that difference by emitting the header for an empty map too.
  if (const TomlTextMap* digests = record->text_map(8)) metadata.file_digests = *digests;
  return metadata;
}

Result<KparLibraryMetadata, TomlReadError> parse_kpar_library_metadata(std::string_view text) {
  auto record = read_toml_record(text, kpar_metadata_schema);
  if (!record) return std::move(record).error();
  KparLibraryMetadata metadata;
  read_shared_fields(*record, metadata);
  metadata.project_name = optional_text(*record, 6);
  return metadata;
}

Result<std::optional<StandardLibraryMetadata>, std::string> load_stdlib_metadata(const fs::path& path) {
  return load_metadata<StandardLibraryMetadata>(path, parse_stdlib_metadata);
}

Result<std::optional<KparLibraryMetadata>, std::string> load_kpar_library_metadata(const fs::path& path) {
  return load_metadata<KparLibraryMetadata>(path, parse_kpar_library_metadata);
}

std::string write_stdlib_metadata(const StandardLibraryMetadata& metadata) {
  std::string out = shared_fields_text(metadata);
  out += "library_roots = [";
  for (std::size_t i = 0; i < metadata.library_roots.size(); ++i) {
    if (i > 0) out += ", ";
    out += toml_string(metadata.library_roots[i]);
  }
  out += "]\n";
  if (metadata.project_name) append_line(out, "project_name", *metadata.project_name);
  // This table must stay last, since in TOML a key after a table header belongs to that table. The
  // paths are quoted because a bare key cannot hold "/", and an unquoted "." would split the key
  // into nested tables.
  if (metadata.file_digests) {
    out += "\n[file_digests]\n";
    for (const auto& [path, digest] : *metadata.file_digests) {
      out.append(toml_string(path)).append(" = ").append(toml_string(digest)).push_back('\n');
    }
  }
  return out;
}

std::string write_kpar_library_metadata(const KparLibraryMetadata& metadata) {
  std::string out = shared_fields_text(metadata);
  if (metadata.project_name) append_line(out, "project_name", *metadata.project_name);
  return out;
}

}  // namespace velmar::library_catalog
