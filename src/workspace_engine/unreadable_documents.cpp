/*
 * Turns source files that could not be loaded into diagnostics shown against the file itself. For
 * a decoding failure the file is read again as raw bytes, the first bad byte is located and its
 * position is given both as an editor range and in the message. Files over the size limit get a
 * code of their own, and other failures carry the source error's text. A separate predicate
 * decides which discovery failures are reported this way at all.
 */
#include "velmar/workspace_engine/unreadable_documents.hpp"

#include <cstdio>
#include <string>

#include "velmar/common/utf8.hpp"
#include "velmar/workspace_engine/targets.hpp"

namespace velmar::workspace_engine {
namespace {

using sysml_query::TextRange;
using sysml_source::SourceError;

constexpr std::string_view kSaveAsUtf8 = " Save the file as UTF-8.";

// The high four bits pick the first digit and the low four the second: 233 gives `0xE9`. The
// parameter is unsigned so that the shift cannot produce a negative index.
std::string hex_byte(unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

// The 0-based line and UTF-16 column of byte `offset` of `text`, whose
// bytes before `offset` are well-formed UTF-8.
TextRange position_of(std::string_view text, std::size_t offset) {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  for (std::size_t at = 0; at < offset;) {
    const char c = text[at];
    if (c == '\n' || c == '\r') {
      // CR LF counts as one break, a lone CR or LF as one each. The bound on `at + 1` keeps the
      // look-ahead before `offset`.
      at += (c == '\r' && at + 1 < offset && text[at + 1] == '\n') ? 2 : 1;
      ++line;
      column = 0;
      continue;
    }
    const common::DecodedCodePoint decoded = common::decode_utf8_at(text, at);
    // Code points from 0x10000 up take a surrogate pair in UTF-16, hence two columns.
    column += decoded.code_point >= 0x10000 ? 2 : 1;
    at += decoded.length;
  }
  return TextRange{line, column, line, column + 1};
}

ClientDiagnostic finding_at(TextRange range, std::string message) {
  ClientDiagnostic finding;
  finding.source = "sysml";
  finding.code = std::string(kUnreadableSourceCode);
  finding.message = std::move(message);
  finding.range = range;
  finding.severity = kSeverityError;
  return finding;
}

// Returns nothing when the file cannot be opened or a read fails part-way, so a truncated text is
// never examined as if whole. An empty file gives an empty string.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string bytes;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

}  // namespace

std::span<const LoadFindingCode> load_finding_codes() {
  // Static storage is required here, because the returned span points into this array after the
  // call ends.
  static constexpr LoadFindingCode kCodes[] = {
      {kUnreadableSourceCode, "A workspace file could not be read, or its text is not valid UTF-8.",
       "Save the file as UTF-8 and make sure it can be read."},
      {kOversizedSourceCode, "A workspace file is larger than a source file may be, so it was not read.",
       "Split the model into smaller files, or exclude the file from the workspace."},
  };
  return kCodes;
}

std::optional<ClientDiagnostic> undecodable_text_finding(std::string_view bytes) {
  const std::optional<common::Utf8Error> error = common::find_utf8_error(bytes);
  if (!error) return std::nullopt;
  // Neither 0xFF nor 0xFE can occur in UTF-8, so a file with either mark has already failed the
  // check above. Naming the encoding helps more than pointing at byte 0.
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    const std::string_view order = bytes.starts_with("\xFF\xFE") ? "little-endian" : "big-endian";
    return finding_at(TextRange{0, 0, 0, 1}, "This file is not UTF-8 text: it begins with a UTF-16 (" +
                                                 std::string(order) + ") byte-order mark." + std::string(kSaveAsUtf8));
  }
  const TextRange range = position_of(bytes, error->index);
  // The message counts from 1 while the range counts from 0. Widening to 64 bits first keeps the
  // addition from wrapping.
  const std::string where = "at line " + std::to_string(std::uint64_t{range.start_line} + 1) + ", column " +
                            std::to_string(std::uint64_t{range.start_character} + 1);
  const std::string byte = hex_byte(static_cast<unsigned char>(bytes[error->index]));
  std::string message = "This file is not valid UTF-8 text: ";
  if (error->incomplete) {
    message += "it ends inside a character whose first byte, " + byte + ", is " + where + ".";
  } else {
    message += "byte " + byte + " " + where + " does not begin a valid UTF-8 character.";
  }
  return finding_at(range, message + std::string(kSaveAsUtf8));
}

DocumentDiagnostics unreadable_document_record(const workspace::SourceDiscoveryFailure& failure) {
  DocumentDiagnostics record;
  // A path that has no file URI still gets a record, keyed by its display text.
  auto uri = target_file_uri(failure.path);
  record.uri = uri ? uri->as_str() : display_path(failure.path);
  if (failure.error.kind() == SourceError::Kind::DecodeFailed) {
    // The file may have changed since discovery. If it can no longer be read, or is now valid
    // UTF-8, control falls through to the general record at the end.
    if (const auto bytes = read_whole_file(failure.path)) {
      if (auto finding = undecodable_text_finding(*bytes)) {
        record.diagnostics.push_back(std::move(*finding));
        return record;
      }
    }
  }
  if (failure.error.kind() == SourceError::Kind::TooLarge) {
    ClientDiagnostic finding = finding_at(TextRange{0, 0, 0, 0}, "This file was not read: it is " +
                                                                      failure.error.detail() + ".");
    // Replaces the unreadable-source code that `finding_at` sets by default.
    finding.code = std::string(kOversizedSourceCode);
    record.diagnostics.push_back(std::move(finding));
    return record;
  }
  record.diagnostics.push_back(finding_at(TextRange{0, 0, 0, 0}, failure.error.to_string()));
  return record;
}

// Only workspace files qualify. A read failure whose detail is the per-root limit is left out,
// since it concerns the limit and not the state of that file.
bool reported_as_finding(const workspace::SourceDiscoveryFailure& failure) {
  if (failure.kind != sysml_source::SourceKind::Workspace) return false;
  switch (failure.error.kind()) {
    case SourceError::Kind::DecodeFailed:
    case SourceError::Kind::TooLarge:
      return true;
    case SourceError::Kind::ReadFailed:
      return failure.error.detail() != workspace::kPerRootLimitDetail;
    default:
      return false;
  }
}

}  // namespace velmar::workspace_engine
