#pragma once

// The sentences that name a path and the cause when a file operation of a
// command fails: "cannot create <path>: <error>", "cannot write <path>:
// <error>", "cannot serialize <path>: <error>". The path is shown as the
// platform displays it (ill-formed bytes replaced), the error by its text.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velmar::server::generation {

[[nodiscard]] std::string describe_create_error(const std::filesystem::path& path, const std::error_code& error);
[[nodiscard]] std::string describe_write_error(const std::filesystem::path& path, const std::error_code& error);
[[nodiscard]] std::string describe_serialize_error(const std::filesystem::path& path, std::string_view error);

}  // namespace velmar::server::generation
