#pragma once

// The files of a managed install by digest: what an install holds, what it
// should hold, and the first way the two differ.

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmar/library_catalog/embedded_stdlib.hpp"
#include "velmar/library_catalog/result.hpp"

namespace velmar::library_catalog {

// A file's path below the install ("/" separated) to its digest.
using FileDigests = std::map<std::string, std::string>;

// "blake3:" and the 64 lower-case hex digits of the bytes' BLAKE3 hash.
std::string file_digest(std::string_view bytes);

// Every entry below `directory` other than a directory, links not followed:
// a regular file by its digest, anything else (a link, a file that cannot be
// read) by a text that is no digest, so that it never matches one. Nothing
// when the directory cannot be listed.
FileDigests installed_file_digests(const std::filesystem::path& directory);

// The files an install of the archives one by one holds, from the archives
// alone: `_kpar_archives/<name>`, and for an archive named `<stem>.kpar` its
// publication `<stem>/.project.json` and `<stem>/<source>`.
Result<FileDigests, std::string> embedded_install_digests(std::span<const EmbeddedArchive> archives);

// The first path (in byte order) at which `found` differs from `expected`:
// "<path> is missing", "<path> has changed" or "<path> is not part of the
// install"; none when the two are equal.
std::optional<std::string> first_difference(const FileDigests& expected, const FileDigests& found);

}  // namespace velmar::library_catalog
