#pragma once

// The view listing of `velmar diagram` and the choice of one view: the
// catalogue's entries as the command shows them (display name, label,
// document URI, kind label), their lines and their JSON array, and the
// selection by `--view`, `--kind` and `--document` with the refusal texts.

#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/server/cli.hpp"

namespace velmar::sysml_resolution::publication {
struct SemanticPublication;
}  // namespace velmar::sysml_resolution::publication

namespace velmar::sysml_resolution::model {
struct DiagramViewCatalogue;
}  // namespace velmar::sysml_resolution::model

namespace velmar::server {

struct ListedView {
  std::string display;   ///< the qualified name, else the label
  std::string name;      ///< the label: the declared name, else the qualified name
  std::string document;  ///< the declaring document's URI
  std::string kind;      ///< "general-view", ...
  friend bool operator==(const ListedView&, const ListedView&) = default;
};

/// The catalogue's views, sorted by display name (stable: equal names keep
/// the catalogue's order).
[[nodiscard]] std::vector<ListedView> listed_views(const sysml_resolution::publication::SemanticPublication& publication,
                                                   const sysml_resolution::model::DiagramViewCatalogue& catalogue);

/// One line per view: the kind label padded to 22 columns, a space, the
/// display name.
[[nodiscard]] std::string view_listing_text(const std::vector<ListedView>& views);
/// The JSON array of the views (qualifiedName, kind, name, document),
/// two-space indent, a line feed after it.
[[nodiscard]] common::Result<std::string, std::string> view_listing_json(const std::vector<ListedView>& views);

/// The one view `--view` names (by display name), narrowed by `--kind`
/// (its label) and `--document` (its URI, or a path suffix of it; "\"
/// read as "/", leading "./" dropped), or the message that says why not.
[[nodiscard]] common::Result<const ListedView*, std::string> select_listed_view(const std::vector<ListedView>& views,
                                                                               const DiagramArgs& args);

}  // namespace velmar::server
