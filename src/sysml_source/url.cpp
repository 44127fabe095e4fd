/*
 * Parses text into URL parts with a state machine and joins the parts back into one serialised
 * text. Url::parse cleans the input, runs UrlParser on fresh Parts and, only on success, calls
 * reserialise and stores the result as a shared constant object. The setters do the same on a copy
 * and swap the pointer, so other Url values sharing the old parts see no change. set_host enters
 * the machine at the Host state with state_override on, which ends the run after the host or port.
 * Any change to the parts must be followed by reserialise, or href_ goes stale.
 */
#include "velmar/sysml_source/url.hpp"

#include "url_host.hpp"
#include "velmar/sysml_source/path_compare.hpp"

namespace velmar::sysml_source {

using url_detail::EncodeSet;
using url_detail::percent_encode_into;

namespace {

// Lies outside 0 to 255, the range char_at gives for input bytes, so neither a NUL nor a 0xFF byte
// can pass for the end.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

// The form with '|' is accepted on input only; the Path state rewrites it to ':' when it stores
// the segment.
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
// Escaped dots count in either letter case, so ".%2E" steps up a directory just as ".." does.
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Strips leading and trailing C0 controls and spaces, removes tabs and newlines.
std::string preprocess(std::string_view input) {
  // The casts to unsigned char below matter for UTF-8: where char is signed, bytes from 0x80 up
  // are negative and would be stripped as control characters.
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

// The basic URL parser of the URL Standard, without a base URL: a state
// machine over the input's characters, its states stepped in groups.
class UrlParser {
 public:
  // Each group of neighbouring states is handled by one step method. A new state needs a case both
  // in machine and in that method, whose default does nothing.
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
  static std::string run(Url::Parts& url, std::string_view input, State state, bool state_override) {
    // The parts are filled in place while reading, so a failed run leaves them half changed.
    // Callers pass parts that they can throw away.
    return UrlParser(url, input, state, state_override).machine();
  }

 private:
  // What a state's step gives: none to go on, else what the run returns
  // (an error text, or empty for a success before the input's end).
  using Step = std::optional<std::string>;

  UrlParser(Url::Parts& url, std::string_view input, State state, bool state_override)
      : url_(url),
        input_(input),
        state_(state),
        state_override_(state_override),
        n_(static_cast<std::ptrdiff_t>(input.size())) {}

  // Steps once per character and once more with kEof. A state that does --pointer_ hands the same
  // character to the next state, because the loop adds one again. This works at the end too:
  // stepping back from n_ brings the loop round to n_, and the new state gets its own kEof.
  std::string machine() {
    while (true) {
      const int c = char_at(pointer_);
      Step done;
      switch (state_) {
        case State::SchemeStart:
        case State::Scheme:
        case State::NoScheme:
          done = scheme_step(c);
          break;
        case State::SpecialAuthoritySlashes:
        case State::SpecialAuthorityIgnoreSlashes:
        case State::PathOrAuthority:
        case State::Authority:
          done = authority_step(c);
          break;
        case State::Host:
        case State::Port:
          done = host_step(c);
          break;
        case State::File:
        case State::FileSlash:
        case State::FileHost:
          done = file_step(c);
          break;
        case State::PathStart:
        case State::Path:
        case State::OpaquePath:
          done = path_step(c);
          break;
        case State::Query:
        case State::Fragment:
          done = query_step(c);
          break;
      }
      // A set but empty string is an early success, so the test is on the optional and not on the
      // text.
      if (done) return std::move(*done);
      if (pointer_ >= n_) break;
      ++pointer_;
    }
    return {};
  }

  int char_at(std::ptrdiff_t i) const {
    return (i >= 0 && i < n_) ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)]) : kEof;
  }
  bool remaining_starts_with(char ch) const { return char_at(pointer_ + 1) == ch; }
  bool special() const { return is_special_scheme(url_.scheme_); }

  static void shorten_path(Url::Parts& url) {
    if (url.scheme_ == "file" && url.path_.size() == 1 && is_normalized_windows_drive_letter(url.path_[0])) return;
    if (!url.path_.empty()) url.path_.pop_back();
  }

