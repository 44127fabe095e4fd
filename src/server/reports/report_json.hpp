#pragma once

// Shared by the report forms written as JSON (only their .cpp files include it).

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmar/common/result.hpp"
#include "velmar/server/check_report.hpp"

namespace velmar::server::report_json {

// A JSON text of `text`, with every ill-formed UTF-8 sequence replaced by
// U+FFFD so that writing it never fails.
nlohmann::ordered_json text_value(std::string_view text);
// The same, or null without a text.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text);

// Appends the JSON text of `text` as the tree's dump writes a string (the
// short escapes, \u00xx for the other control characters, every other
// byte as it is); ill-formed UTF-8 is made well-formed as `text_value`
// makes it.
void append_json_string(std::string& out, std::string_view text);
// The same without the quotes around it.
void append_json_string_body(std::string& out, std::string_view text);
// Appends the decimal digits of `value`, as the tree's dump writes a number.
void append_number(std::string& out, std::uint64_t value);
// Appends a line break and the indent of a value `depth` spaces deep.
void append_break(std::string& out, std::size_t depth);
// Appends a break, the indent of `depth` and the member key `key` with its
// colon: `"key": `, ready for the member's value.
void append_member_key(std::string& out, std::size_t depth, std::string_view key);
// Appends `text` (a value written with an indent of two) as it reads nested
// `depth` spaces deep: every line after its first moves right.
void append_nested(std::string& out, std::string_view text, std::size_t depth);

// Writes a finding's text straight into the storage of `out`: room for
// the longest text the finding can take is made at its end once, the
// pieces are copied into it, and `done` cuts `out` back to what was
// written. A finding has a dozen pieces and a report can have a hundred
// thousand findings: an append per piece, each checking the capacity,
// cost more than the copies. Plain texts (printable ASCII without a quote
// or a backslash) are copied sixteen bytes at a time as they are checked
// (eight where the machine has no SSE2); a
// text that needs escapes is refused, and the caller starts over with
// `undo` and writes the finding a piece at a time.
class DirectText {
 public:
  DirectText(std::string& out, std::size_t room);
  // The most a number takes.
  static constexpr std::size_t kNumberRoom = 20;
  void put(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void put_number(std::uint64_t value);
  // Copies `text` if it is plain; false (what was copied of it is left for
  // `undo`) if not.
  [[nodiscard]] bool put_plain(std::string_view text);
  // Keeps what was written.
  void done();
  // Keeps nothing of the finding: `out` ends where it ended before.
  void undo();

 private:
  std::string& out_;
  std::size_t start_;
  char* at_;
};

using PartSink = ReportPartSink;

// A report's text written a part at a time: `out` collects a part, and
// `part_done` hands it to the sink once it has grown past a part's size
// (between two findings, never within one), so that a report of a hundred
// thousand findings never stands whole in memory.
class PartWriter {
 public:
  explicit PartWriter(const PartSink& sink) : sink_(sink) { out.reserve(kPart + kPart / 4); }
  std::string out;
  // Hands `out` on when it is a part long; the sink's failure is kept and
  // stops the writing.
  void part_done() {
    if (out.size() >= kPart) flush();
  }
  // Hands on what is left; the first failure of the sink, if any.
  common::Result<void, std::string> finish() {
    flush();
    return std::move(result_);
  }
  [[nodiscard]] bool failed() const { return !result_; }

 private:
  static constexpr std::size_t kPart = std::size_t{1} << 20;
  void flush() {
    if (!out.empty() && result_) result_ = sink_(out);
    out.clear();
  }
  const PartSink& sink_;
  common::Result<void, std::string> result_;
};

}  // namespace velmar::server::report_json

namespace velmar::server {

// The JSON and SARIF forms, handed to `sink` a part at a time (without the
// line feed the command's output ends in).
common::Result<void, std::string> write_check_json(const CheckReport& report, const report_json::PartSink& sink);
common::Result<void, std::string> write_check_sarif(const CheckReport& report, std::span<const CatalogRuleText> catalog,
                                                    const report_json::PartSink& sink);

}  // namespace velmar::server
