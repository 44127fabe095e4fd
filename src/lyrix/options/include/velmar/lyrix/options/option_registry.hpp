#pragma once

// The layout options the engine knows: one `LayoutOptionData` per option
// with its value kind, targets and parser, in registration order (core
// options first, then each algorithm's set). Ids resolve in full, by a
// unique suffix that follows a ".", or by a legacy id. A registry is built
// once and never changes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmar/lyrix/graph/property_value.hpp"

namespace velmar::common {
class JsonValue;
}

namespace velmar::lyrix::options {

enum class OptionValueKind : std::uint8_t { Text, Bool, Int, Double, Enum, EnumSet, Parsed, Object };

// The kinds of element an option is meant for; descriptive only.
using OptionTargets = std::uint8_t;
inline constexpr OptionTargets kP = 1;   // a node as the parent of a graph
inline constexpr OptionTargets kN = 2;   // nodes
inline constexpr OptionTargets kE = 4;   // edges
inline constexpr OptionTargets kPo = 8;  // ports
inline constexpr OptionTargets kL = 16;  // labels

// Text to a boxed value, or null when the text is not acceptable.
using OptionParser = std::unique_ptr<PropertyValue> (*)(std::string_view text);

struct LayoutOptionData {
  OptionValueKind kind = OptionValueKind::Text;
  std::string_view id;
  std::string_view group;
  std::span<const std::string_view> legacy_ids;
  OptionTargets targets = 0;
  OptionParser parser = nullptr;

  // The option's value for a text: none for "null", for the empty text
  // (except flag sets), for a text that does not convert and for a number,
  // vector, chain or spacing that is not finite.
  std::unique_ptr<PropertyValue> parse_value(std::string_view text) const;
};

class OptionRegistry {
 public:
  // Registers every option, core first, then layered, force, stress,
  // radial, rectpacking, mrtree, topdownpacking, SPOrE and DisCo.
  static OptionRegistry build();

  std::span<const LayoutOptionData> options() const { return options_; }

  // The record whose id or legacy id equals the text (the later record of a
  // repeated id).
  const LayoutOptionData* option_by_id(std::string_view id) const;
  // A full id, else the one record whose id ends with "." + text, else the
  // one record with such a legacy id; none when empty, unknown or ambiguous.
  const LayoutOptionData* find_option(std::string_view key) const;

  void register_option(const LayoutOptionData& record);

 private:
  struct SuffixHit {
    std::uint32_t record = 0;
    std::uint32_t count = 0;
  };
  using Index = std::unordered_map<std::string_view, std::uint32_t>;
  using SuffixIndex = std::unordered_map<std::string_view, SuffixHit>;

  static void add_suffixes(SuffixIndex& index, std::string_view id, std::uint32_t record);

  std::vector<LayoutOptionData> options_;
  Index by_id_;
  SuffixIndex id_suffixes_;
  SuffixIndex legacy_suffixes_;
};

// The registry shared by every caller, built on first use.
const OptionRegistry& option_registry();

// The text an option value of the JSON graph is parsed from: null, true,
// false, integers in decimal, doubles by their shortest text (40.0), strings
// as they are, arrays and objects as compact JSON.
std::string option_value_text(const common::JsonValue& value);

}  // namespace velmar::lyrix::options
