#pragma once

// The one rule for paths inside KPAR archives, and the rule for names that
// become directory names.

#include <string>
#include <string_view>

#include "velmar/library_catalog/kpar_error.hpp"

namespace velmar::library_catalog {

// Every "\" becomes "/"; the path must be relative (no leading "/", no drive
// such as "C:"); "." components are dropped; empty and ".." components and
// components holding NUL or ":" are refused, as is a path of "." only. All
// failures are `KparError::Invalid`.
KparResult<std::string> normalize_archive_path(std::string_view path);

// True when the name ends in ".sysml" or ".kerml", ASCII case ignored.
bool is_model_source_name(std::string_view name);

// A name that becomes one directory name (a library id, an archive's file
// name or stem): non-empty, not "." or "..", no "/" and no NUL. Checked
// before anything is created or deleted under it; failure is Invalid
// "library name '<name>' is not a plain directory name".
Result<void, KparError> check_plain_directory_name(std::string_view name);

}  // namespace velmar::library_catalog
