#include "velmar/sysml_resolution/resolve/anchor_lookup.hpp"

#include <vector>

namespace velmar::sysml_resolution::resolve {
namespace {

std::vector<std::string_view> split_qualified_name(std::string_view text) {
  std::vector<std::string_view> segments;
  for (std::size_t at = 0;;) {
    const std::size_t separator = text.find("::", at);
    if (separator == std::string_view::npos) {
      segments.push_back(text.substr(at));
      return segments;
    }
    segments.push_back(text.substr(at, separator - at));
    at = separator + 2;
  }
}

bool is_standard_library_element(const lower::FrozenLoweredModel& model, lower::ElementIdx e) {
  const auto document = model.tables.elements[e].document;
  return document < model.positions.size() && model.positions[document].source_domain == kStandardLibrarySource;
}

// Whether the owners of `e`, read upward, carry `path` from its last segment
// to its first and the owner reached last is a root.
bool owner_chain_matches(const lower::FrozenLoweredModel& model, lower::ElementIdx e,
                         std::span<const std::string_view> path) {
  const auto& elements = model.tables.elements;
  lower::ElementIdx current = e;
  for (auto segment = path.rbegin(); segment != path.rend(); ++segment) {
    const auto owner = elements[current].owner;
    if (!owner || *owner >= elements.size()) return false;
    const lower::ElementRow& row = elements[*owner];
    if (row.name_state != lower::NameState::Interned) return false;
    const auto text = model.texts.text(row.name);
    if (!text || *text != *segment) return false;
    current = *owner;
  }
  return !elements[current].owner.has_value();
}

AnchorLookup lookup_answer(std::vector<lower::ElementIdx> found) {
  AnchorLookup answer;
  if (found.empty()) return answer;
  if (found.size() == 1) {
    answer.tag = AnchorLookup::Tag::Found;
    answer.element = found.front();
    return answer;
  }
  answer.tag = AnchorLookup::Tag::Ambiguous;
  found.shrink_to_fit();
  answer.candidates = std::move(found);
  return answer;
}

}  // namespace

QualifiedNameIndex::QualifiedNameIndex(const lower::FrozenLoweredModel& model) : model_(&model) {
  const auto& elements = model.tables.elements;
  const std::uint32_t names = model.texts.size();
  std::vector<std::uint32_t> counts(names, 0);
  const auto named = [&](lower::ElementIdx e) {
    return elements[e].name_state == lower::NameState::Interned && elements[e].name < names &&
           is_standard_library_element(model, e);
  };
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    if (named(e)) ++counts[elements[e].name];
  }
  by_name_.rows.resize(names);
  std::uint32_t sum = 0;
  for (std::uint32_t id = 0; id < names; ++id) {
    by_name_.rows[id] = {sum, sum + counts[id]};
    sum += counts[id];
  }
  by_name_.values.resize(sum);
  for (std::uint32_t id = 0; id < names; ++id) counts[id] = by_name_.rows[id].start;
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    if (named(e)) by_name_.values[counts[elements[e].name]++] = e;
  }
}

AnchorLookup QualifiedNameIndex::find(std::string_view qualified_name) const {
  const auto segments = split_qualified_name(qualified_name);
  const auto id = model_->texts.find(segments.back());
  if (!id) return {};
  const std::span<const std::string_view> path(segments.data(), segments.size() - 1);
  std::vector<lower::ElementIdx> found;
  for (const lower::ElementIdx e : by_name_.row(*id)) {
    if (owner_chain_matches(*model_, e, path)) found.push_back(e);
  }
  return lookup_answer(std::move(found));
}

AnchorLookup find_element_by_qualified_name(const lower::FrozenLoweredModel& model, std::string_view qualified_name) {
  const auto segments = split_qualified_name(qualified_name);
  const auto id = model.texts.find(segments.back());
  if (!id) return {};
  const std::span<const std::string_view> path(segments.data(), segments.size() - 1);
  const auto& elements = model.tables.elements;
  std::vector<lower::ElementIdx> found;
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    if (elements[e].name_state == lower::NameState::Interned && elements[e].name == *id &&
        is_standard_library_element(model, e) && owner_chain_matches(model, e, path)) {
      found.push_back(e);
    }
  }
  return lookup_answer(std::move(found));
}

}  // namespace velmar::sysml_resolution::resolve
