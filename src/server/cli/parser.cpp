/*
 * Turns the words of a command line into a tree of Matches, or into an Exit when parsing ends
 * early. Parser::run reads the words once from left to right through the shared cursor pos_,
 * sorting them into long options, short options and positionals; a subcommand word opens a new
 * Level. Values are converted and recorded during that pass, while conflicts, requirements and
 * defaults wait for finish(), when the whole line is known. Help, version and usage errors leave
 * by throwing ExitRequest, which parse() turns into a returned Exit.
 */
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/spec.hpp"
#include "velmar/common/utf8.hpp"

namespace velmar::server::cli {
namespace {

using common::is_valid_utf8;
using common::lossy_utf8;


// Thrown inside the parser to end it with an exit.
struct ExitRequest {
  Exit exit;
};

// Words may hold bytes that are not UTF-8, so they pass through lossy_utf8 before they enter a
// message.
std::string single_quoted(std::string_view word) { return "'" + lossy_utf8(word) + "'"; }

// Names an argument in messages: a positional gives "<FILE>", or "[FILE]..." if it takes several
// words; an option gives "--out <FILE>", a flag just "--force". The short form appears only when
// there is no long name.
std::string arg_display(const ArgSpec& a) {
  if (a.positional()) {
    const std::string name(a.value_name);
    if (a.multiple) return "[" + name + "]...";
    return "<" + name + ">";
  }
  std::string out = a.long_name.empty() ? std::string("-") + a.short_name : "--" + std::string(a.long_name);
  if (a.takes_value()) out += " <" + std::string(a.value_name) + ">";
  return out;
}

std::string arg_flag_name(const ArgSpec& a) {
  return a.long_name.empty() ? std::string("-") + a.short_name : "--" + std::string(a.long_name);
}

// Tests only the character after the dash, so "-5" and "-5x" both pass and "-.5" does not. take()
// uses it to accept such a word as an option's value; run() still reads the same word as short
// options.
bool looks_like_negative_number(std::string_view w) noexcept {
  return w.size() > 1 && w[0] == '-' && w[1] >= '0' && w[1] <= '9';
}

// Good for one run, since run() moves the result out. Levels point into root_matches_, so a Parser
// must stay where it was constructed.
class Parser {
public:
  // Keeps references only, so the table and the words must outlive the Parser. Entering the root
  // here is what lets current() and levels_.back() go without an empty check.
  Parser(const CommandSpec& root, const std::vector<std::string>& words) : root_(root), words_(words) {
    enter(root, nullptr);
  }

  Matches run() {
    while (pos_ < words_.size()) {
      const std::string& w = words_[pos_++];
      // Counted before the word is handled, so a subcommand's name counts for its parent and the
      // new level starts at 0, which the help_when_empty test in finish() relies on.
      ++levels_.back().words;
      // Only the first "--" is swallowed; a second one is an ordinary positional word. The switch
      // is never reset, so it also holds for subcommands entered later.
      if (!after_dashes_ && w == "--") {
        after_dashes_ = true;
      } else if (!after_dashes_ && w.size() > 2 && w.starts_with("--")) {
        long_option(w);
      } else if (!after_dashes_ && w.size() > 1 && w[0] == '-') {
        short_options(w);
      } else {
        // A lone "-" also lands here, because the option branches need at least one character
        // after the dash.
        positional(w);
      }
    }
    // Must come before the move: finish() still reads and fills root_matches_ through the level
    // pointers.
    finish();
    return std::move(root_matches_);
  }

private:
  // One entered command. Both pointers are non-owning: spec points into the table, matches into
  // the tree under root_matches_, whose nested nodes sit on the heap and keep their address when
  // levels_ grows.
  struct Level {
    const CommandSpec* spec;
    Matches* matches;
    // Index into the command's positionals in declared order; it stays put on one that takes
    // several words.
    std::size_t positional_cursor = 0;
    // Includes words consumed as option values.
    std::size_t words = 0;
    std::vector<std::string_view> given; // ids from the command line, in first-occurrence order
  };

  const CommandSpec& current() const { return *levels_.back().spec; }

  std::vector<const CommandSpec*> path() const {
    std::vector<const CommandSpec*> out;
    for (const Level& l : levels_) out.push_back(l.spec);
    return out;
  }

