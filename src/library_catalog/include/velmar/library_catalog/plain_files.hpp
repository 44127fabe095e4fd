#pragma once

// The two plain file steps the commands share with the archive code: reading
// a whole file, and creating a file that never replaces anything.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "velmar/library_catalog/result.hpp"

namespace velmar::library_catalog {

// The whole file (links followed).
Result<std::string, std::error_code> read_file(const std::filesystem::path& path);

// A new regular file (O_CREAT|O_EXCL, O_NOFOLLOW, mode 0644 less the umask)
// holding `bytes`: EEXIST when anything is at the path, a dangling link
// included, so a file another writer made is never touched. Synced before it
// is closed unless `sync` is false (the caller then syncs it later, which
// lets one journal commit carry many files). A file this call created but
// could not finish is removed again.
std::error_code write_new_file(const std::filesystem::path& path, std::string_view bytes, bool sync = true);

}  // namespace velmar::library_catalog
