// The only translation unit of this module that includes toml++.
#include "velmar/library_catalog/toml_record.hpp"

// toml++ asserts on some malformed documents (such as "[[[") that it then
// reports as parse errors when assertions are off; outside input must never
// abort the process, so its assertions are off in every build.
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>

#include <charconv>
#include <sstream>

namespace velmar::library_catalog {
namespace {

// Failure as it travels up the recursion. The innermost reader sets message and span, and the
// callers put their keys in front of key_path. In a TomlStep, nullopt means success.
struct TomlFailure {
  std::string message;
  std::optional<TomlSpan> span;
  std::vector<std::string> key_path;
};
using TomlStep = std::optional<TomlFailure>;

// Copies line and column out of the node, so the span stays usable after the parsed tree is gone.
TomlSpan span_of(const toml::node& node) {
  const toml::source_region& source = node.source();
  return TomlSpan{{source.begin.line, source.begin.column}, {source.end.line, source.end.column}};
}

// Text of a date or time value, through the stream operators toml++ supplies for them.
template <typename T>
std::string streamed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// The value as type errors name it.
std::string describe_toml_value(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "string \"" + node.as_string()->get() + "\"";
    case toml::node_type::integer:
      return "integer `" + std::to_string(node.as_integer()->get()) + "`";
    case toml::node_type::floating_point: {
      char digits[64];
      // Without a precision argument to_chars writes the shortest text that reads back as the same
      // number, which fits easily in 64 bytes. A value of 1.0 is therefore named as floating point
      // `1`.
      const auto written = std::to_chars(digits, digits + sizeof(digits), node.as_floating_point()->get());
      return "floating point `" + std::string(digits, written.ptr) + "`";
    }
    case toml::node_type::boolean:
      return std::string("boolean `") + (node.as_boolean()->get() ? "true" : "false") + "`";
    case toml::node_type::date:
      return "date `" + streamed(*node.as_date()) + "`";
    case toml::node_type::time:
      return "time `" + streamed(*node.as_time()) + "`";
    case toml::node_type::date_time:
      return "date-time `" + streamed(*node.as_date_time()) + "`";
    case toml::node_type::table:
      return "table";
    case toml::node_type::array:
      return "array";
    case toml::node_type::none:
      break;
  }
  return "value";
}

// The key path starts empty because this function sees only the node; the readers that know the
// key add it.
TomlFailure type_failure(const toml::node& node, std::string_view expected) {
  return TomlFailure{"invalid type: " + describe_toml_value(node) + ", expected " + std::string(expected),
                     span_of(node), {}};
}

// The empty value of each kind, for fields marked Defaulted. It differs from std::monostate, which
// marks an Optional field as not given.
TomlFieldValue default_value(TomlFieldKind kind) {
  switch (kind) {
    case TomlFieldKind::Text:
      return std::string();
    case TomlFieldKind::Boolean:
      return false;
    case TomlFieldKind::TextList:
      return std::vector<std::string>();
    case TomlFieldKind::RecordList:
      return std::vector<TomlRecord>();
    case TomlFieldKind::TextMap:
      return TomlTextMap();
  }
  return std::monostate();
}

// Such elements get their own treatment in lists of records; see read_value.
bool is_date_or_time(const toml::node& node) {
  return node.is_date() || node.is_time() || node.is_date_time();
}

// Declared ahead because the readers are mutually recursive: a record reads its values, and a
// value of kind RecordList reads records again.
TomlStep read_record_from_table(const toml::table* table, const toml::node& spanned, const TomlRecordSchema& schema,
                                TomlRecord& out);
TomlStep read_value(const toml::node& node, const TomlFieldSchema& field, TomlFieldValue& out);

// Fields not given: the first missing required one fails, the others take
// their absent or default values.
TomlStep settle_missing(const std::vector<bool>& seen, const toml::node& spanned, const TomlRecordSchema& schema,
                        TomlRecord& out) {
  // The walk follows schema order, so with several required fields missing, the one listed first
  // in the schema is reported. seen must have one entry per schema field.
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    if (seen[i]) continue;
    const TomlFieldSchema& field = schema.fields[i];
    switch (field.presence) {
      case TomlPresence::Required:
        return TomlFailure{"missing field `" + std::string(field.key) + "`", span_of(spanned), {}};
      case TomlPresence::Optional:
        out.fields[i] = std::monostate();
        break;
      case TomlPresence::Defaulted:
        out.fields[i] = default_value(field.kind);
        break;
    }
  }
  return std::nullopt;
}