  // The usage text belongs to the innermost command entered so far, because path() is read at the
  // moment of the error.
  [[noreturn]] void usage_error(std::string_view message) const {
    throw ExitRequest{Exit{2, {}, format_usage_error(path(), message)}};
  }

  // Takes the path as a parameter because help_command() shows commands that were never entered as
  // levels.
  [[noreturn]] void help_exit(const std::vector<const CommandSpec*>& for_path) const {
    throw ExitRequest{Exit{0, render_help(for_path), {}, "the help"}};
  }

  // A null parent means the root. Otherwise a fresh result node is hung under the parent. The
  // push_back may move levels_, so a Level reference taken before this call is no longer valid
  // after it.
  void enter(const CommandSpec& spec, Matches* parent) {
    Matches* m = &root_matches_;
    if (parent != nullptr) {
      parent->subcommand_name = std::string(spec.name);
      parent->subcommand = std::make_unique<Matches>();
      m = parent->subcommand.get();
    }
    levels_.push_back(Level{&spec, m});
  }

  // The option `name` (long, without dashes) visible at the current level.
  const ArgSpec* find_long(std::string_view name) const {
    // The current command is searched first, so its own option hides a global one of the same
    // name.
    for (const ArgSpec& a : current().args) {
      if (!a.positional() && a.long_name == name) return &a;
    }
    for (const ArgSpec& a : root_.args) {
      if (a.global && a.long_name == name) return &a;
    }
    return nullptr;
  }

  const ArgSpec* find_short(char c) const {
    for (const ArgSpec& a : current().args) {
      if (!a.positional() && a.short_name == c) return &a;
    }
    for (const ArgSpec& a : root_.args) {
      if (a.global && a.short_name == c) return &a;
    }
    return nullptr;
  }

  bool at_root() const { return levels_.size() == 1; }

  // Quotes the whole word but searches with shown_name: "--formt=json" is shown in full and looked
  // up as "formt". Short options pass an empty shown_name and so get no tip.
  [[noreturn]] void unknown_argument(std::string_view word, std::string_view shown_name) const {
    std::string message = "unexpected argument " + single_quoted(word) + " found";
    if (is_valid_utf8(shown_name) && shown_name.starts_with("--")) {
      std::vector<std::string_view> names;
      for (const ArgSpec& a : current().args)
        if (!a.positional() && !a.hidden) names.push_back(a.long_name);
      // At the root these options were already added by the loop above, hence the level test.
      for (const ArgSpec& a : root_.args)
        if (a.global && !a.hidden && levels_.size() > 1) names.push_back(a.long_name);
      // The built-in names are not in the table, so they are added by hand, "version" only where
      // it is accepted.
      names.emplace_back("help");
      if (at_root() && root_.version) names.emplace_back("version");
      const std::string_view best = closest_match(shown_name.substr(2), names);
      if (!best.empty()) message += "\n\n  tip: a similar argument exists: '--" + std::string(best) + "'";
    }
    usage_error(message);
  }

  void long_option(const std::string& w) {
    const std::string_view body = std::string_view(w).substr(2);
    // Splits at the first '=', so "--set=a=b" has the value "a=b". "--set=" attaches an empty
    // value, which differs from attaching none: the next word is then not consumed.
    const std::size_t eq = body.find('=');
    const std::string_view name = body.substr(0, eq);
    std::optional<std::string_view> attached;
    if (eq != std::string_view::npos) attached = body.substr(eq + 1);

    if (const ArgSpec* arg = find_long(name)) {
      take(*arg, attached);
      return;
    }
    // Reached only if the table has no such option, so a table entry wins over the built-in. Help
    // ends the parse at once: later words are not read and missing arguments are not reported.
    if (name == "help") {
      if (attached) unexpected_value("--help", *attached);
      help_exit(path());
    }
    if (name == "version" && at_root() && root_.version) {
      if (attached) unexpected_value("--version", *attached);
      version_exit();
    }
    unknown_argument(w, "--" + std::string(name));
  }

