/*
 * Reads a project manifest from JSON into a Project and checks that its name and version can serve
 * as path components. read_project_document takes whole file contents and hands a reader to
 * parse_project_manifest_json, which fills the Project field by field; the first error ends the
 * read. Reading does not apply the path rules: validate_project_path_fields is a separate call,
 * and it decodes each value to code points before testing them.
 */
#include "velmar/library_catalog/project.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "velmar/common/utf8.hpp"

namespace velmar::library_catalog {
namespace {

// Order matters: the switch in parse_project_manifest_json selects the member by position in this
// list, so 0 is "name" and 8, its default case, is "usage". Reordering or inserting a key means
// renumbering the cases.
constexpr std::array<std::string_view, 9> project_keys = {
    "name", "version", "description", "license", "publisher", "maintainer", "website", "topic", "usage"};
constexpr std::array<std::string_view, 2> usage_keys = {"resource", "versionConstraint"};

JsonStatus read_project_usage(JsonReader& reader, ProjectUsage& usage) {
  const JsonRecordShape shape{"ProjectUsage", usage_keys, 1};
  return read_json_record(reader, shape, [&](std::size_t field) -> JsonStatus {
    if (field == 0) return read_json_string(reader, usage.resource);
    return read_json_optional_string(reader, usage.version_constraint);
  });
}

// One code point of a UTF-8 text at `pos` and its length; an ill-formed byte
// stands for itself (its value, length 1).
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 1;
  std::uint32_t cp = lead;
  if (lead >= 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else {
    // Covers ASCII and also a continuation byte found where a character should start.
    return {cp, 1};
  }
  // A sequence cut off by the end of the text yields only its lead byte, so the caller advances by
  // one and decodes the rest separately: E2 82 at the end gives 0xE2, then 0x82.
  if (pos + length > text.size()) return {lead, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return {lead, 1};
    // Each continuation byte adds six low bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (next & 0x3F);
  }
  return {cp, length};
}

std::vector<std::uint32_t> code_points(std::string_view text) {
  std::vector<std::uint32_t> out;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto [cp, length] = decode_at(text, pos);
    out.push_back(cp);
    pos += length;
  }
  return out;
}

bool is_reserved_device_name(std::string_view stem) {
  std::string upper(stem);
  // Only ASCII letters are folded, independent of locale, so "con" and "Con" both match "CON".
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT"))) {
    // COM1 to COM9 and LPT1 to LPT9 are reserved; "COM0" fails the digit range and "COM10" the
    // length test.
    return upper[3] >= '1' && upper[3] <= '9';
  }
  return false;
}

}  // namespace

JsonResult<Project> parse_project_manifest_json(JsonReader& reader) {
  Project project;
  const JsonRecordShape shape{"Project", project_keys, 2};
  auto read = read_json_record(reader, shape, [&](std::size_t field) -> JsonStatus {
    switch (field) {
      case 0:
        return read_json_string(reader, project.name);
      case 1:
        return read_json_string(reader, project.version);
      case 2:
        return read_json_optional_string(reader, project.description);
      case 3:
        return read_json_optional_string(reader, project.license);
      case 4:
        return read_json_optional_string(reader, project.publisher);
      case 5:
        return read_json_string_list(reader, project.maintainer);
      case 6:
        return read_json_optional_string(reader, project.website);
      case 7:
        return read_json_string_list(reader, project.topic);
      default:
        // The callback below only appends, so the list is emptied first.
        project.usage.clear();
        return read_json_list(reader, [&]() -> JsonStatus {
          ProjectUsage usage;
          auto entry = read_project_usage(reader, usage);
          if (!entry) return entry;
          project.usage.push_back(std::move(usage));
          return {};
        });
    }
  });
  if (!read) return std::move(read).error();
  return project;
}

JsonResult<Project> read_project_document(std::string_view bytes) {
  // Editors on some systems save JSON with a UTF-8 byte-order mark; the
  // manifest is read as the text after it.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  JsonReader reader(bytes);
  auto project = parse_project_manifest_json(reader);
  if (!project) return project;
  // A complete project can still be rejected here, so the reader is finished before the result is
  // returned.
  auto end = reader.finish();
  if (!end) return std::move(end).error();
  return project;
}

bool is_portable_path_component(std::string_view value) {
  const std::vector<std::uint32_t> cps = code_points(value);
  // 1. Blank once Unicode white space is trimmed from both ends.
  const bool blank = std::all_of(cps.begin(), cps.end(), [](std::uint32_t cp) { return common::is_white_space_code_point(cp); });
  // An empty value also ends here, since all_of is true for no elements; cps.back() below relies
  // on that.
  if (blank) return false;
  // 2. A final space or full stop ("." and ".." included).
  if (cps.back() == ' ' || cps.back() == '.') return false;
  // 3. Control characters and the characters file systems reserve.
  for (const std::uint32_t cp : cps) {
    // A stray byte from 0x80 to 0x9F decodes to its own value, so it is refused here as well.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
    switch (cp) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        return false;
      default:
        break;
    }
  }
  // 4. Device names, with or without an extension.
  const std::size_t dot = value.find('.');
  // The stem ends at the first dot, so "nul.tar.gz" is tested as "nul" and refused; without a dot,
  // substr takes the whole value.
  return !is_reserved_device_name(value.substr(0, dot));
}

Result<void, KparError> validate_project_path_fields(const Project& project) {
  // The pairs hold pointers, so neither string is copied. Name comes first, so it is the field
  // reported when both are bad.
  for (const auto& [key, value] : {std::pair<std::string_view, const std::string*>{"name", &project.name},
                                   std::pair<std::string_view, const std::string*>{"version", &project.version}}) {
    if (!is_portable_path_component(*value)) {
      return KparError::invalid("project metadata field '" + std::string(key) +
                                "' must be a non-empty portable path component");
    }
  }
  return {};
}

}  // namespace velmar::library_catalog
