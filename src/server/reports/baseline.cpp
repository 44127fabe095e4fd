// The check baseline: the findings of an earlier JSON report, hidden from
// the current one.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/json_reader.hpp"
#include "velmar/server/check_report.hpp"

namespace velmar::server {
namespace {

using library_catalog::JsonKind;
using library_catalog::JsonReader;
using library_catalog::JsonResult;
using library_catalog::JsonStatus;

// A non-negative integer that fits 64 bits, or none (any other number).
JsonResult<std::optional<std::uint64_t>> read_baseline_count(JsonReader& reader) {
  // The number is consumed before it is judged, so an answer of none still leaves the reader past
  // the value and the caller can go on with the next member.
  auto number = reader.read_number();
  if (!number) return std::move(number).error();
  std::uint64_t value = 0;
  const std::string_view text = number->text;
  // The sign is tested on the text, so "-0" gives none here although its value is zero.
  if (!number->integer || text.front() == '-') return std::optional<std::uint64_t>();
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An integer above 64 bits is turned away rather than wrapped: 18446744073709551615 is kept,
  // 18446744073709551616 gives none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(value);
}

// Reads any value; a non-negative integer is kept, anything else answers none.
JsonResult<std::optional<std::uint64_t>> read_optional_count(JsonReader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::move(kind).error();
  if (*kind == JsonKind::Number) return read_baseline_count(reader);
  if (auto skipped = reader.skip_value(); !skipped) return std::move(skipped).error();
  return std::optional<std::uint64_t>();
}

// Reads any value; a text is kept.
JsonResult<std::optional<std::string>> read_optional_text(JsonReader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::move(kind).error();
  if (*kind == JsonKind::String) {
    auto text = reader.read_string();
    if (!text) return std::move(text).error();
    return std::optional<std::string>(std::move(*text));
  }
  if (auto skipped = reader.skip_value(); !skipped) return std::move(skipped).error();
  return std::optional<std::string>();
}

// Calls `member(key)` for every member of an object; any other value is
// read and `false` answered.
JsonResult<bool> read_members(JsonReader& reader, library_catalog::FunctionRef<JsonStatus(const std::string&)> member) {
  // `member` must consume exactly the value that belongs to its key, by reading or skipping it,
  // because the next step of the loop expects the reader to stand behind it. An error from the
  // reader or from `member` ends the walk at once. Members come in document order, so a repeated
  // key calls `member` again and the callers here let the later value win.
  auto kind = reader.peek();
  if (!kind) return std::move(kind).error();
  if (*kind != JsonKind::Object) {
    if (auto skipped = reader.skip_value(); !skipped) return std::move(skipped).error();
    return false;
  }
  if (auto begun = reader.begin_object(); !begun) return std::move(begun).error();
  // One string is refilled for each member, so a callback that wants to keep the key has to copy
  // it.
  std::string key;
  while (true) {
    auto more = reader.next_key(key);
    if (!more) return std::move(more).error();
    if (!*more) return true;
    if (auto read = member(key); !read) return std::move(read).error();
  }
}

// Calls `element()` for every element of an array; any other value is read
// and `false` answered.
JsonResult<bool> read_elements(JsonReader& reader, library_catalog::FunctionRef<JsonStatus()> element) {
  // `element` has the same duty as the callback of `read_members`: it consumes one whole element
  // per call. An empty array answers true without a call, which lets callers tell `[]` from a
  // value that is no array.
  auto kind = reader.peek();
  if (!kind) return std::move(kind).error();
  if (*kind != JsonKind::Array) {
    if (auto skipped = reader.skip_value(); !skipped) return std::move(skipped).error();
    return false;
  }
  if (auto begun = reader.begin_array(); !begun) return std::move(begun).error();
  while (true) {
    auto more = reader.next_element();
    if (!more) return std::move(more).error();
    if (!*more) return true;
    if (auto read = element(); !read) return std::move(read).error();
  }
}

using Position = std::optional<std::array<std::uint64_t, 2>>;

JsonResult<Position> read_position(JsonReader& reader) {
  // Optionals keep a missing number apart from 0, which is a valid line and character.
  std::optional<std::uint64_t> line;
  std::optional<std::uint64_t> character;
  auto object = read_members(reader, [&](const std::string& key) -> JsonStatus {
    if (key == "line" || key == "character") {
      auto value = read_optional_count(reader);
      if (!value) return std::move(value).error();
      (key == "line" ? line : character) = *value;
      return {};
    }
    return reader.skip_value();
  });
  if (!object) return std::move(object).error();
  // Half a position counts as none: `{"line": 3}` gives no position, while `{"line": 3,
  // "character": 0}` gives {3, 0}.
  if (!*object || !line || !character) return Position();
  return Position(std::array<std::uint64_t, 2>{*line, *character});
}

using Range = std::optional<std::array<std::uint64_t, 4>>;

// Flattens the two positions into start line, start character, end line, end character, the order
// in which `read_baseline_diagnostic` takes them apart. A start of 4:2 and an end of 4:9 become
// {4, 2, 4, 9}; if either position is none, the whole range is none.
JsonResult<Range> read_range(JsonReader& reader) {
  Position start;
  Position end;
  auto object = read_members(reader, [&](const std::string& key) -> JsonStatus {
    if (key == "start" || key == "end") {
      auto position = read_position(reader);
      if (!position) return std::move(position).error();
      (key == "start" ? start : end) = *position;
      return {};
    }
    return reader.skip_value();
  });
  if (!object) return std::move(object).error();
  if (!*object || !start || !end) return Range();
  return Range(std::array<std::uint64_t, 4>{(*start)[0], (*start)[1], (*end)[0], (*end)[1]});
}

// The code text: a text; an integer's decimal form; an object's "String"
// (or else "string") member when it is a text; otherwise empty.
JsonResult<std::string> read_code(JsonReader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::move(kind).error();
  if (*kind == JsonKind::String) return reader.read_string();
  if (*kind == JsonKind::Number) {
    auto number = reader.read_number();
    if (!number) return std::move(number).error();
    if (!number->integer) return std::string();
    // The digits are kept as text and never converted, so an integer code of any length survives
    // unchanged. Only "-0" is rewritten, to "0".
    return std::string(number->text == "-0" ? std::string_view("0") : number->text);
  }
  if (*kind == JsonKind::Object) {
    // Both spellings are collected before one is chosen, so the order of the members does not
    // matter. In `{"String": 5, "string": "x"}` the first is no text and stays empty, and the code
    // is "x".
    std::optional<std::string> upper;
    std::optional<std::string> lower;
    auto object = read_members(reader, [&](const std::string& key) -> JsonStatus {
      if (key == "String" || key == "string") {
        auto text = read_optional_text(reader);
        if (!text) return std::move(text).error();
        (key == "String" ? upper : lower) = std::move(*text);
        return {};
      }
      return reader.skip_value();
    });
    if (!object) return std::move(object).error();
    return upper ? *upper : lower.value_or(std::string());
  }
  if (auto skipped = reader.skip_value(); !skipped) return std::move(skipped).error();
  return std::string();
}

// A diagnostic's key without its URI, or none when it is malformed.
JsonResult<std::optional<BaselineKey>> read_baseline_diagnostic(JsonReader& reader) {
  Range range;
  std::string code;
  std::optional<std::uint64_t> severity;
  std::optional<std::string> message;
  bool has_range = false;
  auto object = read_members(reader, [&](const std::string& key) -> JsonStatus {
    if (key == "range") {
      auto read = read_range(reader);
      if (!read) return std::move(read).error();
      range = *read;
      has_range = true;
    } else if (key == "code") {
      auto read = read_code(reader);
      if (!read) return std::move(read).error();
      code = std::move(*read);
    } else if (key == "severity") {
      auto read = read_optional_count(reader);
      if (!read) return std::move(read).error();
      severity = *read;
    } else if (key == "message") {
      auto read = read_optional_text(reader);
      if (!read) return std::move(read).error();
      message = std::move(*read);
    } else {
      return reader.skip_value();
    }
    return {};
  });
  if (!object) return std::move(object).error();
  // Only the range and the message are required. A missing code stays empty and still takes part
  // in the comparison; an empty message is a text and is accepted.
  if (!*object || !has_range || !range || !message) return std::optional<BaselineKey>();
  BaselineKey key;
  key.start_line = (*range)[0];
  key.start_character = (*range)[1];
  key.end_line = (*range)[2];
  key.end_character = (*range)[3];
  // An absent or unusable severity counts as 1, the number `baseline_key` gives to the severity
  // whose underlying value is 0.
  key.severity = severity.value_or(1);
  key.code = std::move(code);
  key.message = std::move(*message);
  return std::optional<BaselineKey>(std::move(key));
}

// What the reading found: the keys, and the first sign that the document is
// not a check report at all.
struct BaselineRead {
  // Filled document by document. Keys may be present even when `not_a_report` is set, so a caller
  // that needs a proper report has to test that field first.
  std::vector<BaselineKey> keys;
  std::optional<std::string> not_a_report;
};

// The keys of element `index` (from 0) of "documents"; an element that is
// not an object with a text "uri" and a "diagnostics" array gives none.
JsonStatus read_baseline_document(JsonReader& reader, std::size_t index, BaselineRead& read) {
  // The URI may follow the diagnostics in the object, so the keys wait here without one and
  // receive it only after the whole object has been read.
  std::optional<std::string> uri;
  std::optional<std::vector<BaselineKey>> diagnostics;
  auto object = read_members(reader, [&](const std::string& key) -> JsonStatus {
    if (key == "uri") {
      auto text = read_optional_text(reader);
      if (!text) return std::move(text).error();
      uri = std::move(*text);
      return {};
    }
    if (key == "diagnostics") {
      std::vector<BaselineKey> found;
      auto list = read_elements(reader, [&]() -> JsonStatus {
        auto diagnostic = read_baseline_diagnostic(reader);
        if (!diagnostic) return std::move(diagnostic).error();
        // A malformed diagnostic is dropped silently and does not count as a flaw of the document.
        if (*diagnostic) found.push_back(std::move(**diagnostic));
        return {};
      });
      if (!list) return std::move(list).error();
      // An empty array becomes an empty list, not none, so a document without findings is
      // accepted. A list is replaced as a whole when the member is repeated.
      diagnostics = *list ? std::optional<std::vector<BaselineKey>>(std::move(found)) : std::nullopt;
      return {};
    }
    return reader.skip_value();
  });
  if (!object) return std::move(object).error();
  // Only the first flaw is recorded, with the document counted from 1: when the elements at index
  // 0 and 2 are both flawed, the message names document 1.
  const auto flaw = [&](std::string_view what) {
    if (!read.not_a_report) read.not_a_report = "document " + std::to_string(index + 1) + " " + std::string(what);
  };
  if (!*object) flaw("is not an object");
  else if (!uri) flaw("has no text \"uri\"");
  else if (!diagnostics) flaw("has no \"diagnostics\" array");
  // A flawed document still answers success. Reading goes on to the end of the text, so a later
  // syntax error is reported as such instead of being hidden behind the flaw.
  if (!*object || !uri || !diagnostics) return {};
  for (BaselineKey& key : *diagnostics) {
    key.uri = *uri;
    read.keys.push_back(std::move(key));
  }
  return {};
}

// Fails only when the text cannot be read as JSON. A readable text of the wrong shape succeeds
// with `not_a_report` set, which leaves the decision to the caller.
common::Result<BaselineRead, std::string> read_baseline(std::string_view text) {
  JsonReader reader(text);
  BaselineRead read;
  std::optional<bool> documents_array;  // whether the "documents" member is an array
  auto object = read_members(reader, [&](const std::string& key) -> JsonStatus {
    if (key != "documents") return reader.skip_value();
    // A repeated member keeps the later value.
    read = BaselineRead();
    std::size_t index = 0;
    // `index++` hands over the position before raising it, so the first element is read as 0.
    auto list = read_elements(reader, [&]() { return read_baseline_document(reader, index++, read); });
    if (!list) return std::move(list).error();
    documents_array = *list;
    if (!*list) read.keys.clear();
    return {};
  });
  if (!object) return object.error().to_string();
  // Nothing may be left over after the top-level value. This comes before the checks of the shape,
  // so a syntax error takes precedence over them.
  if (auto finished = reader.finish(); !finished) return finished.error().to_string();
  // Faults of the top level replace any flaw noted for a single document. `documents_array` is
  // none when the member never appeared and false when it held something other than an array,
  // hence the two messages.
  if (!*object) read.not_a_report = "the top-level value is not an object";
  else if (!documents_array) read.not_a_report = "it has no \"documents\" array";
  else if (!*documents_array) read.not_a_report = "its \"documents\" is not an array";
  return read;
}

// Closes the descriptor on every way out of `read_bounded_file`. A copy would close the same
// descriptor a second time, so the value must stay in one place.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads a whole file of at most `limit` bytes, or fails with the reason.
common::Result<std::string, std::string> read_bounded_file(const std::filesystem::path& path, std::size_t limit) {
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return common::failure(std::string(std::strerror(errno)));
  // The type is taken from the open descriptor rather than from the path, so it describes the very
  // file that is read below.
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) return common::failure(std::string(std::strerror(errno)));
  // Opening a directory for reading succeeds, so it has to be recognised here to give the usual
  // system message.
  if (S_ISDIR(status.st_mode)) return common::failure(std::string(std::strerror(EISDIR)));
  // A pipe (a shell's process substitution) is read up to the bound; a
  // device such as /dev/zero could go on for ever.
  const bool regular = S_ISREG(status.st_mode);
  if (!regular && !S_ISFIFO(status.st_mode)) return common::failure(std::string("not a regular file"));
  const std::string too_large = "the file is larger than " + std::to_string(limit >> 20) + " MiB";
  // A regular file that is already too large is refused before any byte is read. The loop keeps
  // its own bound because a file can grow meanwhile and a pipe has no size to ask for.
  if (regular && static_cast<std::uintmax_t>(status.st_size) > limit) return common::failure(too_large);
  // Straight into the string, one byte past the bound so that more is seen.
  std::string text;
  std::size_t length = 0;
  // The extra byte leaves room for the read that finds the end: a 10-byte file gets an 11-byte
  // buffer, the first read can fill 10, and the next one returns 0 without the buffer growing.
  const std::size_t capacity = regular ? static_cast<std::size_t>(status.st_size) + 1 : 4096;
  while (true) {
    // `length` counts the bytes read and `text.size()` the room there is. When they meet, the room
    // doubles, for a pipe 4096, 8192, 16384 and so on, but never beyond `limit + 1`. A full buffer
    // of that size proves that the input exceeds the limit, while exactly `limit` bytes still
    // pass.
    if (length == text.size()) {
      if (length > limit) return common::failure(too_large);
      text.resize(std::min(std::max(capacity, text.size() * 2), limit + 1));
    }
    const ssize_t got = ::read(file.fd, text.data() + length, text.size() - length);
    // A signal that interrupts the read before any data arrives is no failure; the same read is
    // tried again with `length` unchanged.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return common::failure(std::string(std::strerror(errno)));
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  if (length > limit) return common::failure(too_large);
  // Cuts off the unused room, which would otherwise remain as zero bytes behind the text.
  text.resize(length);
  return text;
}

}  // namespace

// Builds the current finding's side of the comparison. Its fields must follow what
// `read_baseline_diagnostic` and `read_baseline_document` produce; a change on one side alone
// would stop known findings from being matched.
BaselineKey baseline_key(std::string_view uri, const ClientDiagnostic& diagnostic) {
  // Texts as the JSON report writes them, so that a report read back matches itself.
  const auto written = [](std::string_view text) {
    return common::is_valid_utf8(text) ? std::string(text) : common::lossy_utf8(text);
  };
  BaselineKey key;
  key.uri = written(uri);
  key.start_line = diagnostic.range.start_line;
  key.start_character = diagnostic.range.start_character;
  key.end_line = diagnostic.range.end_line;
  key.end_character = diagnostic.range.end_character;
  // The report's severities start at 1 and the diagnostic's underlying values at 0, so 0 is
  // compared as 1 and 1 as 2.
  key.severity = std::uint64_t{diagnostic.severity} + 1;
  key.code = written(diagnostic.code);
  key.message = written(diagnostic.message);
  return key;
}

// Takes the keys without looking at `not_a_report`: a top-level `[]` gives an empty set here,
// where `apply_check_baseline` fails.
common::Result<BaselineSet, std::string> read_baseline_keys(std::string_view text) {
  auto read = read_baseline(text);
  if (!read) return std::move(read).error();
  return BaselineSet(std::make_move_iterator(read->keys.begin()), std::make_move_iterator(read->keys.end()));
}

// A key hides every diagnostic equal to it, however many there are. Position is part of the key,
// so a finding that has moved by one line is shown again. Documents whose diagnostics are all
// hidden stay in the report with an empty list.
CheckReport filter_check_report(CheckReport report, const BaselineSet& baseline) {
  for (DocumentDiagnostics& document : report.documents) {
    std::erase_if(document.diagnostics, [&](const ClientDiagnostic& diagnostic) {
      return baseline.count(baseline_key(document.uri, diagnostic)) != 0;
    });
  }
  // Counted after the removal, so that the summary agrees with the diagnostics still listed.
  report.summary = workspace_engine::count_severities(report.documents);
  return report;
}

// Goes from file to text to keys to the filtered report, and stops at the first failure with a
// message that names the path. Nothing is filtered unless the whole baseline was accepted.
common::Result<CheckReport, std::string> apply_check_baseline(CheckReport report, const std::filesystem::path& path) {
  const std::string shown = path.string();
  const auto read_failure = [&](std::string_view reason) {
    return "Failed to read baseline " + shown + ": " + std::string(reason);
  };
  auto text = read_bounded_file(path, kMaxBaselineBytes);
  if (!text) return read_failure(text.error());
  // Checked before parsing, so bad bytes are reported as a failure to read and not as a JSON
  // error.
  if (!common::is_valid_utf8(*text)) return read_failure("stream did not contain valid UTF-8");
  auto read = read_baseline(*text);
  if (!read) return "Failed to parse baseline " + shown + " as JSON: " + read.error();
  // One flawed document is enough to reject the baseline, even if others gave usable keys.
  if (read->not_a_report) {
    return read_failure("not a check report as velmar check --format json writes it (" + *read->not_a_report + ")");
  }
  const BaselineSet keys(std::make_move_iterator(read->keys.begin()), std::make_move_iterator(read->keys.end()));
  return filter_check_report(std::move(report), keys);
}

}  // namespace velmar::server
