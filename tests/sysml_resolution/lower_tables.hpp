#pragma once

// Checks over every table of `LoweredTables` (`lower::for_each_lowered_table`):
// a joined model that reads its base's rows in place.

#include <optional>
#include <string>

#include "lower/model.hpp"

namespace velmar::sysml_resolution::testing {

/// Whether every table of `build` reads `library`'s rows in place (their
/// shared base, never a copy) and holds only its own rows after them, and
/// its pools stand on `library`'s; names the first table that does not.
inline std::optional<std::string> shares_library_rows(const lower::FrozenLoweredModel& build,
                                                      const lower::FrozenLoweredModel& library) {
  std::optional<std::string> failed;
  lower::for_each_lowered_table([&](const char* name, auto member) {
    const auto& mine = build.tables.*member;
    const auto& theirs = library.tables.*member;
    if (failed) return;
    const bool shared = theirs.empty() || (theirs.base() != nullptr && theirs.own_rows().empty() &&
                                           mine.base() == theirs.base() &&
                                           mine.own_rows().size() == mine.size() - theirs.size());
    if (!shared) failed = name;
  });
  if (failed) return failed;
  if (library.texts.base_size() != library.texts.size() || build.texts.base_size() != library.texts.size()) {
    return "texts";
  }
  if (library.paths.base_size() != library.paths.size() || build.paths.base_size() != library.paths.size()) {
    return "paths";
  }
  return std::nullopt;
}

}  // namespace velmar::sysml_resolution::testing
