/*
 * Walks a directory tree depth first, in name order, and reports each entry that passes the
 * hidden, ignore and filter tests. An explicit stack holds the open directories, and a parallel
 * list of frames holds their ignore rules, preceded by frames for the folders above the start.
 * Each entry is tested against these frames from the innermost outwards. The rules come from
 * .ignore files, .gitignore files, the repository's exclude file and the user's global git
 * excludes, in that order of precedence. An unreadable directory is reported and skipped, and the
 * walk goes on.
 */
#include "velmar/workspace/walker.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include <sys/vfs.h>

#include "ignore_rules.hpp"

namespace velmar::workspace {
namespace {

namespace fs = std::filesystem;

// An unset variable and an empty one both give "", so callers treat them alike.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Carriage returns are cut too, which lets files with CRLF line ends be read. Newlines are not, so
// callers pass a single line.
std::string trim(std::string_view text) {
  std::size_t a = 0;
  std::size_t b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t' || text[a] == '\r')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r')) --b;
  return std::string(text.substr(a, b - a));
}

// Changes ASCII letters only, independent of the locale.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// core.excludesFile of one git configuration file, when set there.
std::optional<std::string> excludes_file_setting(const fs::path& config) {
  auto text = read_text(config);
  if (!text) return std::nullopt;
  // Overwritten by each later match, so the last setting in the file wins, as in git.
  std::optional<std::string> value;
  bool in_core = false;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    if (t[0] == '[') {
      const std::size_t close = t.find(']');
      // Section names ignore case. A header with a subsection, such as `[core "x"]`, does not
      // compare equal and switches the section off.
      in_core = close != std::string::npos && lower(trim(std::string_view(t).substr(1, close - 1))) == "core";
      continue;
    }
    if (!in_core) continue;
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (lower(trim(std::string_view(t).substr(0, eq))) != "excludesfile") continue;
    std::string v = trim(std::string_view(t).substr(eq + 1));
    // Only one surrounding pair of quotes is removed; escapes inside the value are left as they
    // are.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    value = v;
  }
  return value;
}

// The exclude file of the repository whose work tree is `dir`.
std::optional<fs::path> repository_exclude_file(const fs::path& dir) {
  const fs::path dot_git = dir / ".git";
  std::error_code ec;
  if (fs::is_directory(dot_git, ec)) return dot_git / "info" / "exclude";
  // In linked work trees and submodules .git is a text file that names the real git directory
  // after "gitdir:".
  auto text = read_text(dot_git);
  if (!text) return std::nullopt;
  std::string t = trim(text->substr(0, text->find('\n')));
  if (t.rfind("gitdir:", 0) != 0) return std::nullopt;
  fs::path gitdir = trim(std::string_view(t).substr(7));
  if (gitdir.is_relative()) gitdir = dir / gitdir;
  // A linked work tree shares its exclude file with the main repository. With git directory
  // /r/.git/worktrees/w and a commondir of "../..", the path leads back to /r/.git and its
  // info/exclude.
  if (auto common = read_text(gitdir / "commondir")) {
    fs::path common_dir = trim(common->substr(0, common->find('\n')));
    if (common_dir.is_relative()) common_dir = gitdir / common_dir;
    return common_dir / "info" / "exclude";
  }
  return gitdir / "info" / "exclude";
}

// The ignore data of one directory.
struct Frame {
  // Set for frames above the start only, while `rel` is used for the start and the directories
  // below it. relative_to picks between the two by `is_parent`.
  std::string prefix;  // path from this directory to the start path ("" for walked directories)
  std::string rel;     // path of this directory below the start path
  bool is_parent = false;
  std::optional<IgnoreFile> dot_ignore;
  std::optional<IgnoreFile> git_ignore;
  std::optional<IgnoreFile> git_exclude;
  // Marks the top of a repository. It is filled in even when the git rule files are switched off,
  // as `ignored` needs it for the require_git test.
  bool has_git = false;
};

struct Child {
  std::string name;
  EntryType type;
};

// Whether a listing, sorted by name, holds an entry of this name.
bool listed(const std::vector<Child>& children, std::string_view name) {
  // Binary search, so the listing must be in the byte order that list_directory produces.
  const auto at = std::lower_bound(children.begin(), children.end(), name,
                                   [](const Child& child, std::string_view key) { return child.name < key; });
  return at != children.end() && at->name == name;
}

