/*
 * Builds the text content of a diagram node: its header, typing, member lists and collapsible
 * sections, all read from the node's attributes. build_node_compartments drives the work and sends
 * each list through one of two collectors, one for general items and one for ports. Both end in
 * row_from_text, which cleans the text and drops rows that come out empty. Sections are gathered
 * first, and the stored expand state is applied to them afterwards.
 */
#include "velmar/diagram/view/compartments.hpp"

#include <array>

#include "velmar/common/unicode_case.hpp"
#include "velmar/common/utf8.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

const JsonValue* text_member(const JsonValue& object, std::string_view key) {
  return json_member_of_kind(object, key, JsonValue::Kind::String);
}

void append_items(std::vector<DetailItemWire>& out, const AttributeMap& attributes, std::string_view key) {
  for (DetailItemWire& item : collect_detail_items(attributes.find(key))) out.push_back(std::move(item));
}

std::vector<DetailItemWire> items_of(const AttributeMap& attributes, std::string_view key) {
  return collect_detail_items(attributes.find(key));
}

// The kind with its first character upper-cased by the full mapping.
std::string section_title(std::string_view kind) {
  if (kind.empty()) return "Members";
  // The cut falls after the whole first code point, so a first letter of several bytes is not
  // split.
  const std::size_t first = common::decode_utf8_at(kind, 0).length;
  return common::unicode_upper(kind.substr(0, first)) + std::string(kind.substr(first));
}

// Every row passes through here. White space is trimmed before the emptiness test, so a text of
// blanks gives no row.
std::optional<DetailItemWire> row_from_text(std::string_view raw, std::optional<std::string> declared_in) {
  std::string text = collapse_double_brackets(common::trim_unicode_white_space(raw));
  if (text.empty()) return std::nullopt;
  return DetailItemWire{std::move(text), std::move(declared_in)};
}

}  // namespace

// Each pass halves runs of brackets, and passes repeat while "[[" is left: "[[[[a]]]]" becomes
// "[[a]]" and then "[a]". Closing pairs are reduced only in passes started by an opening pair, so
// "a]]" stays as it is. Every pass shortens the text, so the loop ends.
std::string collapse_double_brackets(std::string_view text) {
  std::string s(text);
  const auto replace_pairs = [](const std::string& in, char bracket) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      out.push_back(in[i]);
      if (in[i] == bracket && i + 1 < in.size() && in[i + 1] == bracket) ++i;
    }
    return out;
  };
  while (s.find("[[") != std::string::npos) {
    std::string next = replace_pairs(replace_pairs(s, '['), ']');
    if (next == s) break;
    s = std::move(next);
  }
  return s;
}

std::optional<DetailItemWire> detail_item_from_json(const JsonValue& item) {
  if (item.kind() == JsonValue::Kind::String) return row_from_text(item.as_string(), std::nullopt);
  if (item.kind() != JsonValue::Kind::Object) return std::nullopt;
  const JsonValue* name = text_member(item, "name");
  const JsonValue* display = text_member(item, "displayText");
  // A displayText that is a string wins even when it is empty, and the item is then dropped
  // without trying the name. An object with neither gives no row.
  std::string_view raw = display != nullptr ? std::string_view(display->as_string())
                         : name != nullptr  ? common::trim_unicode_white_space(name->as_string())
                                            : std::string_view();
  std::optional<std::string> declared_in;
  if (const JsonValue* declared = text_member(item, "declaredIn"); declared != nullptr && !declared->as_string().empty()) {
    declared_in = declared->as_string();
  }
  return row_from_text(raw, std::move(declared_in));
}

// Only these three exact spellings add a prefix; any other direction is ignored and the name is
// returned alone.
std::string with_direction_prefix(std::string_view name, const std::optional<std::string>& direction) {
  if (direction && (*direction == "in" || *direction == "out" || *direction == "inout")) {
    return *direction + " " + std::string(name);
  }
  return std::string(name);
}

// Name "p", direction "in", type "T", conjugated and multiplicity "[2]" give "in p : ~T [2]".
// Without a type the colon is left out, and so is the tilde. A member that is not an object still
// gives a row called "Unnamed", where detail_item_from_json would give none.
std::optional<DetailItemWire> port_detail_item(const JsonValue& member) {
  std::string text;
  if (member.kind() != JsonValue::Kind::Object) {
    text = "Unnamed";
  } else {
    const JsonValue* name = text_member(member, "name");
    const JsonValue* type_name = text_member(member, "typeName");
    const JsonValue* direction = text_member(member, "direction");
    const JsonValue* multiplicity = text_member(member, "multiplicity");
    std::string head = with_direction_prefix(name != nullptr ? name->as_string() : std::string("Unnamed"),
                                             direction != nullptr ? std::optional(direction->as_string()) : std::nullopt);
    std::string type = type_name != nullptr ? type_name->as_string() : std::string();
    if (!type.empty() && json_member_is_true(member, "conjugated")) {
      type = "~" + type;
    }
    const std::string suffix = multiplicity != nullptr ? " " + multiplicity->as_string() : std::string();
    text = type.empty() ? head + suffix : head + " : " + type + suffix;
  }
  return row_from_text(text, std::nullopt);
}

std::vector<DetailItemWire> collect_detail_items(const JsonValue* items) {
  std::vector<DetailItemWire> out;
  for (const JsonValue& item : json_elements(items)) {
    if (auto row = detail_item_from_json(item)) out.push_back(std::move(*row));
  }
  return out;
}

