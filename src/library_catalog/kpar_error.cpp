/*
 * Builds the archive errors and turns them into messages. Each factory sets a kind and up to three
 * texts whose meaning depends on that kind, and `to_string` puts them together again. A change to
 * a factory's argument order therefore needs the matching case changed as well.
 */
#include "velmar/library_catalog/kpar_error.hpp"

#include "velmar/common/utf8.hpp"

namespace velmar::library_catalog {

// Flattens the path and the error code to text at once, so the error keeps neither; bytes that are
// not UTF-8 are replaced in the shown path.
KparError KparError::io(const std::filesystem::path& path, const std::error_code& error) {
  return io(common::lossy_utf8(path.native()), error.message());
}
KparError KparError::io(std::string path, std::string system_message) {
  return KparError(Kind::Io, std::move(path), std::move(system_message), {});
}
KparError KparError::write(const std::filesystem::path& path, const std::error_code& error) {
  return KparError(Kind::Write, common::lossy_utf8(path.native()), error.message(), {});
}
KparError KparError::invalid(std::string message) { return KparError(Kind::Invalid, std::move(message), {}, {}); }
KparError KparError::missing(std::string entry) { return KparError(Kind::Missing, std::move(entry), {}, {}); }
KparError KparError::json(std::string message) { return KparError(Kind::Json, std::move(message), {}, {}); }
// The expected digest goes into the detail slot and the computed one into the slot that the other
// kinds leave empty.
KparError KparError::checksum_mismatch(std::string key, std::string expected, std::string found) {
  return KparError(Kind::ChecksumMismatch, std::move(key), std::move(expected), std::move(found));
}
KparError KparError::zip(std::string message) { return KparError(Kind::Zip, std::move(message), {}, {}); }

std::string KparError::to_string() const {
  switch (kind_) {
    case Kind::Io:
      return "failed to read " + text_ + ": " + detail_;
    case Kind::Invalid:
      return "invalid KPAR archive: " + text_;
    case Kind::Missing:
      return "missing " + text_ + " in KPAR archive";
    case Kind::Json:
      return "JSON error: " + text_;
    case Kind::ChecksumMismatch:
      return "checksum mismatch for " + text_ + ": expected " + detail_ + ", got " + found_;
    case Kind::Zip:
      return "zip error: " + text_;
    case Kind::Write:
      return "failed to write " + text_ + ": " + detail_;
  }
  // Reached only if the kind matches none of the cases; it also gives the function a return on
  // every path.
  return text_;
}

std::ostream& operator<<(std::ostream& out, const KparError& error) { return out << error.to_string(); }

}  // namespace velmar::library_catalog
