#include "velmar/sysml_source/url.hpp"

#include "url_host.hpp"
#include "velmar/sysml_source/path_compare.hpp"

namespace velmar::sysml_source {

using url_detail::EncodeSet;
using url_detail::percent_encode_into;

namespace {

constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Strips leading and trailing C0 controls and spaces, removes tabs and newlines.
std::string preprocess(std::string_view input) {
  std::size_t start = 0;
  std::size_t end = input.size();
  while (start < end && static_cast<unsigned char>(input[start]) <= 0x20) ++start;
  while (end > start && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - start);
  for (std::size_t i = start; i < end; ++i) {
    const char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

// The basic URL parser of the URL Standard, without a base URL.
class UrlParser {
 public:
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  // Runs the state machine; gives an error text on failure, empty on success.
  static std::string run(Url& url, std::string_view input, State state, bool state_override);

 private:
  static void shorten_path(Url& url) {
    if (url.scheme_ == "file" && url.path_.size() == 1 && is_normalized_windows_drive_letter(url.path_[0])) return;
    if (!url.path_.empty()) url.path_.pop_back();
  }
};

std::string UrlParser::run(Url& url, std::string_view input, State state, bool state_override) {
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  std::ptrdiff_t pointer = 0;
  auto char_at = [&](std::ptrdiff_t i) -> int {
    return (i >= 0 && i < n) ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)]) : kEof;
  };
  auto remaining_starts_with = [&](char ch) { return char_at(pointer + 1) == ch; };
  const auto special = [&]() { return is_special_scheme(url.scheme_); };

  while (true) {
    const int c = char_at(pointer);
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer += to_lower(static_cast<char>(c));
          state = State::Scheme;
        } else if (!state_override) {
          state = State::NoScheme;
          --pointer;
        } else {
          return "relative URL without a base";
        }
        break;

      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += to_lower(static_cast<char>(c));
        } else if (c == ':') {
          url.scheme_ = buffer;
          buffer.clear();
          if (url.scheme_ == "file") {
            state = State::File;
          } else if (special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::PathOrAuthority;
            ++pointer;
          } else {
            url.opaque_path_ = true;
            url.opaque_.clear();
            state = State::OpaquePath;
          }
        } else {
          return "relative URL without a base";
        }
        break;

      case State::NoScheme:
        return "relative URL without a base";

      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --pointer;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --pointer;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char ch : buffer) {
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_into(std::string_view(&ch, 1), EncodeSet::Userinfo,
                                password_token_seen ? url.password_ : url.username_);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return "empty host";
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Host:
        if (state_override && url.scheme_ == "file") {
          --pointer;
          state = State::FileHost;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return "empty host";
          auto host = url_detail::parse_host(buffer, !special());
          if (!host.host) return host.error;
          url.host_ = std::move(*host.host);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --pointer;
          if (special() && buffer.empty()) return "empty host";
          if (state_override && buffer.empty() &&
              (!url.username_.empty() || !url.password_.empty() || url.port_)) {
            return {};
          }
          auto host = url_detail::parse_host(buffer, !special());
          if (!host.host) return host.error;
          url.host_ = std::move(*host.host);
          buffer.clear();
          state = State::PathStart;
          if (state_override) return {};
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::Port:
        if (is_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') || state_override) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) return "invalid port number";
            }
            const auto default_port = Url::default_port(url.scheme_);
            if (default_port && *default_port == port) {
              url.port_.reset();
            } else {
              url.port_ = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          if (state_override) return {};
          state = State::PathStart;
          --pointer;
        } else {
          return "invalid port number";
        }
        break;

      case State::File:
        url.scheme_ = "file";
        url.host_ = std::string();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (!state_override && is_windows_drive_letter(buffer)) {
            // The drive-letter quirk: the buffer is kept for the path state.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host_ = std::string();
            if (state_override) return {};
            state = State::PathStart;
          } else {
            auto host = url_detail::parse_host(buffer, !special());
            if (!host.host) return host.error;
            url.host_ = *host.host == "localhost" ? std::string() : std::move(*host.host);
            if (state_override) return {};
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::PathStart:
        if (special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --pointer;
        } else if (!state_override && c == '?') {
          url.query_ = std::string();
          state = State::Query;
        } else if (!state_override && c == '#') {
          url.fragment_ = std::string();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --pointer;
        } else if (state_override && !url.host_) {
          url.path_.emplace_back();
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special() && c == '\\') || (!state_override && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special() && c == '\\');
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path_.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path_.emplace_back();
          } else if (!is_single_dot(buffer)) {
            if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer)) {
              if (url.host_ && !url.host_->empty()) url.host_ = std::string();
              buffer[1] = ':';
            }
            url.path_.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          const char ch = static_cast<char>(c);
          percent_encode_into(std::string_view(&ch, 1), EncodeSet::Path, buffer);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query_ = std::string();
          state = State::Query;
        } else if (c == '#') {
          url.fragment_ = std::string();
          state = State::Fragment;
        } else if (c != kEof) {
          const char ch = static_cast<char>(c);
          percent_encode_into(std::string_view(&ch, 1), EncodeSet::C0Control, url.opaque_);
        }
        break;

      case State::Query:
        if (c == kEof || (!state_override && c == '#')) {
          percent_encode_into(buffer, special() ? EncodeSet::SpecialQuery : EncodeSet::Query, *url.query_);
          buffer.clear();
          if (c == '#') {
            url.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Fragment:
        if (c != kEof) {
          const char ch = static_cast<char>(c);
          percent_encode_into(std::string_view(&ch, 1), EncodeSet::Fragment, *url.fragment_);
        }
        break;
    }
    if (pointer >= n) break;
    ++pointer;
  }
  return {};
}

