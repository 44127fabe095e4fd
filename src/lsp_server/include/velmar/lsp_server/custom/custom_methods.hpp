#pragma once

// The server's own custom methods, in registration order (after the
// standard methods), and the rule each applies to the request's `params`
// before its body runs:
//
// - a raw value or a parameter record: `params` must be there, else -32602
//   "Missing params field" (`"params": null` counts as absent);
// - none (`sysml/serverStats`, `sysml/clearCache`): `params` must be absent
//   or an empty object (what many clients send for a request without
//   parameters), else -32602 "Unexpected params: " and the params as compact
//   JSON.
//
// Extension methods take a raw value. Admission before that (-32002 "Server
// not initialized", -32600 "Invalid request" after shutdown) is the
// dispatcher's, for every request alike.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmar::lsp_server::custom {

enum class ParamsShape : std::uint8_t { RawValue, Record, None };

struct CustomMethod {
  std::string_view name;
  ParamsShape params;
  /// Its body waits (for the sessions' actors or the publication of the
  /// edit before it) or computes for long (views, layouts, generators): it
  /// runs on the blocking pool.
  bool blocking = false;
  /// The model URI its record names is resolved before it answers.
  bool resolves_model_uri = false;
};

inline constexpr std::array<CustomMethod, 11> custom_method_table = {{
    {"sysml/featureInspector", ParamsShape::RawValue, true},
    {"sysml/serverStats", ParamsShape::None},
    {"sysml/clearCache", ParamsShape::None, true},
    {"sysml/librarySearch", ParamsShape::RawValue},
    {"velmar/generate", ParamsShape::Record, true, true},
    {"velmar/diagramViews", ParamsShape::Record, true, true},
    {"velmar/diagramPresentation", ParamsShape::Record, true},
    {"velmar/diagram", ParamsShape::Record, true, true},
    {"velmar/layout", ParamsShape::Record, true},
    {"velmar/draw", ParamsShape::Record, true},
    {"velmar/stateTransitionViews", ParamsShape::Record, true, true},
}};

[[nodiscard]] const CustomMethod* find_custom_method(std::string_view name) noexcept;

struct ParamsRefusal {
  int code = -32602;
  std::string message;
};

/// The refusal of a request's `params` (JSON text, absent when the request
/// has none or null) under `shape`; nothing when they are admitted.
[[nodiscard]] std::optional<ParamsRefusal> refuse_params(ParamsShape shape, std::optional<std::string_view> params);

}  // namespace velmar::lsp_server::custom
