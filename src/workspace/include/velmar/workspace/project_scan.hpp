#pragma once

// The project directories inside a set of workspace roots.

#include <filesystem>
#include <optional>
#include <vector>

#include "velmar/workspace/walker.hpp"

namespace velmar::workspace {

// Every directory below the roots that directly holds a regular file
// ".project.json", outside sysand environments; sorted, without duplicates.
// Never fails: whatever cannot be read is skipped.
std::vector<std::filesystem::path> scan_project_directories(const std::vector<std::filesystem::path>& roots);

// Whether a walk entry passes, given the root's canonical sysand directory;
// the entry comes from a walk of a canonical folder that follows no links.
bool project_entry_filter(const std::optional<std::filesystem::path>& sysand_dir, const WalkEntry& entry);

// The canonical sysand directories of the projects that have a readable
// configuration, in order.
std::vector<std::filesystem::path> collect_sysand_directories(const std::vector<std::filesystem::path>& projects);

}  // namespace velmar::workspace
