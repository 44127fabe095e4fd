/*
 * Builds the usage line, the help page and the text of usage errors from command specs, and
 * returns them as strings. Each public function takes the path of commands from the root to the
 * chosen one, which must not be empty. For the help page, arguments become pairs of a left text
 * and a description, the widest left text sets the column, and the descriptions are wrapped beside
 * it.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cli/spec.hpp"

namespace velmar::server::cli {
namespace {

constexpr std::size_t help_width = 100;

// Looks only at the root command's arguments. The result points into the specs, so they must
// outlive it.
std::vector<const ArgSpec*> visible_globals(const std::vector<const CommandSpec*>& path) {
  std::vector<const ArgSpec*> out;
  if (path.size() < 2) return out; // at the root they are the root's own options
  for (const ArgSpec& a : path.front()->args) {
    if (a.global && !a.hidden) out.push_back(&a);
  }
  return out;
}

std::string positional_display(const ArgSpec& a) {
  const std::string name(a.value_name);
  if (a.multiple) return a.required ? "<" + name + ">..." : "[" + name + "]...";
  return a.required ? "<" + name + ">" : "[" + name + "]";
}

std::string option_display(const ArgSpec& a) {
  std::string out;
  // The four spaces take the room of a short name such as "-o, ", so that long names line up.
  out += a.short_name ? std::string("-") + a.short_name + ", " : std::string("    ");
  out += "--";
  out += a.long_name;
  if (a.takes_value()) {
    out += " <";
    out += a.value_name;
    out += ">";
  }
  return out;
}

std::string help_text(const ArgSpec& a) {
  std::string text(a.help);
  const auto append = [&](const std::string& part) {
    if (!text.empty()) text += ' ';
    text += part;
  };
  // The notes follow the help text in a fixed order, as in "Output format [default: text]
  // [possible values: text, json]".
  if (a.takes_value() && a.default_text) append("[default: " + std::string(*a.default_text) + "]");
  if (a.parser.kind == ValueKind::Choice) {
    std::string values;
    for (std::string_view c : a.parser.choices) {
      if (!values.empty()) values += ", ";
      values += c;
    }
    append("[possible values: " + values + "]");
  }
  return text;
}

// Greedy word wrap of `text` into lines of at most `width` characters.
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t pos = 0;
  // Runs of spaces collapse into one, and text that is empty or blank gives no lines at all. A
  // word longer than the width is not cut but gets a line of its own.
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size()) break;
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(pos, end - pos);
    pos = end;
    // The 1 stands for the space that would join the word to the line.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      // A moved-from string has no guaranteed content, so it is cleared before the next word is
      // added.
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

using Rows = std::vector<std::pair<std::string, std::string>>;

// The left width must be at least that of the longest left text, because the resize to the column
// would cut off a longer one.
void render_rows(std::string& out, const Rows& rows, std::size_t left_width) {
  const std::size_t column = 2 + left_width + 2;
  // A left width of 20 puts the column at 24 and leaves 76 for text. At 80 the column is 84 and
  // the text still gets 30, so lines may then run past the help width.
  const std::size_t text_width = help_width > column + 30 ? help_width - column : 30;
  for (const auto& [left, right] : rows) {
    std::string line = "  " + left;
    const auto lines = wrap(right, text_width);
    // A row without a description ends after its left text, with no padding behind it.
    if (lines.empty()) {
      out += line;
      out += '\n';
      continue;
    }
    line.resize(column, ' ');
    out += line;
    out += lines.front();
    out += '\n';
    for (std::size_t i = 1; i < lines.size(); ++i) {
      out += std::string(column, ' ');
      out += lines[i];
      out += '\n';
    }
  }
}

std::size_t left_width(const Rows& rows) {
  std::size_t w = 0;
  for (const auto& r : rows) w = std::max(w, r.first.size());
  return w;
}

} // namespace

// The parts come in a fixed order: command names, [OPTIONS], required options, positionals,
// subcommand, as in "tool check [OPTIONS] --out <FILE> <PATH>".
std::string render_usage(const std::vector<const CommandSpec*>& path) {
  const CommandSpec& cmd = *path.back();
  std::string out;
  for (const CommandSpec* c : path) {
    if (!out.empty()) out += ' ';
    out += c->name;
  }
  // Required options are spelled out, so [OPTIONS] appears only for optional visible ones or for
  // globals of the root. The built-in help flag alone does not bring it up.
  bool options = !visible_globals(path).empty();
  for (const ArgSpec& a : cmd.args) {
    if (!a.positional() && !a.hidden && !a.required) options = true;
  }
  if (options) out += " [OPTIONS]";
  for (const ArgSpec& a : cmd.args) {
    if (!a.positional() && a.required) {
      out += " --" + std::string(a.long_name);
      if (a.takes_value()) out += " <" + std::string(a.value_name) + ">";
    }
  }
  for (const ArgSpec& a : cmd.args) {
    if (!a.positional()) continue;
    if (a.only_after_dashes) {
      out += " [-- <" + std::string(a.value_name) + ">" + (a.multiple ? "..." : "") + "]";
    } else {
      out += " " + positional_display(a);
    }
  }
  if (!cmd.subcommands.empty()) out += cmd.subcommand_required ? " <COMMAND>" : " [COMMAND]";
  return out;
}

std::string render_help(const std::vector<const CommandSpec*>& path) {
  const CommandSpec& cmd = *path.back();
  std::string out;
  if (!cmd.about.empty()) {
    out += cmd.about;
    out += "\n\n";
  }
  out += "Usage: " + render_usage(path) + "\n";

  if (!cmd.subcommands.empty()) {
    Rows commands;
    for (const CommandSpec& s : cmd.subcommands) commands.emplace_back(std::string(s.name), std::string(s.about));
    // The help command is not read from the specs, so its row is added by hand after theirs.
    commands.emplace_back("help", std::string(help_subcommand_about));
    out += "\nCommands:\n";
    render_rows(out, commands, left_width(commands));
  }

  Rows arguments;
  Rows options;
  Rows globals;
  for (const ArgSpec& a : cmd.args) {
    if (a.hidden) continue;
    if (a.positional()) {
      arguments.emplace_back(a.only_after_dashes ? "[" + std::string(a.value_name) + "]..." : positional_display(a),
                             help_text(a));
    } else {
      options.emplace_back(option_display(a), help_text(a));
    }
  }
  // This row is always present, which is why the options section is printed without a check for
  // emptiness.
  options.emplace_back("-h, --help", "Print help");
  if (cmd.version) options.emplace_back("-V, --version", "Print version");
  for (const ArgSpec* a : visible_globals(path)) globals.emplace_back(option_display(*a), help_text(*a));

  // One width for all three tables keeps their descriptions in the same column; the commands table
  // above is aligned on its own.
  const std::size_t width = std::max({left_width(arguments), left_width(options), left_width(globals)});
  if (!arguments.empty()) {
    out += "\nArguments:\n";
    render_rows(out, arguments, width);
  }
  out += "\nOptions:\n";
  render_rows(out, options, width);
  if (!globals.empty()) {
    out += "\nGlobal options:\n";
    render_rows(out, globals, width);
  }
  return out;
}

// The hint repeats the bare command names, as in "try 'tool check --help'", and the text already
// ends with a newline.
std::string format_usage_error(const std::vector<const CommandSpec*>& path, std::string_view message) {
  std::string command;
  for (const CommandSpec* c : path) {
    if (!command.empty()) command += ' ';
    command += c->name;
  }
  std::string out = "error: ";
  out += message;
  out += "\n\nUsage: " + render_usage(path) + "\n\nFor more information, try '" + command + " --help'.\n";
  return out;
}

} // namespace velmar::server::cli