UrlParseResult Url::parse(std::string_view input) {
  Url url;
  const std::string text = preprocess(input);
  std::string error = UrlParser::run(url, text, UrlParser::State::SchemeStart, false);
  if (!error.empty()) return UrlParseResult{std::nullopt, std::move(error)};
  url.reserialise();
  return UrlParseResult{std::move(url), {}};
}

std::optional<Url> Url::try_parse(std::string_view input) { return parse(input).url; }

std::optional<std::string_view> Url::password() const {
  if (password_.empty()) return std::nullopt;
  return std::string_view(password_);
}

std::optional<std::string_view> Url::host() const {
  if (!host_) return std::nullopt;
  return std::string_view(*host_);
}

std::optional<std::string_view> Url::query() const {
  if (!query_) return std::nullopt;
  return std::string_view(*query_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!fragment_) return std::nullopt;
  return std::string_view(*fragment_);
}

std::string Url::path() const {
  if (opaque_path_) return opaque_;
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::optional<std::uint16_t> Url::default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::set_host(std::string_view value) {
  if (opaque_path_) return false;
  Url copy = *this;
  const std::string text = preprocess(value);
  const std::string error = UrlParser::run(copy, text, UrlParser::State::Host, true);
  if (!error.empty()) return false;
  copy.reserialise();
  *this = std::move(copy);
  return true;
}

void Url::ensure_trailing_slash() {
  if (opaque_path_) return;
  if (path_.empty() || !path_.back().empty()) path_.emplace_back();
  reserialise();
}

void Url::reserialise() {
  std::string out = scheme_;
  out += ':';
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  }
  if (!host_ && !opaque_path_ && path_.size() > 1 && path_[0].empty()) out += "/.";
  out += path();
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  href_ = std::move(out);
}

std::optional<Url> Url::from_file_path(const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (native.empty() || native.front() != '/') return std::nullopt;
  std::string text = "file://";
  bool any = false;
  for (std::string_view component : path_components(path)) {
    if (component == "/") continue;
    text += '/';
    percent_encode_into(component, EncodeSet::FilePathComponent, text);
    any = true;
  }
  if (!any) text += '/';
  return try_parse(text);
}

std::optional<std::filesystem::path> Url::to_file_path() const {
  if (scheme_ != "file" || opaque_path_) return std::nullopt;
  if (host_ && !host_->empty()) return std::nullopt;  // network shares exist only on Windows
  std::string out;
  for (const auto& segment : path_) {
    const std::string decoded = url_detail::percent_decode(segment);
    if (decoded.find('/') != std::string::npos || decoded.find('\0') != std::string::npos) return std::nullopt;
    out += '/';
    out += decoded;
  }
  if (out.empty()) out = "/";
  return std::filesystem::path(out);
}

std::ostream& operator<<(std::ostream& out, const Url& url) { return out << url.as_str(); }

}  // namespace velmar::sysml_source