// One element of a list of records, written as an array of the fields'
// values in order.
TomlStep read_record_from_array(const toml::array& values, const TomlRecordSchema& schema, TomlRecord& out) {
  // Gives out.fields one slot per schema field, so that both share the same index even for fields
  // not given.
  out.fields.assign(schema.fields.size(), std::monostate());
  std::vector<bool> seen(schema.fields.size(), false);
  // Stops at the shorter of the two, so surplus values are ignored.
  for (std::size_t i = 0; i < schema.fields.size() && i < values.size(); ++i) {
    const toml::node& node = *values.get(i);
    if (auto failure = read_value(node, schema.fields[i], out.fields[i])) {
      if (!failure->span) failure->span = span_of(node);
      failure->key_path.insert(failure->key_path.begin(), std::string(schema.fields[i].key));
      return failure;
    }
    seen[i] = true;
  }
  // Too few values are an error only if a required field lies past the end. With fields a, b, c
  // and one value, b and c are unset; if c is required, the message says invalid length 1,
  // expected a struct with 3 elements.
  for (std::size_t i = values.size(); i < schema.fields.size(); ++i) {
    if (schema.fields[i].presence == TomlPresence::Required) {
      return TomlFailure{"invalid length " + std::to_string(values.size()) + ", expected struct " +
                             std::string(schema.type_name) + " with " + std::to_string(schema.fields.size()) +
                             " elements",
                         span_of(values), {}};
    }
  }
  // Required fields past the end have already failed above, so this only fills in the optional and
  // defaulted ones.
  return settle_missing(seen, values, schema, out);
}