  // Walks a cluster letter by letter. Flags are recorded and the walk goes on; the first option
  // with a value takes the rest of the word. With a flag -v and an option -o, "-vofile" and
  // "-vo=file" both give -o the value "file".
  void short_options(const std::string& w) {
    for (std::size_t i = 1; i < w.size(); ++i) {
      const char c = w[i];
      if (const ArgSpec* arg = find_short(c)) {
        if (!arg->takes_value()) {
          take(*arg, std::nullopt);
          continue;
        }
        std::string_view rest = std::string_view(w).substr(i + 1);
        if (rest.starts_with("=")) rest.remove_prefix(1);
        // Only an option letter at the very end of the word takes the next word. In "-o=" the rest
        // is empty as well, but the '=' makes it an attached empty value.
        if (rest.empty() && i + 1 == w.size()) {
          take(*arg, std::nullopt);
        } else {
          take(*arg, rest);
        }
        return;
      }
      if (c == 'h') help_exit(path());
      if (c == 'V' && at_root() && root_.version) version_exit();
      // An unknown first letter is quoted alone, "-x" for "-xyz". Later in a cluster, or for a
      // non-ASCII byte that may be part of a longer character, the whole word is shown.
      const bool ascii = static_cast<unsigned char>(c) < 0x80;
      unknown_argument(ascii && i == 1 ? std::string("-") + c : w, {});
    }
  }

  // The caller must have checked that root_.version is set.
  [[noreturn]] void version_exit() const {
    throw ExitRequest{Exit{0, std::string(root_.name) + " " + std::string(*root_.version) + "\n", {}, "the version"}};
  }

  [[noreturn]] void unexpected_value(std::string_view flag, std::string_view value) const {
    usage_error("unexpected value " + single_quoted(value) + " for '" + std::string(flag) +
                "' found; no more were expected");
  }

  // Global options are stored at the root wherever they appear, so a use before and one after the
  // subcommand count as two occurrences of the same option.
  Level& level_of(const ArgSpec& arg) { return arg.global ? levels_.front() : levels_.back(); }

  // One occurrence of an option: its value attached, or the next word.
  void take(const ArgSpec& arg, std::optional<std::string_view> attached) {
    Level& level = level_of(arg);
    // Creates the entry before a value is known. A failure below throws and drops the whole
    // result, so a half-filled entry never reaches the caller.
    ArgMatch& match = level.matches->args[std::string(arg.id)];
    if (match.occurrences > 0 && !arg.multiple) {
      usage_error("the argument '" + arg_display(arg) + "' cannot be used multiple times");
    }
    if (!arg.takes_value()) {
      if (attached) unexpected_value(arg_flag_name(arg), *attached);
      record(level, arg, match, Value(true));
      return;
    }
    std::string word;
    if (attached) {
      word = std::string(*attached);
    } else {
      const bool missing = pos_ >= words_.size();
      const std::string* next = missing ? nullptr : &words_[pos_];
      // A following word that starts with a dash counts as a forgotten value, except a lone "-"
      // and words such as "-1". The tip then shows the '=' form, which accepts any word; for "--"
      // no tip is given.
      if (missing || *next == "--" ||
          (next->size() > 1 && (*next)[0] == '-' && !looks_like_negative_number(*next))) {
        std::string message = "a value is required for '" + arg_display(arg) + "' but none was supplied";
        if (!missing && *next != "--") {
          message += "\n\n  tip: to pass " + single_quoted(*next) + " as a value, use '" + arg_flag_name(arg) + "=" +
                     lossy_utf8(*next) + "'";
        }
        usage_error(message);
      }
      word = *next;
      ++pos_;
      // Keeps the count in step with pos_, as run() never sees this word.
      ++levels_.back().words;
    }
    record(level, arg, match, parse_word(arg, word));
  }

  Value parse_word(const ArgSpec& arg, std::string_view word) const {
    if (arg.parser.kind == ValueKind::Path) {
      // Paths may hold any bytes but must not be empty; the other kinds must be valid UTF-8 before
      // parse_value() sees them.
      if (word.empty()) usage_error("a value is required for '" + arg_display(arg) + "' but none was supplied");
    } else if (!is_valid_utf8(word)) {
      usage_error("invalid UTF-8 was detected in one or more arguments");
    }
    ValueResult result = parse_value(arg.parser, word);
    if (auto* value = std::get_if<Value>(&result)) return std::move(*value);
    std::string message = "invalid value " + single_quoted(word) + " for '" + arg_display(arg) + "'";
    // For a choice the refusal text of parse_value() is replaced by the list of allowed words and
    // perhaps a tip.
    if (arg.parser.kind == ValueKind::Choice) {
      std::string values;
      for (std::string_view c : arg.parser.choices) {
        if (!values.empty()) values += ", ";
        values += c;
      }
      message += "\n  [possible values: " + values + "]";
      const std::string_view best = closest_match(word, arg.parser.choices);
      if (!best.empty()) message += "\n\n  tip: a similar value exists: '" + std::string(best) + "'";
    } else {
      message += ": " + std::get<std::string>(result);
    }
    usage_error(message);
  }

