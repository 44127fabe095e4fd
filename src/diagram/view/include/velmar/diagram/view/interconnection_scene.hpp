#pragma once

// The canonical scene of an interconnection view, collected once from a
// diagram product: what its prepared records and the scene JSON an editor's
// view data carries are both written from. Node ids are "n:<index>".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmar/diagram/view/kind_names.hpp"
#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram {

// One part of the scene (or an item above a part): the container is the
// nearest owner among the shown nodes, reached through ports only (each
// owner visited once), and the ports passed name the dotted `name` from
// the container down.
struct ScenePart {
  std::uint64_t index = 0;
  std::string semantic;
  std::string name;
  const char* kind = "part";
  std::string display_kind;
  NotationRole role = NotationRole::Unsupported;
  std::optional<std::string> type_name;
  std::optional<std::uint64_t> container;
  PreparedLocation location;
};

// One port of the scene, carried by a shown part through the ports it is
// nested in (`bus`: the outermost of them).
struct ScenePort {
  std::uint64_t index = 0;
  std::string semantic;
  std::uint64_t carrier = 0;
  std::optional<std::uint64_t> bus;
  std::string name;
  std::optional<std::string> type_name;
  std::optional<std::string> direction;
  bool conjugated = false;
  PreparedLocation location;
};

// An end of a connector: the part's id and the port's ("" for the part).
struct SceneEnd {
  std::string node;
  std::string port;
};

struct SceneConnector {
  std::size_t edge = 0;  // its position among the projection's edges
  bool flow = false;
  std::optional<std::string> label;
  SceneEnd source;
  SceneEnd target;
};

// The canonical scene of an interconnection view: what its scene JSON and
// its prepared records are both written from.
struct InterconnectionScene {
  std::vector<ScenePart> parts;
  std::vector<ScenePort> ports;
  std::vector<SceneConnector> connectors;
  std::vector<std::uint64_t> roots;  // exposed roots among the shown nodes
};

}  // namespace velmar::diagram
