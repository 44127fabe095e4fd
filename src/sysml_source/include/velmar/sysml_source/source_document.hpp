#pragma once

// One SysML or KerML text as the rest of the system sees it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "velmar/sysml_source/source_error.hpp"
#include "velmar/sysml_source/source_identity.hpp"
#include "velmar/sysml_source/url.hpp"

namespace velmar::sysml_source {

enum class SourceKind : std::uint8_t { Workspace = 0, StandardLibrary = 1, Library = 2, External = 3 };
enum class SourceLanguage : std::uint8_t { SysML = 0, KerML = 1 };
enum class LineEnding : std::uint8_t { Lf = 0, CrLf = 1, Cr = 2 };

std::string_view to_string(SourceKind kind);
std::string_view to_string(SourceLanguage language);
std::string_view to_string(LineEnding line_ending);
inline bool is_library_kind(SourceKind kind) {
  return kind == SourceKind::StandardLibrary || kind == SourceKind::Library;
}

// Shared, immutable text; copies of a document share it.
using SharedText = std::shared_ptr<const std::string>;

struct SourceDocument {
  Url uri;
  SourceKind kind = SourceKind::Workspace;
  SourceLanguage language = SourceLanguage::SysML;
  ContentDigest digest;
  SharedText content;  // LF line breaks only
  LineEnding line_ending = LineEnding::Lf;
  std::optional<std::string> path_hint;
  std::optional<std::uint32_t> library_root_slot;
  std::optional<std::string> library_relative_path;

  std::string_view text() const { return content ? std::string_view(*content) : std::string_view(); }

  // A copy with new content (URI, kind, language and library fields kept).
  SourceDocument with_text(std::string_view new_text) const;
  // The same; a text without CR is the content itself, shared (not copied).
  SourceDocument with_text(const SharedText& new_text) const;
  // A copy with another kind; the library fields survive only between the
  // two library kinds.
  SourceDocument with_kind(SourceKind new_kind) const;
  // A copy that records another line-ending style (content unchanged).
  SourceDocument with_line_ending(LineEnding new_line_ending) const;
};

// Feeds what a library digest covers of one document, each as one
// length-prefixed field: the URI, the kind byte, the language byte, the
// content digest, then the library root slot + 1 as a 64-bit field (0 unless
// the document has both a root slot and a relative path) and, only when that
// value is not 0, the relative path.
void hash_library_document_fields(Blake3Hasher& hasher, const SourceDocument& document);
// The same fields given one by one (a build source without its document).
void hash_library_source_fields(Blake3Hasher& hasher, std::string_view uri, std::uint8_t kind, std::uint8_t language,
                                const Digest32& digest, const std::optional<std::uint32_t>& library_root_slot,
                                const std::optional<std::string>& library_relative_path);

// The style of the first line break of the text (Lf when there is none).
LineEnding detect_line_ending(std::string_view text);
// CRLF and lone CR become LF.
std::string normalize_line_endings(std::string_view text);
// Same, without a copy when the text holds no CR.
std::string normalize_line_endings(std::string&& text);
// KerML when the extension of the path (before any "?" or "#") is "kerml" in
// any ASCII case; SysML otherwise.
SourceLanguage source_language_for_path(std::string_view path);

SourceDocument new_source_document(Url uri, std::string_view text, SourceKind kind);
// The largest source file read (256 MiB); a larger one is a TooLarge error,
// found from its size before anything is read.
inline constexpr std::uint64_t kMaxSourceFileBytes = 256ull << 20;

// Reads a file strictly as UTF-8 (a byte-order mark stays in the text).
SourceResult<SourceDocument> read_source_document(const std::filesystem::path& path, SourceKind kind);
// The same document under the URI already made for `path` (as
// path_to_file_uri makes it); a failure to make it is reported only when the
// file itself could be read.
SourceResult<SourceDocument> read_source_document(const std::filesystem::path& path, SourceKind kind,
                                                  const SourceResult<Url>& uri);
// The plain copy: the content is shared, everything else copied.
SourceDocument clone_source_document(const SourceDocument& document);

// The field-by-field debug form.
std::string debug_string(const SourceDocument& document);
std::ostream& operator<<(std::ostream& out, const SourceDocument& document);

// Why a byte string is not UTF-8, naming the offset of the first invalid byte,
// or nothing when it is valid.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace velmar::sysml_source
