/*
 * Builds the error values of source loading and turns them into user-facing text. Each factory
 * sets a kind and fills only the slots (text, detail, path) that to_string reads for that kind,
 * leaving the others empty. A new kind therefore needs a factory and a case that agree on the
 * slots they use.
 */
#include "velmar/sysml_source/source_error.hpp"

namespace velmar::sysml_source {

SourceError SourceError::invalid_uri(std::string uri, std::string detail) {
  return SourceError(Kind::InvalidUri, std::move(uri), std::move(detail), {});
}
SourceError SourceError::empty_identity() { return SourceError(Kind::EmptyIdentity, {}, {}, {}); }
SourceError SourceError::read_failed(std::filesystem::path path, std::string detail) {
  return SourceError(Kind::ReadFailed, {}, std::move(detail), std::move(path));
}
SourceError SourceError::decode_failed(std::filesystem::path path, std::string detail) {
  return SourceError(Kind::DecodeFailed, {}, std::move(detail), std::move(path));
}
SourceError SourceError::path_not_found(std::filesystem::path path) {
  return SourceError(Kind::PathNotFound, {}, {}, std::move(path));
}
SourceError SourceError::no_model_files() { return SourceError(Kind::NoModelFiles, {}, {}, {}); }
SourceError SourceError::message(std::string text) { return SourceError(Kind::Message, std::move(text), {}, {}); }
// The two numbers are put into the detail text here and not kept as numbers. Size 12 with limit 10
// reads "failed to read a.sysml: it is 12 bytes; a source file may hold at most 10".
SourceError SourceError::too_large(std::filesystem::path path, std::uint64_t size, std::uint64_t limit) {
  return SourceError(Kind::TooLarge, {},
                     std::to_string(size) + " bytes; a source file may hold at most " + std::to_string(limit),
                     std::move(path));
}

std::string SourceError::to_string() const {
  switch (kind_) {
    case Kind::InvalidUri:
      return "failed to parse source URI '" + text_ + "': " + detail_;
    case Kind::EmptyIdentity:
      return "source identity must not be empty";
    case Kind::ReadFailed:
      return "failed to read " + path_.string() + ": " + detail_;
    case Kind::DecodeFailed:
      return "failed to decode " + path_.string() + " as UTF-8: " + detail_;
    case Kind::PathNotFound:
      return "Path does not exist: " + path_.string();
    case Kind::NoModelFiles:
      return "No .sysml or .kerml files were found under the requested path.";
    case Kind::Message:
      return text_;
    case Kind::TooLarge:
      return "failed to read " + path_.string() + ": it is " + detail_;
  }
  // Covers a value outside the listed kinds. With no default in the switch, a compiler can warn
  // about an enumerator that lacks a case.
  return text_;
}

std::ostream& operator<<(std::ostream& out, const SourceError& error) { return out << error.to_string(); }

}  // namespace velmar::sysml_source