  void record(Level& level, const ArgSpec& arg, ArgMatch& match, Value value) {
    // Tested before the increment, so an id enters the list once however often the argument is
    // repeated.
    if (match.occurrences == 0) level.given.push_back(arg.id);
    ++match.occurrences;
    match.values.push_back(std::move(value));
  }

  // In a command with subcommands such a word is always taken as a subcommand name, even after
  // "--"; only commands without subcommands fill positionals.
  void positional(const std::string& w) {
    const CommandSpec& cmd = current();
    if (!cmd.subcommands.empty()) {
      if (w == "help") help_command();
      if (const CommandSpec* sub = cmd.find_subcommand(w)) {
        enter(*sub, levels_.back().matches);
        return;
      }
      unrecognized_subcommand(cmd, w);
    }
    std::vector<const ArgSpec*> positionals;
    for (const ArgSpec& a : cmd.args)
      if (a.positional()) positionals.push_back(&a);
    Level& level = levels_.back();
    if (level.positional_cursor < positionals.size()) {
      const ArgSpec& arg = *positionals[level.positional_cursor];
      // Such an argument is not skipped when it is its turn: a word before "--" is an error with a
      // tip.
      if (arg.only_after_dashes && !after_dashes_) {
        usage_error("unexpected argument " + single_quoted(w) + " found\n\n  tip: to pass " + single_quoted(w) + " as " +
                    arg_display(arg) + ", write it after '--'");
      }
      ArgMatch& match = level.matches->args[std::string(arg.id)];
      record(level, arg, match, parse_word(arg, w));
      // A positional with `multiple` keeps the cursor and takes all further words, so one declared
      // after it would never be filled.
      if (!arg.multiple) ++level.positional_cursor;
      return;
    }
    usage_error("unexpected argument " + single_quoted(w) + " found");
  }

  [[noreturn]] void unrecognized_subcommand(const CommandSpec& cmd, std::string_view w) const {
    std::vector<std::string_view> names;
    for (const CommandSpec& s : cmd.subcommands) names.push_back(s.name);
    names.emplace_back("help");
    std::string message = "unrecognized subcommand " + single_quoted(w);
    if (is_valid_utf8(w)) {
      const std::string_view best = closest_match(w, names);
      if (!best.empty()) message += "\n\n  tip: a similar subcommand exists: '" + std::string(best) + "'";
    }
    usage_error(message);
  }

  // `help [COMMAND]...`: the help of the named (nested) subcommand.
  [[noreturn]] void help_command() {
    // Follows the remaining words through the table without entering levels, so nothing is
    // recorded or validated. "help stdlib path" extends the path twice and shows the help of the
    // last command.
    std::vector<const CommandSpec*> target = path();
    while (pos_ < words_.size()) {
      const std::string& w = words_[pos_++];
      if (w == "-h" || w == "--help") help_of_help();
      if (w.size() > 1 && w[0] == '-') usage_error("unexpected argument " + single_quoted(w) + " found");
      if (const CommandSpec* sub = target.back()->find_subcommand(w)) {
        target.push_back(sub);
        continue;
      }
      // "help help" describes the help command itself, but only below a command that has
      // subcommands; elsewhere the word is unrecognized.
      if (w == "help" && !target.back()->subcommands.empty()) help_of_help();
      unrecognized_subcommand(*target.back(), w);
    }
    help_exit(target);
  }

  // Builds a throwaway spec for the help command. Its name is a view of `bin`, which must
  // therefore be complete before the assignment and live until the text is rendered inside
  // help_exit().
  [[noreturn]] void help_of_help() const {
    std::string bin;
    for (const CommandSpec* c : path()) bin += std::string(c->name) + " ";
    bin += "help";
    CommandSpec spec;
    spec.name = bin;
    spec.about = help_subcommand_about;
    ArgSpec command;
    command.id = "command";
    command.value_name = "COMMAND";
    command.help = "Print help for the subcommand(s)";
    command.multiple = true;
    spec.args.push_back(command);
    help_exit({&spec});
  }