// The ignore data of `dir`. With the directory's listing at hand, files it
// does not hold are not looked for.
Frame read_frame(const fs::path& dir, const WalkOptions& options, const std::vector<Child>* listing = nullptr) {
  // Without a listing, as for folders above the start, each file has to be tried.
  const auto may_hold = [&](std::string_view name) { return !listing || listed(*listing, name); };
  Frame frame;
  if (options.dot_ignore && may_hold(".ignore")) frame.dot_ignore = IgnoreFile::read(dir / ".ignore", dir);
  if (options.git_ignore && may_hold(".gitignore")) frame.git_ignore = IgnoreFile::read(dir / ".gitignore", dir);
  std::error_code ec;
  // The link itself is looked at, so .git may be a directory, a file or even a dangling link.
  frame.has_git = may_hold(".git") && fs::exists(fs::symlink_status(dir / ".git", ec));
  if (frame.has_git && options.git_exclude) {
    if (auto exclude = repository_exclude_file(dir)) frame.git_exclude = IgnoreFile::read(*exclude, dir);
  }
  return frame;
}

// Symlink is possible only for a status read without following links. A status that followed the
// link shows the target's type.
EntryType type_of(const fs::file_status& status) {
  if (fs::is_symlink(status)) return EntryType::Symlink;
  if (fs::is_directory(status)) return EntryType::Directory;
  if (fs::is_regular_file(status)) return EntryType::File;
  return EntryType::Other;
}

// The type of a listed entry. The listing usually tells each entry's own
// type already; only a link that is followed, or an entry of unknown type,
// costs a status read.
EntryType listed_type(const fs::directory_entry& entry, bool follow_links) {
  std::error_code ec;
  const bool link = entry.is_symlink(ec);
  if (ec) return EntryType::Other;
  if (link) {
    if (!follow_links) return EntryType::Symlink;
    const fs::file_status status = entry.status(ec);
    // A link whose target is gone becomes Other, so it is still reported but not entered.
    return ec ? EntryType::Other : type_of(status);
  }
  if (entry.is_directory(ec)) return EntryType::Directory;
  if (ec) return EntryType::Other;
  return entry.is_regular_file(ec) ? EntryType::File : EntryType::Other;
}

// Whether a directory is the kernel's view of itself (processes, devices,
// control groups, tracing): such trees hold no models, can be huge or
// endless, and reading them is slow, so a walk that meets one below its
// start (a workspace folder of "/") does not descend into it.
bool on_kernel_file_system(const fs::path& dir) {
  struct statfs info {};
  // When the file system cannot be queried, the directory is treated as an ordinary one and
  // walked.
  if (::statfs(dir.c_str(), &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x9fa0UL:      // proc
    case 0x62656572UL:  // sysfs
    case 0x1cd1UL:      // devpts
    case 0x27e0ebUL:    // cgroup
    case 0x63677270UL:  // cgroup2
    case 0x64626720UL:  // debugfs
    case 0x74726163UL:  // tracefs
    case 0x73636673UL:  // securityfs
    case 0x6165676cUL:  // pstore
    case 0xcafe4a11UL:  // bpf
    case 0x62656570UL:  // configfs
    case 0x65735543UL:  // fusectl
    case 0x19800202UL:  // mqueue
    case 0xde5e81e4UL:  // efivarfs
    case 0xf97cff8cUL:  // selinuxfs
    case 0x42494e4dUL:  // binfmt_misc
      return true;
    default:
      return false;
  }
}

// Appends to `out`, and on failure may leave part of the listing there along with the message, so
// callers drop both after false.
bool list_directory(const fs::path& dir, bool follow_links, std::vector<Child>& out, std::string& error) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A failed step ends the listing. The check after the loop is needed as well, because the
    // failed iterator may already equal the end.
    if (ec) break;
    out.push_back(Child{it->path().filename().native(), listed_type(*it, follow_links)});
  }
  if (ec) {
    error = ec.message();
    return false;
  }
  // Gives the same walk order on each run, whatever order the file system returns, and lets
  // `listed` search by halves.
  std::sort(out.begin(), out.end(), [](const Child& a, const Child& b) { return a.name < b.name; });
  return true;
}

// The state of one walk. `run` fills the frames and does not clear them first, so an object serves
// for a single run.
class Walk {
 public:
  Walk(const fs::path& start, const WalkOptions& options) : start_(start), options_(options) {}