// Reads one value strictly by the field's kind, without converting: the integer 1 is not accepted
// as text or as a boolean. out is assigned only after the whole value has been read, so a list
// that fails halfway leaves it unchanged.
TomlStep read_value(const toml::node& node, const TomlFieldSchema& field, TomlFieldValue& out) {
  switch (field.kind) {
    case TomlFieldKind::Text:
      if (!node.is_string()) return type_failure(node, "a string");
      out = node.as_string()->get();
      return std::nullopt;
    case TomlFieldKind::Boolean:
      if (!node.is_boolean()) return type_failure(node, "a boolean");
      out = node.as_boolean()->get();
      return std::nullopt;
    case TomlFieldKind::TextList: {
      const toml::array* array = node.as_array();
      if (array == nullptr) return type_failure(node, "a sequence");
      std::vector<std::string> texts;
      for (const toml::node& element : *array) {
        // The span points at the offending element, while the key path will name just the list,
        // since elements have no key.
        if (!element.is_string()) return type_failure(element, "a string");
        texts.push_back(element.as_string()->get());
      }
      out = std::move(texts);
      return std::nullopt;
    }
    case TomlFieldKind::RecordList: {
      const toml::array* array = node.as_array();
      if (array == nullptr) return type_failure(node, "a sequence");
      std::vector<TomlRecord> records;
      for (const toml::node& element : *array) {
        TomlRecord record;
        TomlStep step;
        if (element.is_table()) {
          step = read_record_from_table(element.as_table(), element, *field.record, record);
        } else if (element.is_array()) {
          step = read_record_from_array(*element.as_array(), *field.record, record);
        } else if (is_date_or_time(element)) {
          // A date or time is read as a table without keys. It fails with a missing field if the
          // record has a required one, and otherwise yields a record of absent and default values.
          step = read_record_from_table(nullptr, element, *field.record, record);
        } else {
          step = type_failure(element, "struct " + std::string(field.record->type_name));
        }
        // The first bad element ends the read, and the records collected so far are discarded.
        if (step) return step;
        records.push_back(std::move(record));
      }
      out = std::move(records);
      return std::nullopt;
    }
    case TomlFieldKind::TextMap: {
      const toml::table* table = node.as_table();
      if (table == nullptr) return type_failure(node, "a map");
      TomlTextMap texts;
      for (const auto& [key, value] : *table) {
        if (!value.is_string()) {
          TomlFailure failure = type_failure(value, "a string");
          // The caller adds only the field's own key, so the key inside the map has to be added
          // here.
          failure.key_path.emplace_back(key.str());
          return failure;
        }
        texts.insert_or_assign(std::string(key.str()), value.as_string()->get());
      }
      out = std::move(texts);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Maps a table (none: a table without keys) onto a record; keys in
// ascending byte order, the order the reader keeps them in.
TomlStep read_record_from_table(const toml::table* table, const toml::node& spanned, const TomlRecordSchema& schema,
                                TomlRecord& out) {
  out.fields.assign(schema.fields.size(), std::monostate());
  std::vector<bool> seen(schema.fields.size(), false);
  if (table != nullptr) {
    for (const auto& [key, node] : *table) {
      const std::string_view name = key.str();
      std::size_t index = 0;
      while (index < schema.fields.size() && schema.fields[index].key != name) ++index;
      // Keys the schema does not know are skipped, so documents may carry additional entries.
      if (index == schema.fields.size()) continue;
      if (seen[index]) return TomlFailure{"duplicate field `" + std::string(name) + "`", span_of(node), {}};
      if (auto failure = read_value(node, schema.fields[index], out.fields[index])) {
        // A more precise span set deeper down is kept; this node's span is only the fallback.
        if (!failure->span) failure->span = span_of(node);
        // Inserting at the front makes the path read from the outside in. If `name` inside a list
        // of records `dep` holds 3, the inner call adds "name", the outer call then puts "dep"
        // before it, and display prints `dep.name`.
        failure->key_path.insert(failure->key_path.begin(), std::string(name));
        return failure;
      }
      seen[index] = true;
    }
  }
  // The missing field is located at spanned, because table may be null here.
  return settle_missing(seen, spanned, schema, out);
}

std::string line_of(const std::string& document, std::uint32_t line) {
  std::size_t start = 0;
  for (std::uint32_t current = 1; current < line; ++current) {
    const std::size_t next = document.find('\n', start);
    if (next == std::string::npos) return {};
    start = next + 1;
  }
  std::size_t end = document.find('\n', start);
  if (end == std::string::npos) end = document.size();
  if (end > start && document[end - 1] == '\r') --end;
  return document.substr(start, end - start);
}

}  // namespace

// Builds one message out of the parts that are present: the text, the dotted key path, the
// position, and the source line quoted after a colon.
std::string TomlReadError::display() const {
  std::string out = message;
  if (!key_path.empty()) {
    out += " for key `";
    for (std::size_t i = 0; i < key_path.size(); ++i) {
      if (i > 0) out += '.';
      out += key_path[i];
    }
    out += '`';
  }
  if (span && span->begin.line > 0) {
    out += " at line " + std::to_string(span->begin.line) + ", column " + std::to_string(span->begin.column);
    if (document) {
      const std::string line = line_of(*document, span->begin.line);
      if (!line.empty()) out += ": " + line;
    }
  }
  return out;
}

Result<TomlRecord, TomlReadError> read_toml_record(std::string_view document, const TomlRecordSchema& schema) {
  // The error shares ownership of this copy, so display can still quote the line after the
  // caller's buffer is gone.
  auto text = std::make_shared<const std::string>(document);
  toml::table root;
  try {
    // toml++ reports syntax errors by throwing here; the handler turns them into a returned error
    // with an empty key path.
    root = toml::parse(*text);
  } catch (const toml::parse_error& error) {
    const toml::source_region& source = error.source();
    return TomlReadError{std::string(error.description()),
                         TomlSpan{{source.begin.line, source.begin.column}, {source.end.line, source.end.column}},
                         {},
                         text};
  }
  TomlRecord record;
  // The root goes in twice: as the table to read and as the node whose position is given for a
  // missing top-level field.
  if (auto failure = read_record_from_table(&root, root, schema, record)) {
    return TomlReadError{std::move(failure->message), failure->span, std::move(failure->key_path), text};
  }
  return record;
}

}  // namespace velmar::library_catalog