  // The scheme: its first letter, the rest, or none.
  Step scheme_step(int c) {
    switch (state_) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer_ += to_lower(static_cast<char>(c));
          state_ = State::Scheme;
        } else if (!state_override_) {
          state_ = State::NoScheme;
          --pointer_;
        } else {
          return std::string("relative URL without a base");
        }
        break;

      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += to_lower(static_cast<char>(c));
        } else if (c == ':') {
          url_.scheme_ = buffer_;
          buffer_.clear();
          // The scheme decides the route. File URLs have their own states, since they may lack a
          // host or begin with a drive letter; the other special schemes must have an authority.
          // Otherwise a slash leads to a path or authority, as in "a:/b", and anything else is
          // opaque, as in "mailto:x".
          if (url_.scheme_ == "file") {
            state_ = State::File;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state_ = State::PathOrAuthority;
            ++pointer_;
          } else {
            url_.opaque_path_ = true;
            url_.opaque_.clear();
            state_ = State::OpaquePath;
          }
        } else {
          // Text such as "dir/a.sysml" ends up here, as its first '/' comes before any ':'.
          return std::string("relative URL without a base");
        }
        break;

      case State::NoScheme:
        return std::string("relative URL without a base");

      default:
        break;
    }
    return std::nullopt;
  }

  // The slashes before an authority, and the authority up to its host.
  Step authority_step(int c) {
    switch (state_) {
      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining_starts_with('/')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          --pointer_;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --pointer_;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // A second '@' shows that the one before it belonged to the user information, so it is
          // put back in escaped form: "u@v@h" gives the user name "u%40v" and the host "h".
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char ch : buffer_) {
            // Only the first ':' separates user name from password; later ones are kept as part of
            // the password.
            if (ch == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            percent_encode_into(std::string_view(&ch, 1), EncodeSet::Userinfo,
                                password_token_seen_ ? url_.password_ : url_.username_);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return std::string("empty host");
          pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      default:
        break;
    }
    return std::nullopt;
  }

  // The host and the port.
  Step host_step(int c) {
    switch (state_) {
      case State::Host:
        // A file URL takes no port, so a new host for it is read by the FileHost state, which also
        // turns "localhost" into the empty host.
        if (state_override_ && url_.scheme_ == "file") {
          --pointer_;
          state_ = State::FileHost;
        } else if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return std::string("empty host");
          auto host = url_detail::parse_host(buffer_, !special());
          if (!host.host) return host.error;
          url_.host_ = std::move(*host.host);
          buffer_.clear();
          // Goes on to the port even under state_override_, so set_host("h:81") sets both host and
          // port, while set_host("h") leaves an old port as it was.
          state_ = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --pointer_;
          if (special() && buffer_.empty()) return std::string("empty host");
          // A user name, password or port cannot stand without a host, so the run ends here as a
          // success and the old host stays. Special schemes have already failed just above.
          if (state_override_ && buffer_.empty() &&
              (!url_.username_.empty() || !url_.password_.empty() || url_.port_)) {
            return std::string();
          }
          auto host = url_detail::parse_host(buffer_, !special());
          if (!host.host) return host.error;
          url_.host_ = std::move(*host.host);
          buffer_.clear();
          state_ = State::PathStart;
          if (state_override_) return std::string();
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(c);
        }
        break;

      case State::Port:
        if (is_digit(c)) {
          buffer_ += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') || state_override_) {
          // A colon with no digits is allowed and leaves port_ untouched.
          if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Testing after each digit keeps the sum from overflowing however long the input is:
              // it is at most 65535 before the next digit, and 655359 still fits 32 bits. Leading
              // zeros do no harm, so "0081" is 81.
              if (port > 65535) return std::string("invalid port number");
            }
            const auto default_port = Url::default_port(url_.scheme_);
            if (default_port && *default_port == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
          }
          if (state_override_) return std::string();
          state_ = State::PathStart;
          --pointer_;
        } else {
          return std::string("invalid port number");
        }
        break;

      default:
        break;
    }
    return std::nullopt;
  }

  // A file URL up to its path.
  Step file_step(int c) {
    switch (state_) {
      case State::File:
        url_.scheme_ = "file";
        url_.host_ = std::string();
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else {
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (!state_override_ && is_windows_drive_letter(buffer_)) {
            // The drive-letter quirk: the buffer_ is kept for the path state.
            state_ = State::Path;
          } else if (buffer_.empty()) {
            url_.host_ = std::string();
            if (state_override_) return std::string();
            state_ = State::PathStart;
          } else {
            auto host = url_detail::parse_host(buffer_, !special());
            if (!host.host) return host.error;
            url_.host_ = *host.host == "localhost" ? std::string() : std::move(*host.host);
            if (state_override_) return std::string();
            buffer_.clear();
            state_ = State::PathStart;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      default:
        break;
    }
    return std::nullopt;
  }

  // The path, or the opaque path.
  Step path_step(int c) {
    switch (state_) {
      case State::PathStart:
        if (special()) {
          state_ = State::Path;
          if (c != '/' && c != '\\') --pointer_;
        } else if (!state_override_ && c == '?') {
          url_.query_ = std::string();
          state_ = State::Query;
        } else if (!state_override_ && c == '#') {
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') --pointer_;
        } else if (state_override_ && !url_.host_) {
          url_.path_.emplace_back();
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special() && c == '\\') || (!state_override_ && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special() && c == '\\');
          // A segment is judged only once its end is reached. A trailing ".." leaves an empty last
          // segment, so "/a/b/.." gives "/a/", whereas in "/a/../b" the next segment simply
          // follows and gives "/b".
          if (is_double_dot(buffer_)) {
            shorten_path(url_);
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot(buffer_) && !slash) {
            url_.path_.emplace_back();
          } else if (!is_single_dot(buffer_)) {
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
              if (url_.host_ && !url_.host_->empty()) url_.host_ = std::string();
              buffer_[1] = ':';
            }
            url_.path_.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') {
            url_.query_ = std::string();
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state_ = State::Fragment;
          }
        } else {
          const char ch = static_cast<char>(c);
          percent_encode_into(std::string_view(&ch, 1), EncodeSet::Path, buffer_);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url_.query_ = std::string();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (c != kEof) {
          // An opaque path is kept in one piece: it is not split at slashes, and dots in it have
          // no meaning.
          const char ch = static_cast<char>(c);
          percent_encode_into(std::string_view(&ch, 1), EncodeSet::C0Control, url_.opaque_);
        }
        break;

      default:
        break;
    }
    return std::nullopt;
  }

  // The query and the fragment.
  Step query_step(int c) {
    switch (state_) {
      case State::Query:
        if (c == kEof || (!state_override_ && c == '#')) {
          // Each state that moves to Query sets query_ to an empty string first, so the
          // dereference holds. For the same reason "a:/b?" has an empty query, not an absent one.
          percent_encode_into(buffer_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query, *url_.query_);
          buffer_.clear();
          if (c == '#') {
            url_.fragment_ = std::string();
            state_ = State::Fragment;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      case State::Fragment:
        if (c != kEof) {
          const char ch = static_cast<char>(c);
          percent_encode_into(std::string_view(&ch, 1), EncodeSet::Fragment, *url_.fragment_);
        }
        break;

      default:
        break;
    }
    return std::nullopt;
  }

  Url::Parts& url_;
  // Only a view: the text must outlive the run, which parse and set_host ensure by holding it in a
  // local.
  std::string_view input_;
  State state_;
  const bool state_override_;
  const std::ptrdiff_t n_;
  // Collects the component being read. Each state must leave it empty for the next, except where
  // FileHost passes a drive letter on to Path.
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // Signed because stepping back from the first character gives -1 until the loop adds one; n_ is
  // signed so that the two compare correctly.
  std::ptrdiff_t pointer_ = 0;
};

UrlParseResult Url::parse(std::string_view input) {
  Parts parts;
  const std::string text = preprocess(input);
  std::string error = UrlParser::run(parts, text, UrlParser::State::SchemeStart, false);
  if (!error.empty()) return UrlParseResult{std::nullopt, std::move(error)};
  parts.reserialise();
  Url url;
  url.parts_ = std::make_shared<const Parts>(std::move(parts));
  return UrlParseResult{std::move(url), {}};
}

std::optional<Url> Url::try_parse(std::string_view input) { return parse(input).url; }

const Url::Parts& Url::empty_parts() {
  static const Parts empty;
  return empty;
}

// An empty password counts as none, whereas host, query and fragment tell empty from absent. The
// view points into the shared parts, so it must not be kept across a setter call, which may
// release them.
std::optional<std::string_view> Url::password() const {
  const Parts& p = parts();
  if (p.password_.empty()) return std::nullopt;
  return std::string_view(p.password_);
}

std::optional<std::string_view> Url::host() const {
  const Parts& p = parts();
  if (!p.host_) return std::nullopt;
  return std::string_view(*p.host_);
}

std::optional<std::string_view> Url::query() const {
  const Parts& p = parts();
  if (!p.query_) return std::nullopt;
  return std::string_view(*p.query_);
}

std::optional<std::string_view> Url::fragment() const {
  const Parts& p = parts();
  if (!p.fragment_) return std::nullopt;
  return std::string_view(*p.fragment_);
}

std::string Url::path() const { return parts().path(); }

// Each segment brings its own leading slash: "a" and "" give "/a/", and no segments give an empty
// text.
std::string Url::Parts::path() const {
  if (opaque_path_) return opaque_;
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

bool Url::is_special() const { return is_special_scheme(parts().scheme_); }

std::optional<std::uint16_t> Url::default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Works on a copy, so a refused value leaves this URL as it was. An opaque path has no host to set
// and is refused at once.
bool Url::set_host(std::string_view value) {
  if (parts().opaque_path_) return false;
  Parts copy = parts();
  const std::string text = preprocess(value);
  const std::string error = UrlParser::run(copy, text, UrlParser::State::Host, true);
  if (!error.empty()) return false;
  copy.reserialise();
  parts_ = std::make_shared<const Parts>(std::move(copy));
  return true;
}

void Url::ensure_trailing_slash() {
  if (parts().opaque_path_) return;
  Parts copy = parts();
  // A path already ending in a slash has an empty last segment and gets no second one; "/a"
  // becomes "/a/" and an empty path becomes "/".
  if (copy.path_.empty() || !copy.path_.back().empty()) copy.path_.emplace_back();
  copy.reserialise();
  parts_ = std::make_shared<const Parts>(std::move(copy));
}

void Url::Parts::reserialise() {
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
  // Without a host, a path starting with an empty segment would be written "//b" and read back as
  // host "b". Writing "a:/.//b" avoids that, and parsing drops the "." again.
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

// Takes absolute paths only, and gives none for a relative or empty one.
std::optional<Url> Url::from_file_path(const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (native.empty() || native.front() != '/') return std::nullopt;
  std::string text = "file://";
  bool any = false;
  for (std::string_view component : path_components(path)) {
    // The root is skipped because each later component adds its own slash; for "/" alone, the
    // check after the loop supplies it.
    if (component == "/") continue;
    text += '/';
    // Names must be escaped before the parse, or a '?' in a file name would begin a query.
    percent_encode_into(component, EncodeSet::FilePathComponent, text);
    any = true;
  }
  if (!any) text += '/';
  return try_parse(text);
}

std::optional<std::filesystem::path> Url::to_file_path() const {
  const Parts& p = parts();
  if (p.scheme_ != "file" || p.opaque_path_) return std::nullopt;
  if (p.host_ && !p.host_->empty()) return std::nullopt;  // network shares exist only on Windows
  std::string out;
  for (const auto& segment : p.path_) {
    const std::string decoded = url_detail::percent_decode(segment);
    // Segments are decoded only after splitting, so "%2F" can yield a slash inside a name and
    // point to a different path; a NUL would cut the path short in system calls. Such a URL gives
    // no path.
    if (decoded.find('/') != std::string::npos || decoded.find('\0') != std::string::npos) return std::nullopt;
    out += '/';
    out += decoded;
  }
  if (out.empty()) out = "/";
  return std::filesystem::path(out);
}

std::ostream& operator<<(std::ostream& out, const Url& url) { return out << url.as_str(); }

}  // namespace velmar::sysml_source