  // The start is reported without passing the hidden, ignore or filter tests, even when it is a
  // plain file. For all entries below it, `filter` may be empty, which lets everything through,
  // but both callbacks must be set.
  void run(const WalkFilter& filter, const std::function<void(const WalkEntry&)>& on_entry,
           const std::function<void(const WalkError&)>& on_error) {
    std::error_code ec;
    // Without follow_links, a start that is itself a link is reported as a link and not entered.
    const fs::file_status status = options_.follow_links ? fs::status(start_, ec) : fs::symlink_status(start_, ec);
    if (ec || !fs::exists(status)) {
      on_error(WalkError{start_, ec ? ec.message() : "No such file or directory"});
      return;
    }
    WalkEntry root{start_, start_.filename().native(), type_of(status), 0};
    on_entry(root);
    if (root.type != EntryType::Directory) return;

    // Has to run before the start's own frame is added, since the frame list is ordered from the
    // outermost folder inwards.
    read_parent_frames();
    if (options_.git_global) {
      const fs::path global = global_git_excludes_path();
      if (!global.empty()) global_ = IgnoreFile::read(global, start_);
    }

    struct DirState {
      fs::path path;
      std::vector<Child> children;
      std::size_t next = 0;
      std::size_t depth = 0;
    };
    // Holds one entry per open directory, from the start down to the current one. Each has its
    // frame at the end of `frames_`, so both are pushed and popped together; otherwise rules would
    // be applied to the wrong folder.
    std::vector<DirState> stack;
    {
      DirState state{start_, {}, 0, 0};
      std::string error;
      if (!list_directory(start_, options_.follow_links, state.children, error)) {
        on_error(WalkError{start_, error});
        return;
      }
      frames_.push_back(read_frame(start_, options_, &state.children));
      stack.push_back(std::move(state));
    }
    while (!stack.empty()) {
      DirState& top = stack.back();
      if (top.next >= top.children.size()) {
        stack.pop_back();
        frames_.pop_back();
        continue;
      }
      const Child child = top.children[top.next++];
      // Refers into the frame list, so `rel` must be built before another frame is pushed.
      const std::string& dir_rel = frames_.back().rel;
      std::string rel = dir_rel.empty() ? child.name : dir_rel + "/" + child.name;
      WalkEntry entry{top.path / child.name, child.name, child.type, top.depth + 1};
      if (options_.skip_hidden && !child.name.empty() && child.name[0] == '.') continue;
      // An ignored directory is not entered, so a rule inside it cannot bring its files back.
      if (ignored(rel, child.type == EntryType::Directory)) continue;
      if (filter && !filter(entry)) continue;
      on_entry(entry);
      if (child.type != EntryType::Directory) continue;
      // Tested after reporting, so the mount point itself is still seen by the caller. The start
      // directory is not tested.
      if (on_kernel_file_system(entry.path)) continue;
      DirState next{entry.path, {}, 0, entry.depth};
      std::string error;
      if (!list_directory(entry.path, options_.follow_links, next.children, error)) {
        on_error(WalkError{entry.path, error});
        // Nothing has been pushed for this directory yet, so the stack and the frames still match.
        continue;
      }
      Frame frame = read_frame(entry.path, options_, &next.children);
      frame.rel = std::move(rel);
      frames_.push_back(std::move(frame));
      stack.push_back(std::move(next));  // invalidates `top`
    }
  }

 private:
  // Collects frames for the folders above the start. They are needed even with `parents` off when
  // a repository is required, because its .git may lie above the start.
  void read_parent_frames() {
    if (!options_.parents && !options_.require_git) return;
    std::error_code ec;
    fs::path absolute = fs::absolute(start_, ec);
    if (ec) return;
    absolute = absolute.lexically_normal();
    std::vector<fs::path> ancestors;
    std::vector<std::string> prefixes;
    std::string prefix;
    fs::path current = absolute;
    while (true) {
      std::string name = current.filename().native();
      if (name.empty()) {  // "a/b/" form
        current = current.parent_path();
        name = current.filename().native();
      }
      fs::path parent = current.parent_path();
      if (parent.empty() || parent == current) break;
      // From the start /a/b/c the prefixes grow as "c" for /a/b, "b/c" for /a and "a/b/c" for /.
      prefix = prefix.empty() ? name : name + "/" + prefix;
      ancestors.push_back(parent);
      prefixes.push_back(prefix);
      current = parent;
    }
    // Shallowest first, so the frame list runs from the file-system root down.
    for (std::size_t k = ancestors.size(); k-- > 0;) {
      WalkOptions parent_options = options_;
      if (!options_.parents) {
        // These frames then only tell whether a .git entry exists and carry no rules.
        parent_options.dot_ignore = parent_options.git_ignore = parent_options.git_exclude = false;
      }
      Frame frame = read_frame(ancestors[k], parent_options);
      frame.prefix = prefixes[k];
      frame.is_parent = true;
      frames_.push_back(std::move(frame));
    }
  }

