/*
 * Turns the generator's view catalogue into sorted rows, prints those rows as text or JSON, and
 * picks the one row that a view name and optional filters mean. listed_views builds the rows
 * first; the two renderers and select_listed_view then read the same vector, so the qualified name
 * in the JSON listing is exactly the text a selection compares. Selection returns a pointer into
 * that vector, which must outlive the result and stay unchanged meanwhile. Failures come back as
 * message text, not as exceptions from the JSON library.
 */
#include "velmar/server/diagram_listing.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "velmar/common/utf8.hpp"
#include "velmar/generator_api/diagram_publication.hpp"
#include "velmar/sysml_query/diagram_query.hpp"

namespace velmar::server {

namespace {

// The `--document` text as the candidates' URIs are compared with it:
// backslashes as slashes, leading "./" removed.
std::string normalized_document(std::string_view text) {
  std::string out(text);
  // Slashes are converted before the prefix is removed, so a leading ".\" is stripped too:
  // ".\.\a\b.sysml" becomes "././a/b.sysml" and then "a/b.sysml".
  std::replace(out.begin(), out.end(), '\\', '/');
  while (out.starts_with("./")) out.erase(0, 2);
  return out;
}

std::string joined_candidates(const std::vector<const ListedView*>& views) {
  std::string out;
  for (const ListedView* view : views) {
    if (!out.empty()) out += "; ";
    out += view_kind_label(view->kind);
    out += " in " + view->document;
  }
  return out;
}

}  // namespace

// The semantic model's view kinds and the generator interface's share their codes.
std::string_view view_kind_label(generator_api::DiagramViewKind kind) noexcept {
  // A value moved or added in only one of the two enums would make this cast name the wrong kind
  // without a compile error.
  const auto code = static_cast<std::uint8_t>(kind);
  return sysml_query::diagram_view_kind_label(static_cast<sysml_query::DiagramViewKind>(code));
}

std::optional<generator_api::DiagramViewKind> view_kind_of_label(std::string_view label) noexcept {
  const auto kind = sysml_query::diagram_view_kind_of_label(label);
  if (!kind) return std::nullopt;
  return static_cast<generator_api::DiagramViewKind>(static_cast<std::uint8_t>(*kind));
}

std::vector<ListedView> listed_views(const std::vector<generator_api::ViewCatalogEntry>& catalogue) {
  std::vector<ListedView> out;
  for (const generator_api::ViewCatalogEntry& entry : catalogue) {
    ListedView view;
    view.name = entry.name;
    // get_if gives null when the reference holds another alternative. That case and an empty
    // qualified name both fall back to the plain name.
    const auto* named = std::get_if<generator_api::QualifiedReference>(&entry.reference);
    view.display = named != nullptr && !named->qualified_name.empty() ? named->qualified_name.str() : view.name;
    view.document = entry.source.uri;
    view.kind = entry.kind;
    view.handle = entry.handle;
    out.push_back(std::move(view));
  }
  // Stable, so views that share a display name keep their catalogue order, also in the candidate
  // lists of the error messages.
  std::stable_sort(out.begin(), out.end(),
                   [](const ListedView& a, const ListedView& b) { return a.display < b.display; });
  return out;
}

std::string view_listing_text(const std::vector<ListedView>& views) {
  std::string out;
  for (const ListedView& view : views) {
    const std::string_view kind = view_kind_label(view.kind);
    out += kind;
    // A 10-character kind gets 12 spaces here and one more below. The separate space keeps a kind
    // of 22 characters or more apart from the name.
    if (kind.size() < 22) out.append(22 - kind.size(), ' ');
    out += ' ';
    // A name may hold what would steer the terminal: shown as the text report shows it.
    out += common::terminal_safe_text(view.display);
    out += '\n';
  }
  return out;
}

common::Result<std::string, std::string> view_listing_json(const std::vector<ListedView>& views) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ListedView& view : views) {
    list.push_back({{"qualifiedName", view.display},
                    {"kind", view_kind_label(view.kind)},
                    {"name", view.name},
                    {"document", view.document}});
  }
  try {
    // dump throws on a string that is not valid UTF-8; the catch turns that into a failure result.
    return list.dump(2) + "\n";
  } catch (const nlohmann::json::exception& error) {
    return common::failure(std::string("could not serialize the view list: ") + error.what());
  }
}

common::Result<const ListedView*, std::string> select_listed_view(const std::vector<ListedView>& views,
                                                                 const DiagramArgs& args) {
  // Precondition: args.view holds a value.
  const std::string& name = *args.view;
  std::vector<const ListedView*> named;
  for (const ListedView& view : views) {
    if (view.display == name) named.push_back(&view);
  }
  if (named.empty()) {
    if (views.empty()) return common::failure("`" + name + "` is not a diagram view: the model has no diagram views");
    std::string available;
    for (const ListedView& view : views) {
      if (!available.empty()) available += ", ";
      available += view.display;
    }
    return common::failure("`" + name + "` is not a diagram view; available views: " + available);
  }
  std::vector<const ListedView*> left;
  const std::string document = args.document ? normalized_document(*args.document) : std::string();
  // A `--kind` that names no kind matches no view.
  const auto kind = args.kind ? view_kind_of_label(*args.kind) : std::nullopt;
  for (const ListedView* view : named) {
    // An empty `kind` never equals a view's kind, which is how an unknown label rejects every
    // candidate.
    if (args.kind && view->kind != kind) continue;
    // Matches the whole URI or an ending that starts after a slash: "a.sysml" fits
    // "models/a.sysml" but not "models/ba.sysml".
    if (args.document && view->document != document && !view->document.ends_with("/" + document)) continue;
    left.push_back(view);
  }
  if (left.empty()) {
    // Lists the candidates from before the filters, so the user sees which kinds and documents the
    // name does have.
    return common::failure("no `" + name + "` view matches the given --kind/--document; `" + name +
                           "` is: " + joined_candidates(named));
  }
  if (left.size() > 1) {
    std::set<generator_api::DiagramViewKind> kinds;
    std::set<std::string_view> documents;
    for (const ListedView* view : left) {
      kinds.insert(view->kind);
      documents.insert(view->document);
    }
    // If the remaining views share one kind, the kind cannot separate them and the document is
    // advised; if they share one document, the kind is. Two kinds over two documents ask for both
    // options.
    const char* advice = kinds.size() < 2 ? "--document" : documents.size() < 2 ? "--kind" : "--kind and --document";
    return common::failure("`" + name + "` names " + std::to_string(left.size()) + " diagram views (" +
                           joined_candidates(left) + "); select one with " + advice);
  }
  return left.front();
}

}  // namespace velmar::server
