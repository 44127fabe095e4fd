/*
 * Looks up custom methods by name, checks whether their params may be present, and passes requests
 * to the registered extensions, whose order decides who answers.
 */
#include "velmar/lsp_server/custom/custom_methods.hpp"
#include "velmar/lsp_server/custom/extensions.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velmar::lsp_server::custom {

// Returns a pointer into the table, or null for an unknown name.
const CustomMethod* find_custom_method(std::string_view name) noexcept {
  for (const CustomMethod& method : custom_method_table) {
    if (method.name == name) return &method;
  }
  return nullptr;
}

// For shapes other than None only presence is checked, not content. For None, absent params and {}
// pass, while [] is refused as "Unexpected params: []".
std::optional<ParamsRefusal> refuse_params(ParamsShape shape, std::optional<std::string_view> params) {
  if (shape != ParamsShape::None) {
    if (!params) return ParamsRefusal{-32602, "Missing params field"};
    return std::nullopt;
  }
  if (!params) return std::nullopt;
  // The transport read the text already; it is written back compact.
  const nlohmann::ordered_json value = nlohmann::ordered_json::parse(params->begin(), params->end(), nullptr, false);
  if (value.is_object() && value.empty()) return std::nullopt;
  // Text that does not parse is discarded without an exception and quoted as received.
  return ParamsRefusal{-32602, "Unexpected params: " + (value.is_discarded() ? std::string(*params) : value.dump())};
}

std::vector<std::string> collect_extension_methods(const RequestExtensions& extensions) {
  std::vector<std::string> names;
  for (const auto& extension : extensions) {
    for (std::string& name : extension->custom_methods()) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  // std::unique removes only neighbouring duplicates, so the sort must come first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

ExtensionAnswer dispatch_extension_request(const RequestExtensions& extensions, std::string_view method,
                                           std::string_view params, const ExtensionContext& context) {
  for (const auto& extension : extensions) {
    // An extension declines with an empty optional; the first answer, even a failure, ends the
    // search.
    std::optional<ExtensionAnswer> answer = extension->handle_request(method, std::string(params), context);
    if (answer) return std::move(*answer);
  }
  return ExtensionAnswer::failure(-32601, "Method not found");
}

}  // namespace velmar::lsp_server::custom