  // The path of an entry relative to a frame's directory.
  static std::string relative_to(const Frame& frame, const std::string& rel) {
    // With start /r/a, the entry "b/c.txt" becomes "a/b/c.txt" for the frame of /r. For the walked
    // folder "b", two characters are cut off and "c.txt" remains.
    if (frame.is_parent) return frame.prefix + "/" + rel;
    if (frame.rel.empty()) return rel;
    return rel.substr(frame.rel.size() + 1);
  }

  // Decides from the frames on the list, so it has to be called while the entry's directory is the
  // last frame. Each kind of rule takes its answer from the innermost frame that has one, and the
  // kinds are ranked only afterwards.
  bool ignored(const std::string& rel, bool is_dir) const {
    bool any_git = !options_.require_git;
    if (!any_git) {
      for (const Frame& f : frames_) any_git = any_git || f.has_git;
    }
    IgnoreMatch dot = IgnoreMatch::None;
    IgnoreMatch git = IgnoreMatch::None;
    IgnoreMatch exclude = IgnoreMatch::None;
    const Frame* repo = nullptr;
    bool saw_git = false;
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      const Frame& frame = *it;
      if (dot == IgnoreMatch::None && frame.dot_ignore) dot = frame.dot_ignore->matched(relative_to(frame, rel), is_dir);
      // Git rules stop at the nearest repository: its own frame is still asked, since `saw_git` is
      // set at the end of the round, but folders above it are not. The .ignore rules have no such
      // limit.
      if (any_git && !saw_git) {
        if (git == IgnoreMatch::None && frame.git_ignore) {
          git = frame.git_ignore->matched(relative_to(frame, rel), is_dir);
        }
        if (exclude == IgnoreMatch::None && frame.git_exclude) {
          exclude = frame.git_exclude->matched(relative_to(frame, rel), is_dir);
        }
      }
      if (frame.has_git && !repo) repo = &frame;
      saw_git = saw_git || frame.has_git;
    }
    // A match that re-includes the path also settles the matter, so a .ignore file can bring back
    // what .gitignore hides.
    if (dot != IgnoreMatch::None) return dot == IgnoreMatch::Ignore;
    if (git != IgnoreMatch::None) return git == IgnoreMatch::Ignore;
    if (exclude != IgnoreMatch::None) return exclude == IgnoreMatch::Ignore;
    // Global patterns are matched from the top of the nearest repository, or from the start when
    // no frame has one.
    if (global_ && any_git) return global_->matched(repo ? relative_to(*repo, rel) : rel, is_dir) == IgnoreMatch::Ignore;
    return false;
  }

  fs::path start_;
  WalkOptions options_;
  std::vector<Frame> frames_;
  std::optional<IgnoreFile> global_;
};

}  // namespace

// An empty result means there is no global file to read. The setting in ~/.gitconfig beats the one
// in the XDG configuration, and without either the default "ignore" file in git's configuration
// folder is used.
fs::path global_git_excludes_path() {
  const std::string home = env("HOME");
  const std::string xdg = env("XDG_CONFIG_HOME");
  fs::path xdg_git;
  if (!xdg.empty()) {
    xdg_git = fs::path(xdg) / "git";
  } else if (!home.empty()) {
    xdg_git = fs::path(home) / ".config" / "git";
  }
  std::optional<std::string> setting;
  if (!xdg_git.empty()) setting = excludes_file_setting(xdg_git / "config");
  if (!home.empty()) {
    if (auto user = excludes_file_setting(fs::path(home) / ".gitconfig")) setting = user;
  }
  if (setting) {
    // Only the "~/" form is expanded. With HOME unset it cannot be resolved, and the default file
    // is not tried instead.
    if (setting->rfind("~/", 0) == 0) {
      if (home.empty()) return {};
      return fs::path(home) / setting->substr(2);
    }
    return fs::path(*setting);
  }
  if (xdg_git.empty()) return {};
  return xdg_git / "ignore";
}

// Runs entirely on the calling thread and returns when the walk is over; the callbacks are invoked
// from within it.
void walk_directory(const fs::path& start, const WalkOptions& options, const WalkFilter& filter,
                    const std::function<void(const WalkEntry&)>& on_entry,
                    const std::function<void(const WalkError&)>& on_error) {
  Walk(start, options).run(filter, on_entry, on_error);
}

}  // namespace velmar::workspace
