/*
 * Turns raw text or a file's bytes into a document whose content has LF breaks only, whose
 * original break style is kept beside it, and whose digest is taken over the normalised content.
 * In-memory text and file reads meet in build_document; the in-memory route first normalises the
 * URI, while the file route first checks size and UTF-8 and reports failures as a SourceError. The
 * with_ methods leave the document they are called on unchanged and return an altered copy.
 * Hashing and debug output read the finished fields and change nothing.
 */
#include "velmar/sysml_source/source_document.hpp"

#include "velmar/common/utf8.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "velmar/sysml_source/file_uri.hpp"

namespace velmar::sysml_source {
namespace {

// Index of the first CR, or npos.
std::size_t find_cr(std::string_view text) {
  // Both branches give the same answer; memchr takes over from 16 bytes up, and the size test also
  // keeps a null data pointer of an empty view away from it.
  if (text.size() > 15) {
    const void* hit = std::memchr(text.data(), '\r', text.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
  }
  return text.find('\r');
}

// Copies the CR-free prefix in one piece and rewrites only from first_cr, which must be an index
// within the text. With "a\r\nb\rc" and first_cr 1 the result is "a\nb\nc". The output is never
// longer than the input, so the one reservation is enough.
std::string normalize_from(std::string_view text, std::size_t first_cr) {
  std::string out;
  out.reserve(text.size());
  out.append(text.substr(0, first_cr));
  for (std::size_t i = first_cr; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += '\n';
      // Skips the LF of a CRLF pair so that the pair yields one break; "\r\r\n" therefore gives
      // two breaks, not three.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

SharedText make_content(std::string_view text) {
  const std::size_t cr = find_cr(text);
  if (cr == std::string_view::npos) return std::make_shared<const std::string>(text);
  return std::make_shared<const std::string>(normalize_from(text, cr));
}

void debug_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void debug_optional(std::string& out, const std::optional<std::string>& value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  debug_quoted(out, *value);
  out += ')';
}

}  // namespace

std::string_view to_string(SourceKind kind) {
  switch (kind) {
    case SourceKind::Workspace: return "Workspace";
    case SourceKind::StandardLibrary: return "StandardLibrary";
    case SourceKind::Library: return "Library";
    case SourceKind::External: return "External";
  }
  // Reached only by a value outside the enumerators, such as one cast from a stray byte.
  return "Workspace";
}

std::string_view to_string(SourceLanguage language) {
  return language == SourceLanguage::KerML ? "KerML" : "SysML";
}

std::string_view to_string(LineEnding line_ending) {
  switch (line_ending) {
    case LineEnding::Lf: return "Lf";
    case LineEnding::CrLf: return "CrLf";
    case LineEnding::Cr: return "Cr";
  }
  return "Lf";
}

// The order and width of these fields are part of every digest built on them, so changing either
// changes all those digests.
void hash_library_source_fields(Blake3Hasher& hasher, std::string_view uri, std::uint8_t kind, std::uint8_t language,
                                const Digest32& digest, const std::optional<std::uint32_t>& library_root_slot,
                                const std::optional<std::string>& library_relative_path) {
  hash_length_prefixed(hasher, uri);
  hash_u8_field(hasher, kind);
  hash_u8_field(hasher, language);
  hash_digest_field(hasher, digest);
  const bool located = library_root_slot && library_relative_path;
  // Adding 1 keeps slot 0 (hashed as 1) apart from a document with no library location (hashed as
  // 0). The slot is widened first, so the largest 32-bit slot does not wrap round to 0.
  hash_u64_field(hasher, located ? std::uint64_t{*library_root_slot} + 1 : 0);
  if (located) hash_length_prefixed(hasher, *library_relative_path);
}

void hash_library_document_fields(Blake3Hasher& hasher, const SourceDocument& document) {
  hash_library_source_fields(hasher, document.uri.as_str(), static_cast<std::uint8_t>(document.kind),
                             static_cast<std::uint8_t>(document.language), document.digest.bytes,
                             document.library_root_slot, document.library_relative_path);
}

// Only the first break counts: "a\r\nb\nc" is CrLf, and a text whose first break is a CR at its
// very end is Cr.
LineEnding detect_line_ending(std::string_view text) {
  const std::size_t pos = text.find_first_of("\r\n");
  if (pos == std::string_view::npos || text[pos] == '\n') return LineEnding::Lf;
  if (pos + 1 < text.size() && text[pos + 1] == '\n') return LineEnding::CrLf;
  return LineEnding::Cr;
}

std::string normalize_line_endings(std::string_view text) {
  const std::size_t cr = find_cr(text);
  if (cr == std::string_view::npos) return std::string(text);
  return normalize_from(text, cr);
}

std::string normalize_line_endings(std::string&& text) {
  const std::size_t cr = find_cr(text);
  // Hands the caller's buffer on; when there is a CR, a new string is built instead and the
  // argument keeps its text.
  if (cr == std::string_view::npos) return std::move(text);
  return normalize_from(text, cr);
}

SourceLanguage source_language_for_path(std::string_view path) {
  const std::size_t cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  // The last dot is searched for in the whole path, not just the file name, but "/lib.kerml/x"
  // still gives SysML because its tail "kerml/x" is not five characters long. "m.KerML?v=1" is cut
  // to "m.KerML" first and gives KerML.
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return SourceLanguage::SysML;
  const std::string_view ext = path.substr(dot + 1);
  if (ext.size() != 5) return SourceLanguage::SysML;
  static constexpr std::string_view kKerml = "kerml";
  for (std::size_t i = 0; i < 5; ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kKerml[i]) return SourceLanguage::SysML;
  }
  return SourceLanguage::KerML;
}

namespace {

// A document whose URI is already in normalised form.
SourceDocument build_document(Url normalized_uri, std::string_view text, SourceKind kind) {
  SourceDocument doc{std::move(normalized_uri)};
  // Must look at the raw text, since the content made next no longer holds any CR.
  doc.line_ending = detect_line_ending(text);
  doc.content = make_content(text);
  // Read from doc.uri because the parameter has already been moved from.
  doc.language = source_language_for_path(doc.uri.path());
  // Hashing the normalised content gives the CRLF and LF forms of one text the same digest.
  doc.digest = source_content_identity(*doc.content);
  doc.kind = kind;
  return doc;
}

}  // namespace

SourceDocument new_source_document(Url uri, std::string_view text, SourceKind kind) {
  return build_document(normalize_file_uri(uri), text, kind);
}

std::optional<std::string> utf8_error(std::string_view bytes) {
  if (const auto error = common::find_utf8_error(bytes)) return common::describe_utf8_error(*error);
  return std::nullopt;
}

namespace {

// The file's bytes, checked to be UTF-8.
SourceResult<std::string> read_source_text(const std::filesystem::path& path) {
  std::string bytes;
  {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return SourceError::read_failed(path, std::generic_category().message(errno));
    // A file larger than any model (a sparse file, a disk image named like
    // a model) is refused at once, by its size: reading it would take the
    // memory of the machine before it failed.
    struct stat info;
    // Asks the open handle rather than the path, so the size belongs to the file being read.
    // Devices, pipes and a failed fstat go on to the loop, which counts the bytes itself.
    if (::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) > kMaxSourceFileBytes) {
      std::fclose(file);
      return SourceError::too_large(path, static_cast<std::uint64_t>(info.st_size), kMaxSourceFileBytes);
    }
    char buffer[1 << 16];
    while (true) {
      const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
      bytes.append(buffer, got);
      // A short read means end of file or an error; ferror below tells them apart.
      if (got < sizeof buffer) break;
      // A file that grows while it is read (or a device) is bounded too.
      if (bytes.size() > kMaxSourceFileBytes) {
        std::fclose(file);
        return SourceError::too_large(path, bytes.size(), kMaxSourceFileBytes);
      }
    }
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may overwrite errno.
    const int error = errno;
    std::fclose(file);
    if (failed) return SourceError::read_failed(path, std::generic_category().message(error));
  }
  // Checked over the whole text, as a character may straddle two buffer reads.
  if (auto error = utf8_error(bytes)) return SourceError::decode_failed(path, *error);
  return bytes;
}

}  // namespace

// A file URI made from the canonical path is already normalised; building it
// through normalize_file_uri again would only repeat the OS lookups.
SourceResult<SourceDocument> read_source_document(const std::filesystem::path& path, SourceKind kind) {
  auto bytes = read_source_text(path);
  if (!bytes) return std::move(bytes).error();
  auto uri = path_to_file_uri(path);
  if (!uri) return std::move(uri).error();
  return build_document(std::move(*uri), *bytes, kind);
}

SourceResult<SourceDocument> read_source_document(const std::filesystem::path& path, SourceKind kind,
                                                  const SourceResult<Url>& uri) {
  auto bytes = read_source_text(path);
  if (!bytes) return std::move(bytes).error();
  // Tested after the read, so an unreadable file is reported as such even when its URI failed too.
  if (!uri) return uri.error();
  return build_document(*uri, *bytes, kind);
}

SourceDocument clone_source_document(const SourceDocument& document) { return document; }

SourceDocument SourceDocument::with_text(std::string_view new_text) const {
  SourceDocument fresh = new_source_document(uri, new_text, kind);
  SourceDocument copy = clone_source_document(*this);
  // Only these three fields come from the fresh document. Its normalised URI and the language
  // derived from it are dropped, so a language set by other means survives an edit.
  copy.content = std::move(fresh.content);
  copy.digest = fresh.digest;
  copy.line_ending = fresh.line_ending;
  return copy;
}

SourceDocument SourceDocument::with_text(const SharedText& new_text) const {
  const std::string_view text = new_text ? std::string_view(*new_text) : std::string_view();
  // A null pointer also takes the copying overload, which leaves the result with an empty string
  // as content rather than no content.
  if (!new_text || find_cr(text) != std::string_view::npos) return with_text(text);
  SourceDocument copy = clone_source_document(*this);
  copy.content = new_text;
  copy.digest = source_content_identity(text);
  // Without a CR the first break can only be LF or absent, so no detection is needed.
  copy.line_ending = LineEnding::Lf;
  return copy;
}

SourceDocument SourceDocument::with_kind(SourceKind new_kind) const {
  SourceDocument copy = clone_source_document(*this);
  copy.kind = new_kind;
  // Clearing both fields makes the library hash write 0 for the location; a later change back to a
  // library kind does not restore them.
  if (!is_library_kind(new_kind)) {
    copy.library_root_slot.reset();
    copy.library_relative_path.reset();
  }
  return copy;
}

SourceDocument SourceDocument::with_line_ending(LineEnding new_line_ending) const {
  SourceDocument copy = clone_source_document(*this);
  // The digest stays valid because it covers the LF-only content and not the recorded style.
  copy.line_ending = new_line_ending;
  return copy;
}

std::string debug_string(const SourceDocument& document) {
  std::string out = "SourceDocument { uri: ";
  debug_quoted(out, document.uri.as_str());
  out += ", kind: ";
  out += to_string(document.kind);
  out += ", language: ";
  out += to_string(document.language);
  out += ", digest: ";
  out += debug_string(document.digest);
  out += ", content: ";
  debug_quoted(out, document.text());
  out += ", line_ending: ";
  out += to_string(document.line_ending);
  out += ", path_hint: ";
  debug_optional(out, document.path_hint);
  out += ", library_root_slot: ";
  out += document.library_root_slot ? "Some(" + std::to_string(*document.library_root_slot) + ")" : "None";
  out += ", library_relative_path: ";
  debug_optional(out, document.library_relative_path);
  out += " }";
  return out;
}

std::ostream& operator<<(std::ostream& out, const SourceDocument& document) { return out << debug_string(document); }

}  // namespace velmar::sysml_source
