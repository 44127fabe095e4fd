#pragma once

// The one procedure by which the catalog's TOML files become records.
//
// A record is a list of fields, each with its key, kind (text, boolean, list
// of texts, list of records, table of texts) and presence (required, optional, defaulted).
// A table's keys are taken in ascending byte order, whatever order the file
// writes them in; keys a record does not know are skipped with their values
// at any depth; the first error ends the read. After a table, the first
// missing required field (in field order) is an error spanned on the table.
// An element of a list of records may be a table, or an array read by
// position; a date-time element reads as a table without keys.
//
// The TOML reader refuses integers beyond 64 bits and floats beyond the
// double range anywhere in the document, skipped values included.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmar/library_catalog/result.hpp"

namespace velmar::library_catalog {

enum class TomlFieldKind : std::uint8_t { Text, Boolean, TextList, RecordList, TextMap };
enum class TomlPresence : std::uint8_t { Required, Optional, Defaulted };

struct TomlRecordSchema;

struct TomlFieldSchema {
  std::string_view key;
  TomlFieldKind kind = TomlFieldKind::Text;
  TomlPresence presence = TomlPresence::Required;
  const TomlRecordSchema* record = nullptr;  // the element record of a RecordList
};

struct TomlRecordSchema {
  std::string_view type_name;  // errors say "struct <type_name>"
  std::span<const TomlFieldSchema> fields;
};

struct TomlRecord;
// Absent (an optional field not given), or the value of the field's kind.
// A table of texts is ordered by key bytes.
using TomlTextMap = std::map<std::string, std::string>;
using TomlFieldValue = std::variant<std::monostate, std::string, bool, std::vector<std::string>,
                                    std::vector<TomlRecord>, TomlTextMap>;

// One value per schema field, in field order. A defaulted field not given
// holds its default (the empty text, false, an empty list or table).
struct TomlRecord {
  std::vector<TomlFieldValue> fields;

  const std::string* text(std::size_t field) const { return std::get_if<std::string>(&fields[field]); }
  const bool* boolean(std::size_t field) const { return std::get_if<bool>(&fields[field]); }
  const std::vector<std::string>* texts(std::size_t field) const {
    return std::get_if<std::vector<std::string>>(&fields[field]);
  }
  const std::vector<TomlRecord>* records(std::size_t field) const {
    return std::get_if<std::vector<TomlRecord>>(&fields[field]);
  }
  const TomlTextMap* text_map(std::size_t field) const { return std::get_if<TomlTextMap>(&fields[field]); }
};

// A 1-based line and column in the document.
struct TomlPosition {
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  friend bool operator==(const TomlPosition&, const TomlPosition&) = default;
};

struct TomlSpan {
  TomlPosition begin;
  TomlPosition end;

  friend bool operator==(const TomlSpan&, const TomlSpan&) = default;
};

struct TomlReadError {
  std::string message;
  std::optional<TomlSpan> span;
  std::vector<std::string> key_path;  // outermost first; array elements add nothing
  std::shared_ptr<const std::string> document;

  // "<message>[ for key `a.b`][ at line L, column C: <that line>]".
  std::string display() const;
};

Result<TomlRecord, TomlReadError> read_toml_record(std::string_view document, const TomlRecordSchema& schema);

}  // namespace velmar::library_catalog
