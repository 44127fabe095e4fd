#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <variant>

#include "velmar/common/result.hpp"

namespace velmar::sysml_source {

// The error of every source operation. It owns only texts and paths; its
// message is the display text of the variant.
class SourceError {
 public:
  enum class Kind : std::uint8_t {
    InvalidUri = 0,
    EmptyIdentity = 1,
    ReadFailed = 2,
    DecodeFailed = 3,
    PathNotFound = 4,
    NoModelFiles = 5,
    Message = 6,
    // Larger than a source may be: never read.
    TooLarge = 7,
  };

  static SourceError invalid_uri(std::string uri, std::string detail);
  static SourceError empty_identity();
  static SourceError read_failed(std::filesystem::path path, std::string detail);
  static SourceError decode_failed(std::filesystem::path path, std::string detail);
  static SourceError path_not_found(std::filesystem::path path);
  static SourceError no_model_files();
  static SourceError message(std::string text);
  // "<path> is <size> bytes; a source file may hold at most <limit>".
  static SourceError too_large(std::filesystem::path path, std::uint64_t size, std::uint64_t limit);

  Kind kind() const { return kind_; }
  // URI text (InvalidUri) or free text (Message).
  const std::string& text() const { return text_; }
  const std::string& detail() const { return detail_; }
  const std::filesystem::path& path() const { return path_; }

  // The user-facing message.
  std::string to_string() const;

  friend bool operator==(const SourceError&, const SourceError&) = default;

 private:
  SourceError(Kind kind, std::string text, std::string detail, std::filesystem::path path)
      : kind_(kind), text_(std::move(text)), detail_(std::move(detail)), path_(std::move(path)) {}

  Kind kind_;
  std::string text_;
  std::string detail_;
  std::filesystem::path path_;
};

std::ostream& operator<<(std::ostream& out, const SourceError& error);

// A value or a SourceError.
template <typename T>
using SourceResult = common::Result<T, SourceError>;

}  // namespace velmar::sysml_source
