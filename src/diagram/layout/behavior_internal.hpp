#pragma once

// Helpers that the behaviour layouts of this stage share among their
// files and nobody else reads.

#include <optional>
#include <string>

#include "velmar/common/json_value.hpp"

namespace velmar::diagram {

// A pin entry's text: a text as it is; an object's "name", else its
// "label" (a text as it is, any other value as compact JSON), else empty;
// any other value as compact JSON.
[[nodiscard]] std::string pin_entry_display_text(const common::JsonValue& entry);
// A laid-out label as {"id", "text", "x" + dx, "y" + dy, "width",
// "height"}; none when its id or its text is empty.
[[nodiscard]] std::optional<common::JsonValue> dlk_label_box_absolute(const common::JsonValue& label, double dx,
                                                                      double dy);

}  // namespace velmar::diagram
