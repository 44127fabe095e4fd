// The interconnection drawing's facts of a part's and a connector's record,
// read from the fields the record's writer writes as its attributes, by the
// rules of the attribute readers: texts trimmed, a null text empty.

#include <string>

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram {

namespace {

std::string trimmed_fact(std::string_view text) { return std::string(common::trim_unicode_white_space(text)); }

std::string trimmed_optional_fact(const std::optional<std::string>& text) {
  return text ? trimmed_fact(std::string_view(*text)) : std::string();
}

// A port is written with its own id, name and (unless a proxy) direction,
// semantic id, multiplicity "[1]", type and conjugation; its scene port id
// under "attributes" is its id.
InterconnectionPortFacts record_port_facts(const InterconnectionPort& port) {
  InterconnectionPortFacts facts;
  facts.name = port.name;
  if (!port.id.empty()) facts.tooltip_id = port.id;
  facts.proxy = port.proxy;
  facts.multiplicity = "[1]";
  if (port.proxy) {
    facts.label = port_label_text(port.name, false, {});
    facts.qualified_name = port.id;
    return facts;
  }
  facts.label = port_label_text(port.name, port.conjugated, port.port_type.value_or(std::string()));
  facts.direction = port.direction;
  facts.port_type = port.port_type.value_or(std::string());
  facts.direction_text = port.direction.value_or(std::string());
  facts.qualified_name = port.semantic_id.empty() ? port.id : port.semantic_id;
  return facts;
}

}  // namespace

InterconnectionPartFacts interconnection_part_facts(const PartNodeAttributes& part) {
  InterconnectionPartFacts facts;
  if (std::string_view role = notation_role_texts()[static_cast<std::size_t>(part.notation_role)]; !role.empty()) {
    facts.notation_role = std::string(role);
  }
  facts.part_type = trimmed_optional_fact(part.part_type);
  if (part.disclosure != PreparedDisclosure::Unset) {
    facts.disclosure = part.disclosure == PreparedDisclosure::Expanded ? "expanded" : "collapsed";
  }
  if (part.closed_parts && *part.closed_parts != 0) facts.closed_parts = part.closed_parts;
  std::vector<InterconnectionPortFacts>& details = facts.port_details.emplace();
  details.reserve(part.ports.size());
  for (const InterconnectionPort& port : part.ports) {
    details.push_back(record_port_facts(port));
    if (port.listed) facts.listed_ports.push_back(port.name);
  }
  return facts;
}

InterconnectionConnectorFacts interconnection_connector_facts(const ConnectorAttributes& connector) {
  InterconnectionConnectorFacts facts;
  facts.typed_projection = true;
  facts.port_family = connector.port_family;
  if (connector.port_family) facts.port_family_label = trimmed_fact(connector.port_family_label);
  facts.item_type = trimmed_optional_fact(connector.item_type);
  facts.relation_type = trimmed_fact(connector.relation_type);
  facts.junction = trimmed_optional_fact(connector.junction);
  facts.source_port_id = trimmed_fact(connector.source_port_id);
  facts.source_id = facts.source_port_id;
  facts.target_port_id = trimmed_fact(connector.target_port_id);
  facts.target_id = facts.target_port_id;
  return facts;
}

}  // namespace velmar::diagram
