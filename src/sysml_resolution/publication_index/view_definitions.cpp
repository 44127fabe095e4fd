/*
 * Decides from a view definition's interned name whether it is a standard one and which view kind
 * it stands for. Both answers use one helper, which yields a name just for an in-range ViewDef
 * element with an interned name. The standard check also looks at the element's document and
 * reports a bad index as an error, while the kind lookup answers none.
 */
#include "publication_index/view_definitions.hpp"

#include <algorithm>

namespace velmar::sysml_resolution::index {

namespace {

std::optional<std::string_view> view_definition_name(const lower::FrozenLoweredModel& model, ElementIdx element) {
  const auto& elements = model.tables.elements;
  if (element >= elements.size() || elements[element].kind != lower::ElementKind::ViewDef) return std::nullopt;
  if (elements[element].name_state != lower::NameState::Interned) return std::nullopt;
  return model.texts.text(elements[element].name);
}

}  // namespace

Indexed<bool> is_standard_view_definition(const PublicationIndex& publication, ElementIdx element) {
  const auto& model = publication.model;
  const auto& elements = model.tables.elements;
  if (element >= elements.size()) return StorageError::invalid();
  if (elements[element].kind != lower::ElementKind::ViewDef) return false;
  const lower::DocumentIdx document = elements[element].document;
  if (document >= model.positions.size()) return StorageError::invalid();
  // Domain 0 is the workspace: a user's own GridView is not standard, yet
  // view_kind_of_definition_name still gives it a kind.
  if (model.positions[document].source_domain == 0) return false;
  const auto name = view_definition_name(model, element);
  if (!name) return false;
  return *name == "View" ||
         std::find(kViewKindDefinitionNames.begin(), kViewKindDefinitionNames.end(), *name) !=
             kViewKindDefinitionNames.end();
}

std::optional<std::uint8_t> view_kind_of_definition_name(const lower::FrozenLoweredModel& model, ElementIdx element) {
  const auto name = view_definition_name(model, element);
  if (!name) return std::nullopt;
  const auto found = std::find(kViewKindDefinitionNames.begin(), kViewKindDefinitionNames.end(), *name);
  if (found == kViewKindDefinitionNames.end()) return std::nullopt;
  // The array position is the code, so "GridView" gives 6; reordering the names would change the
  // codes.
  return static_cast<std::uint8_t>(found - kViewKindDefinitionNames.begin());
}

}  // namespace velmar::sysml_resolution::index
