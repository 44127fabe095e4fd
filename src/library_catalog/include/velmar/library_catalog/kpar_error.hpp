#pragma once

// The error of every KPAR operation: reading, verifying, publishing,
// materialising and packing archives. Commands print `to_string()` as their
// one-line error message.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

#include "velmar/library_catalog/result.hpp"

namespace velmar::library_catalog {

class KparError {
 public:
  enum class Kind : std::uint8_t {
    Io = 0,                // "failed to read {path}: {system error}"
    Invalid = 1,           // "invalid KPAR archive: {message}"
    Missing = 2,           // "missing {entry} in KPAR archive"
    Json = 3,              // "JSON error: {reader or writer message}"
    ChecksumMismatch = 4,  // "checksum mismatch for {key}: expected {expected}, got {found}"
    Zip = 5,               // "zip error: {message}"
    Write = 6,             // "failed to write {path}: {system error}"
  };

  static KparError io(const std::filesystem::path& path, const std::error_code& error);
  static KparError io(std::string path, std::string system_message);
  // A write that failed: the path the user asked for and the cause.
  static KparError write(const std::filesystem::path& path, const std::error_code& error);
  static KparError invalid(std::string message);
  static KparError missing(std::string entry);
  static KparError json(std::string message);
  static KparError checksum_mismatch(std::string key, std::string expected, std::string found);
  static KparError zip(std::string message);

  Kind kind() const { return kind_; }
  // Io, Write: the path; Invalid, Json, Zip: the message; Missing: the entry name;
  // ChecksumMismatch: the checksum key.
  const std::string& text() const { return text_; }
  // Io, Write: the system message; ChecksumMismatch: the expected digest.
  const std::string& detail() const { return detail_; }
  // ChecksumMismatch: the digest found.
  const std::string& found() const { return found_; }

  // The display text.
  std::string to_string() const;

  friend bool operator==(const KparError&, const KparError&) = default;

 private:
  KparError(Kind kind, std::string text, std::string detail, std::string found)
      : kind_(kind), text_(std::move(text)), detail_(std::move(detail)), found_(std::move(found)) {}

  Kind kind_;
  std::string text_;
  std::string detail_;
  std::string found_;
};

std::ostream& operator<<(std::ostream& out, const KparError& error);

template <typename T>
using KparResult = Result<T, KparError>;

}  // namespace velmar::library_catalog
