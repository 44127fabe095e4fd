#include "resolve/seed.hpp"

#include <optional>

#include "velmar/sysml_resolution/core/storage.hpp"

namespace velmar::sysml_resolution::resolve {

namespace {

bool is_library_domain(std::uint8_t kind) noexcept { return kind == 1 || kind == 2; }

}  // namespace

bool seed_matches_model(const ResolutionSeed& seed, const lower::FrozenLoweredModel& model) {
  const auto& tables = model.tables;
  const auto& documents = model.positions;
  if (seed.given) {
    return tables.references.size() == seed.covered_references() && tables.elements.size() == seed.element_count;
  }
  const lower::FrozenLoweredModel* library = seed.library ? &seed.library->model : nullptr;
  // A model joined onto the seed's own model reads its details in place and
  // holds its elements and references as its first rows; the join found its
  // first documents to be the seed's, URI by URI, so they are not compared
  // again (but in builds with checks). Any other model is walked.
  const bool joined = library != nullptr && tables.details.base() != nullptr &&
                      tables.details.base() == library->tables.details.base() &&
                      tables.details.base_size() == seed.element_count &&
                      library->tables.elements.size() == seed.element_count &&
                      library->tables.references.size() == seed.covered_references() &&
                      library->positions.size() <= documents.size();
#ifdef NDEBUG
  constexpr bool kChecked = false;
#else
  constexpr bool kChecked = true;
#endif
  const auto same_leading_documents = [&] {
    if (joined && !kChecked) return true;
    for (std::size_t d = 0; d < library->positions.size(); ++d) {
      if (documents[d].identity == library->positions[d].identity) continue;
      if (joined) throw index::InternalError("seed_matches_model: a model joined onto the seed names other documents");
      return false;
    }
    return true;
  };
  // A project layer's documents are the model's first ones, by identity;
  // they are the base whatever their domain.
  std::size_t layer_documents = 0;
  if (seed.workspace_layer) {
    if (library == nullptr || library->positions.size() > documents.size() || !same_leading_documents()) return false;
    layer_documents = library->positions.size();
  }
  const auto in_base_document = [&](lower::DocumentIdx d) {
    if (seed.workspace_layer) return d < layer_documents;
    return d < documents.size() && is_library_domain(documents[d].source_domain);
  };
  const auto in_library = [&](lower::ElementIdx e) {
    if (e >= tables.elements.size()) return false;
    return in_base_document(tables.elements[e].document);
  };
  if (tables.references.size() < seed.covered_references()) return false;
  if (tables.elements.size() < seed.element_count) return false;
  // Joined onto the seed's model, only the domains of its first documents
  // are left to ask (a layer's are its base whatever their domain).
  if (joined) {
    if (!seed.workspace_layer) {
      if (!same_leading_documents()) return false;
      for (std::size_t d = 0; d < library->positions.size(); ++d) {
        if (!in_base_document(static_cast<lower::DocumentIdx>(d))) return false;
      }
    }
  } else {
    // Elements of one document come together: each run's document is asked
    // once.
    std::optional<lower::DocumentIdx> checked;
    for (lower::ElementIdx e = 0; e < seed.element_count; ++e) {
      const lower::DocumentIdx d = tables.elements[e].document;
      if (checked == d) continue;
      if (!in_library(e)) return false;
      checked = d;
    }
    // A reference of a seed element is of a library element (checked above).
    for (std::size_t r = 0; r < seed.covered_references(); ++r) {
      const lower::ElementIdx e = tables.references[r].element;
      if (e >= seed.element_count && !in_library(e)) return false;
    }
  }
  // The seed's own elements were found in library documents above: only
  // the later ones can be roots of another document.
  for (std::size_t e = seed.element_count; e < tables.elements.size(); ++e) {
    const lower::ElementRow& row = tables.elements[e];
    if (row.owner) continue;
    if (row.document >= documents.size()) return false;
    // No element after the base's lies in a layer's document.
    if (seed.workspace_layer && row.document < layer_documents && row.document != seed.member_document) return false;
    if (is_library_domain(documents[row.document].source_domain) || row.name_state != lower::NameState::Interned) {
      continue;
    }
    const auto name = model.texts.text(row.name);
    if (!name) continue;
    if (seed.root_names.contains(*name) || seed.unresolved_first_segments.contains(*name)) return false;
  }
  return true;
}

}  // namespace velmar::sysml_resolution::resolve