std::vector<DetailItemWire> collect_port_detail_items(const JsonValue* members) {
  std::vector<DetailItemWire> out;
  for (const JsonValue& member : json_elements(members)) {
    if (auto row = port_detail_item(member)) out.push_back(std::move(*row));
  }
  return out;
}

// The order of the steps matters: sections are added in display order, and the saved state can
// only reach those already in the list.
CompartmentsWire build_node_compartments(std::string_view label, std::string_view kind, const AttributeMap& attributes) {
  CompartmentsWire out;
  // Typing.
  for (std::string_view key : {"typedByName", "partType", "type", "typedBy", "typing"}) {
    // The first key that yields a string decides the type name, so the order of the keys is their
    // priority.
    if (auto typing = read_attribute_string(attributes, key)) {
      out.typed_by_name = read_attribute_flag(attributes, "conjugated") ? "~" + *typing : std::move(*typing);
      break;
    }
  }
  // Item lists.
  std::vector<DetailItemWire> inherited_attributes = items_of(attributes, "generalViewInheritedAttributes");
  std::vector<DetailItemWire> inherited_parts = items_of(attributes, "generalViewInheritedParts");
  std::vector<DetailItemWire> package_members = items_of(attributes, "generalViewPackageMembers");
  // These lists are joined, not used as fallbacks, so a member listed under two keys appears
  // twice.
  append_items(package_members, attributes, "packageMembers");
  append_items(package_members, attributes, "members");
  std::vector<DetailItemWire> imports = items_of(attributes, "generalViewImports");
  append_items(imports, attributes, "imports");

  // Typed sections, then the fixed ones.
  for (const JsonValue& compartment : json_elements(attributes.find("typedCompartments"))) {
    if (compartment.kind() != JsonValue::Kind::Object) continue;
    const JsonValue* kind_value = text_member(compartment, "kind");
    const std::string section_kind = kind_value != nullptr ? kind_value->as_string() : std::string("members");
    const JsonValue* provenance = text_member(compartment, "provenance");
    const bool inherited = provenance != nullptr && provenance->as_string() == "inherited";
    std::vector<DetailItemWire> items = collect_port_detail_items(compartment.find("members"));
    if (items.empty()) continue;
    // A kind of "ports" gives the key "direct-ports" and title "Ports", or "inherited-ports" and
    // "Inherited ports". Inherited sections start collapsed. Sections of the same kind and
    // provenance share a key, and so also share their saved state.
    out.collapsible_sections.push_back(SectionWire{std::string(inherited ? "inherited-" : "direct-") + section_kind,
                                                   inherited ? "Inherited " + section_kind : section_title(section_kind),
                                                   std::move(items), inherited});
  }
  const auto add_fixed = [&](std::string_view key, std::string_view title, std::vector<DetailItemWire>& items,
                             bool collapsed) {
    // The items are moved out of the caller's list, which must not be read afterwards. An empty
    // list adds no section.
    if (!items.empty()) out.collapsible_sections.push_back({std::string(key), std::string(title), std::move(items), collapsed});
  };
  add_fixed("inherited-attributes", "Inherited attributes", inherited_attributes, true);
  add_fixed("inherited-parts", "Inherited parts", inherited_parts, true);
  add_fixed("package-members", "Members", package_members, false);
  add_fixed("imports", "Imports", imports, true);

  if (const JsonValue* states = attributes.find("compartmentSectionState");
      states != nullptr && states->kind() == JsonValue::Kind::Object) {
    for (SectionWire& section : out.collapsible_sections) {
      const JsonValue* expanded = states->find(section.key);
      // The saved value says whether the section is expanded, hence the negation. A missing or
      // non-boolean value keeps the default set above.
      if (expanded != nullptr && expanded->kind() == JsonValue::Kind::Bool) section.collapsed = !expanded->as_bool();
    }
  }

  // Header.
  if (read_attribute_flag(attributes, "requiredConstraint")) {
    // The first matching case wins: a required constraint hides the kind entirely, and an end
    // feature takes precedence over an authored reference. An authored reference of kind
    // "PartUsage" gives "ref PartUsage".
    out.header.stereotype = "require constraint";
  } else if (kind.empty()) {
    out.header.stereotype = "element";
  } else if (read_attribute_flag(attributes, "isEnd")) {
    // `end supplier : T;` is a reference whose keyword is "end" alone.
    out.header.stereotype = kind == "ReferenceUsage" ? std::string("end") : "end " + std::string(kind);
  } else if (read_attribute_flag(attributes, "authoredReference")) {
    out.header.stereotype = "ref " + std::string(kind);
  } else {
    out.header.stereotype = kind;
  }
  // A definition has no direction of its own: what its features present
  // belongs to its usages.
  const JsonValue* direction = kind.ends_with("Definition") ? nullptr : attributes.find("direction");
  out.header.name = with_direction_prefix(
      label.empty() ? std::string_view("Unnamed") : label,
      direction != nullptr && direction->kind() == JsonValue::Kind::String ? std::optional(direction->as_string())
                                                                            : std::nullopt);
  out.multiplicity = read_attribute_string(attributes, "multiplicity");

  out.attributes = items_of(attributes, "generalViewDirectAttributes");
  // Here the second key is a true fallback, read only when the first produced no rows. An array
  // whose items were all dropped counts as empty too. Parts and ports follow the same rule.
  if (out.attributes.empty()) out.attributes = items_of(attributes, "attributes");
  out.parts = items_of(attributes, "generalViewDirectParts");
  if (out.parts.empty()) out.parts = items_of(attributes, "parts");
  out.ports = items_of(attributes, "generalViewDirectPorts");
  if (out.ports.empty()) out.ports = items_of(attributes, "ports");
  return out;
}

}  // namespace velmar::diagram