  void finish() {
    const CommandSpec& cmd = current();
    // Looking at the innermost command is enough, since the outer ones were each given a
    // subcommand when it was entered.
    if (!cmd.subcommands.empty() && cmd.subcommand_required) {
      if (cmd.help_when_empty && levels_.back().words == 0) {
        throw ExitRequest{Exit{2, {}, render_help(path())}};
      }
      std::string names;
      for (const CommandSpec& s : cmd.subcommands) names += std::string(s.name) + ", ";
      names += "help";
      std::string command;
      for (const CommandSpec* c : path()) command += (command.empty() ? "" : " ") + std::string(c->name);
      usage_error("'" + command + "' requires a subcommand but one was not provided\n  [subcommands: " + names + "]");
    }
    // The root is checked first, so its errors are reported before those of a subcommand.
    for (Level& level : levels_) validate(level);
    for (Level& level : levels_) fill_defaults(level);
  }

  // Looks only at ids given on the command line at this level, so a default neither meets a
  // requirement nor causes a conflict. The ids in requires_ids and conflicts_ids must belong to
  // the same command, as the find_arg() result is dereferenced directly.
  void validate(const Level& level) const {
    const CommandSpec& cmd = *level.spec;
    const auto given = [&](std::string_view id) {
      for (std::string_view g : level.given)
        if (g == id) return true;
      return false;
    };
    for (std::string_view id : level.given) {
      const ArgSpec& arg = *cmd.find_arg(id);
      for (std::string_view other : arg.conflicts_ids) {
        if (given(other)) {
          usage_error("the argument '" + arg_display(arg) + "' cannot be used with '" +
                      arg_display(*cmd.find_arg(other)) + "'");
        }
      }
      // Conflicts declared on the other side.
      for (const ArgSpec& other : cmd.args) {
        // A conflict needs to be declared on one side only. If B names A and the line has A before
        // B, the error still starts with A, the argument given first.
        if (!given(other.id)) continue;
        for (std::string_view c : other.conflicts_ids) {
          if (c == id) {
            usage_error("the argument '" + arg_display(arg) + "' cannot be used with '" + arg_display(other) + "'");
          }
        }
      }
    }
    for (std::string_view id : level.given) {
      const ArgSpec& arg = *cmd.find_arg(id);
      for (std::string_view needed : arg.requires_ids) {
        if (!given(needed)) {
          usage_error("the argument '" + arg_display(arg) + "' requires '" + arg_display(*cmd.find_arg(needed)) +
                      "', which was not provided");
        }
      }
    }
    // Collects all missing arguments into one message, whereas the checks above stop at the first
    // problem.
    std::string missing;
    for (const ArgSpec& a : cmd.args) {
      if (a.required && !given(a.id)) missing += "\n  " + arg_display(a);
    }
    if (!missing.empty()) usage_error("the following required arguments were not provided:" + missing);
  }

  // Defaults are stored with occurrences left at 0, which tells them apart from given values. They
  // skip the UTF-8 and empty-path checks of parse_word().
  void fill_defaults(Level& level) {
    for (const ArgSpec& a : level.spec->args) {
      if (!a.default_text || level.matches->find(a.id) != nullptr) continue;
      ValueResult result = parse_value(a.parser, *a.default_text);
      auto* value = std::get_if<Value>(&result);
      if (value == nullptr) {
        // A default that does not parse is a mistake in the table, not in the user's words, so it
        // is no ExitRequest and passes through parse().
        throw std::logic_error("the default of " + std::string(a.id) + " does not parse: " +
                               std::get<std::string>(result));
      }
      level.matches->args[std::string(a.id)].values.push_back(std::move(*value));
    }
  }

  const CommandSpec& root_;
  const std::vector<std::string>& words_;
  // Index of the next unread word, also advanced by take() and help_command().
  std::size_t pos_ = 0;
  bool after_dashes_ = false;
  Matches root_matches_;
  std::vector<Level> levels_;
};

} // namespace

// Only ExitRequest becomes a result; other exceptions reach the caller.
ParseOutcome parse(const CommandSpec& root, const std::vector<std::string>& words) {
  try {
    Parser parser(root, words);
    return parser.run();
  } catch (ExitRequest& request) {
    return std::move(request.exit);
  }
}

} // namespace velmar::server::cli
