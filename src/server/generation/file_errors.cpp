/*
 * Puts a fixed verb phrase, a path and a cause together into one failure sentence; the three
 * public functions differ in the phrase and in whether the cause comes as an error code, whose
 * message is taken, or as ready text.
 */
#include "generation/file_errors.hpp"

#include "velmar/common/utf8.hpp"

namespace velmar::server::generation {

namespace {

std::string sentence(std::string_view verb, const std::filesystem::path& path, std::string_view cause) {
  std::string text(verb);
  text += ' ';
  text += common::lossy_utf8(path.native());
  text += ": ";
  text += cause;
  return text;
}

}  // namespace

std::string describe_create_error(const std::filesystem::path& path, const std::error_code& error) {
  return sentence("cannot create", path, error.message());
}

std::string describe_write_error(const std::filesystem::path& path, const std::error_code& error) {
  return sentence("cannot write", path, error.message());
}

std::string describe_serialize_error(const std::filesystem::path& path, std::string_view error) {
  return sentence("cannot serialize", path, error);
}

}  // namespace velmar::server::generation
