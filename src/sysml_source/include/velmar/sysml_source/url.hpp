#pragma once

// A URL parsed and serialised by the rules of the WHATWG URL Standard (the
// subset needed for document URIs: absolute URLs, special and opaque hosts,
// IPv4/IPv6 hosts, ports with default elision, dot segments, percent-encode
// sets and the file-scheme quirks). Relative references are not resolved.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::sysml_source {

class Url;

struct UrlParseResult;

class Url {
 public:
  // Parses an absolute URL. On failure the result carries a short reason
  // such as "relative URL without a base" or "invalid port number".
  static UrlParseResult parse(std::string_view input);
  // Convenience: the URL or nothing.
  static std::optional<Url> try_parse(std::string_view input);

  // The serialised form (href).
  const std::string& as_str() const { return parts().href_; }

  std::string_view scheme() const { return parts().scheme_; }
  std::string_view username() const { return parts().username_; }
  std::optional<std::string_view> password() const;
  // Serialised host; absent for URLs without an authority. Empty for file
  // URLs whose host is empty.
  std::optional<std::string_view> host() const;
  std::optional<std::uint16_t> port() const { return parts().port_; }
  // Serialised path ("/a/b" or the opaque path text).
  std::string path() const;
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;
  bool has_opaque_path() const { return parts().opaque_path_; }
  bool is_special() const;

  // The host setter of the URL Standard. Returns false (and leaves the URL
  // unchanged) when the value is rejected.
  bool set_host(std::string_view value);
  // Appends "/" to a hierarchical path unless it already ends with one.
  void ensure_trailing_slash();

  // File URL of an absolute path. Every component is percent-encoded with
  // the path set plus "/", "%", "\", "|" and DEL, so every byte of the name
  // survives the round trip. Nothing for a relative path.
  static std::optional<Url> from_file_path(const std::filesystem::path& path);
  // The local path a file URL names: scheme "file", no host (or an empty
  // one), no encoded "/" or NUL inside a segment. Nothing otherwise.
  std::optional<std::filesystem::path> to_file_path() const;

  // The default port of a special scheme, if it has one.
  static std::optional<std::uint16_t> default_port(std::string_view scheme);

  friend bool operator==(const Url& a, const Url& b) { return a.as_str() == b.as_str(); }
  friend bool operator<(const Url& a, const Url& b) { return a.as_str() < b.as_str(); }

 private:
  friend class UrlParser;

  // The parsed URL. Copies of a URL share it (a document's URL is copied
  // with the document into every build's sources, at every keystroke of a
  // session); a change makes a new one.
  struct Parts {
    std::string href_;
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;
    std::optional<std::uint16_t> port_;
    bool opaque_path_ = false;
    std::string opaque_;
    std::vector<std::string> path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;

    std::string path() const;
    void reserialise();
  };
  // The parts of an empty URL (a default-made or moved-from one).
  static const Parts& empty_parts();
  const Parts& parts() const { return parts_ ? *parts_ : empty_parts(); }

  std::shared_ptr<const Parts> parts_;
};

// A parse outcome: the URL, or the reason it was rejected.
struct UrlParseResult {
  std::optional<Url> url;  // set on success
  std::string error;       // set on failure
};

std::ostream& operator<<(std::ostream& out, const Url& url);

}  // namespace velmar::sysml_source
