#pragma once

// The view listing of `velmar diagram` and the choice of one view: the
// catalogue's entries as the command shows them (display name, label,
// document URI, kind label), their lines and their JSON array, and the
// selection by `--view`, `--kind` and `--document` with the refusal texts.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/common/result.hpp"
#include "velmar/server/cli.hpp"

namespace velmar::generator_api {
struct ViewCatalogEntry;
enum class DiagramViewKind : std::uint8_t;
}  // namespace velmar::generator_api

namespace velmar::server {

struct ListedView {
  std::string display;   ///< the qualified name, else the label
  std::string name;      ///< the label: the declared name, else the qualified name
  std::string document;  ///< the declaring document's URI
  generator_api::DiagramViewKind kind{};  ///< listed and chosen by its label (`view_kind_label`)
  std::string handle;    ///< the view's diagram handle in the command's query context
  friend bool operator==(const ListedView&, const ListedView&) = default;
};

/// "general-view", ...: a view kind as the listing shows it and `--kind`
/// names it.
[[nodiscard]] std::string_view view_kind_label(generator_api::DiagramViewKind kind) noexcept;
/// The kind whose label is exactly `label`; none for any other text.
[[nodiscard]] std::optional<generator_api::DiagramViewKind> view_kind_of_label(std::string_view label) noexcept;

/// The catalogue's views, sorted by display name (stable: equal names keep
/// the catalogue's order). The display name is the qualified name of the
/// view's reference, else the entry's name.
[[nodiscard]] std::vector<ListedView> listed_views(const std::vector<generator_api::ViewCatalogEntry>& catalogue);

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

/// The size report of a product's JSON text (`--stats`): its schema
/// version, pretty and compact byte counts, the compact size of every
/// top-level and projection member (largest first), and the tallies of
/// relationships by provenance and kind, nodes by metaclass and documents
/// by source domain; "invalid product: " and the reader's error when the
/// text is not JSON.
[[nodiscard]] common::Result<std::string, std::string> render_diagram_stats(std::string_view product);
/// The labels the tallies count by: a member that is absent or not a text
/// reads as "-".
[[nodiscard]] std::string provenance_kind_label(const common::JsonValue& relationship);
[[nodiscard]] std::string metaclass_label(const common::JsonValue& node);
[[nodiscard]] std::string source_domain_label(const common::JsonValue& document);

/// Writes `text` as the whole output named `path` (`common::write_output_file`:
/// into a FIFO or a device, else replacing the file through a temporary
/// beside it, so a failed or interrupted write leaves the old file as it
/// was); "could not write <path>: <reason>" on failure.
[[nodiscard]] common::Result<void, std::string> write_named_output(const std::filesystem::path& path,
                                                                   std::string_view text);

}  // namespace velmar::server
