#pragma once

// Request extensions: sources of custom methods beyond the server's own
// (`sysml/libraryStatus` is one). The server holds an ordered list, fixed
// at start; a method is registered once, after the standard and the
// server's custom methods, so an extension never takes over one of those.
// A request for an extension method is offered to each extension in order;
// the first that does not decline answers, and when all decline it is
// -32601 "Method not found".

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::lsp_server::custom {

/// What an extension answers: a result (JSON text) or an error.
struct ExtensionAnswer {
  std::optional<std::string> result;
  int error_code = -32603;
  std::string error_message;

  static ExtensionAnswer ok(std::string result_json) { return {std::move(result_json), -32603, {}}; }
  static ExtensionAnswer failure(int code, std::string message) { return {std::nullopt, code, std::move(message)}; }
};

/// What the server hands an extension beside the request: its name and
/// version (no extension reads more today).
struct ExtensionContext {
  std::string_view server_name;
  std::string_view server_version;
};

/// Shared read-only, so it may serve several requests at once; its bodies
/// run on the blocking pool.
class RequestExtension {
 public:
  virtual ~RequestExtension() = default;
  [[nodiscard]] virtual std::vector<std::string> custom_methods() const = 0;
  /// Nothing when it declines the method. `params` is the request's own
  /// JSON text (the extension's copy).
  [[nodiscard]] virtual std::optional<ExtensionAnswer> handle_request(std::string_view method, std::string params,
                                                                      const ExtensionContext& context) const = 0;
};

using RequestExtensions = std::vector<std::shared_ptr<const RequestExtension>>;

/// Every extension's method names, in list order, then sorted bytewise
/// with repeats removed.
[[nodiscard]] std::vector<std::string> collect_extension_methods(const RequestExtensions& extensions);

/// The answer of the first extension that takes `method`; -32601 "Method
/// not found" when none does.
[[nodiscard]] ExtensionAnswer dispatch_extension_request(const RequestExtensions& extensions, std::string_view method,
                                                         std::string_view params, const ExtensionContext& context);

}  // namespace velmar::lsp_server::custom
