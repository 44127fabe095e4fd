// The command line, parsed in process: records, defaults, help and usage errors.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "velmar/server/command_line.hpp"

namespace {

using namespace velmar::server;
using Args = std::vector<std::string>;

// Passes argument lists to parse_command_line and checks which of its two results comes back: a
// filled Cli record, or a CommandLineExit with a status and the text for each output stream. The
// helpers at the top separate the two; on the unexpected one they record a test failure and return
// a default value, so the test goes on. Most tests are tables of argument lists whose records are
// compared whole or whose messages are searched for fragments. Help output is compared with
// command_help or searched after its white space is squeezed. The tests share no state and can run
// in any order.
Cli parse_ok(const Args& args) {
  CommandLineParse p = parse_command_line(args);
  if (auto* exit = std::get_if<CommandLineExit>(&p)) {
    // Both texts are printed because usage errors arrive in `err` while help and version arrive in
    // `out`.
    ADD_FAILURE() << "parse failed with " << exit->status << ":\n" << exit->err << exit->out;
    return {};
  }
  return std::get<Cli>(p);
}

// The counterpart of parse_ok, for arguments that should end in a message. On a successful parse
// it returns a default exit, so the caller's own checks may fail too, after the failure recorded
// here.
CommandLineExit parse_exit(const Args& args) {
  CommandLineParse p = parse_command_line(args);
  if (auto* exit = std::get_if<CommandLineExit>(&p)) return *exit;
  ADD_FAILURE() << "expected the parse to end the process";
  return {};
}

// Gets the subcommand's record out of the optional and the variant in one step. T must be
// default-constructible for the failure path.
template <typename T>
T command_of(const Args& args) {
  const Cli cli = parse_ok(args);
  // Both checks come before std::get, which would throw on another alternative; the optional is
  // empty when no subcommand was given.
  if (!cli.command || !std::holds_alternative<T>(*cli.command)) {
    ADD_FAILURE() << "unexpected command for " << (args.empty() ? "" : args.front());
    return T{};
  }
  return std::get<T>(*cli.command);
}

// Squeezes runs of spaces and newlines into one space, so that help text can be searched whatever
// its wrapping and indentation: "\n  init\n    Scaffold" becomes "init Scaffold". Leading space is
// dropped, but one trailing space can remain.
std::string normalize_space(const std::string& s) {
  std::string out;
  for (char c : s) {
    const bool space = c == ' ' || c == '\n';
    // Testing the output rather than the input lets one condition handle both the start of the
    // text and a run of mixed spaces and newlines.
    if (space && (out.empty() || out.back() == ' ')) continue;
    out.push_back(space ? ' ' : c);
  }
  return out;
}

// --- global options ---------------------------------------------------------

TEST(GlobalOptions, NoArgumentsMeansLanguageServerWithEmptyDefaults) {
  const Cli cli = parse_ok({});
  // Comparing the whole record catches a default that changes in a field no other line here looks
  // at.
  EXPECT_EQ(cli, Cli{});
  EXPECT_FALSE(cli.command.has_value());
  const Cli stdio = parse_ok({"--stdio"});
  EXPECT_TRUE(stdio.stdio);
  // A bare `--stdio` leaves the command empty, whereas the word `lsp` below stores an LspArgs.
  // Code that reads the record has to handle both forms.
  EXPECT_FALSE(stdio.command.has_value());
  const Cli lsp = parse_ok({"lsp", "--stdio", "--no-stdlib"});
  EXPECT_TRUE(lsp.stdio && lsp.no_stdlib);
  ASSERT_TRUE(lsp.command.has_value());
  EXPECT_TRUE(std::holds_alternative<LspArgs>(*lsp.command));
}

TEST(GlobalOptions, SameResultBeforeAndAfterTheSubcommand) {
  // Within a group the lists differ only in where the global options stand, or in `--name value`
  // against `--name=value`. The positional words keep their order.
  const std::vector<std::vector<Args>> equal_groups = {
      {{"--no-stdlib", "check", "p"}, {"check", "--no-stdlib", "p"}, {"check", "p", "--no-stdlib"}},
      {{"--library-path", "x", "stdlib", "status"}, {"stdlib", "--library-path", "x", "status"},
       {"stdlib", "status", "--library-path", "x"}},
      {{"--config=c.toml", "--stdlib-path", "s", "generate", "g", "m"},
       {"generate", "g", "--config", "c.toml", "m", "--stdlib-path=s"}},
      {{"--disable-kpar-library", "domain", "libraries", "path"}, {"libraries", "path", "--disable-kpar-library=domain"}},
  };
  for (const auto& group : equal_groups) {
    const Cli first = parse_ok(group.front());
    // The comparison covers the whole Cli, so an option that was accepted but stored elsewhere
    // would fail as well as one that was lost.
    for (const Args& args : group) EXPECT_EQ(parse_ok(args), first) << args.front();
  }
  const Cli cli = parse_ok({"stdlib", "status", "--library-path", "x"});
  // The equality above would also hold if the option were dropped in each position, so the value
  // itself is checked once.
  EXPECT_EQ(cli.library_paths, std::vector<std::filesystem::path>{"x"});
}

// Values given before and after the subcommand join one list: "a" precedes `check` and "b,c"
// follows it. A comma does not split a value, and only the first equals sign separates name from
// value, so `--kpar-library-path=method=m` gives "method=m".
TEST(GlobalOptions, RepeatableOptionsKeepTheirOrderAndRawValues) {
  const Cli cli = parse_ok({"--library-path", "a", "--kpar-library-path", "domain", "check", "p", "--library-path",
                            "b,c", "--project-library", "urn:x=lib.kpar", "--kpar-library-path=method=m",
                            "--disable-kpar-library", "one", "--disable-kpar-library", "two"});
  EXPECT_EQ(cli.library_paths, (std::vector<std::filesystem::path>{"a", "b,c"}));
  EXPECT_EQ(cli.kpar_library_paths, (std::vector<std::string>{"domain", "method=m"}));
  EXPECT_EQ(cli.project_libraries, (std::vector<std::string>{"urn:x=lib.kpar"}));
  EXPECT_EQ(cli.disabled_kpar_libraries, (std::vector<std::string>{"one", "two"}));
}

// The bytes 0xFF and 0xFE cannot occur in UTF-8, yet path arguments take them unchanged. The
// text-valued options in the usage error table refuse such bytes instead.
TEST(GlobalOptions, PathsKeepTheirBytes) {
  const Cli cli = parse_ok({"--config", "conf\xff.toml", "check", "m\xfe"});
  ASSERT_TRUE(cli.config_path.has_value());
  // native() is compared so that no conversion of the path can hide a changed byte.
  EXPECT_EQ(cli.config_path->native(), "conf\xff.toml");
  EXPECT_EQ(std::get<CheckArgs>(*cli.command).path.native(), "m\xfe");
}

// --- usage errors -------------------------------------------------------------

struct ErrorCase {
  // The words after the program name, which is not part of the list.
  Args args;
  std::vector<std::string> fragments; // each must appear in the message
};

TEST(UsageErrors, EndWithStatusTwoNamingTheArguments) {
  // Repeats are counted across the subcommand: `--no-stdlib check p --no-stdlib` is refused
  // although each part of the line has the option once. In `--config --no-stdlib` the second word
  // is not taken as a value, and the message offers the form with an equals sign. The UTF-8 rows
  // use a byte that cannot start a character, a lead byte without its continuation, and an encoded
  // surrogate.
  const std::vector<ErrorCase> cases = {
      {{"check", "--version"}, {"unexpected argument '--version' found"}},
      {{"Check"}, {"unrecognized subcommand 'Check'", "tip: a similar subcommand exists: 'check'"}},
      {{"chek"}, {"unrecognized subcommand 'chek'", "tip: a similar subcommand exists: 'check'"}},
      {{"expalin-diagnostic"}, {"a similar subcommand exists: 'explain-diagnostic'"}},
      {{"check"}, {"the following required arguments were not provided:\n  <PATH>"}},
      {{"generate"}, {"<GENERATOR>", "<PATH>"}},
      {{"explain-diagnostic"}, {"--code <CODE>"}},
      {{"explain-diagnostic", "unresolved_type_reference"}, {"unexpected argument 'unresolved_type_reference'"}},
      {{"--config", "a", "--config", "b"}, {"the argument '--config <CONFIG_PATH>' cannot be used multiple times"}},
      {{"--config", "a", "check", "p", "--config", "b"}, {"'--config <CONFIG_PATH>' cannot be used multiple times"}},
      {{"--stdlib-path", "a", "--stdlib-path", "b"}, {"'--stdlib-path <STDLIB_PATH>' cannot be used multiple times"}},
      {{"--no-stdlib", "check", "p", "--no-stdlib"}, {"the argument '--no-stdlib' cannot be used multiple times"}},
      {{"--stdio", "lsp", "--stdio"}, {"the argument '--stdio' cannot be used multiple times"}},
      {{"check", "p", "--format", "text", "--format", "json"}, {"'--format <FORMAT>' cannot be used multiple times"}},
      {{"--no-stdlib=true"}, {"unexpected value 'true' for '--no-stdlib' found"}},
      {{"generate", "g", "m", "--max-fuel", "many"}, {"invalid value 'many' for '--max-fuel <MAX_FUEL>'"}},
      {{"generate", "g", "m", "c"}, {"unexpected argument 'c' found", "after '--'"}},
      {{"diagram", "p", "--stats"}, {"'--stats' requires '--view <VIEW>'"}},
      {{"diagram", "p", "--kind", "general-view"}, {"'--kind <KIND>' requires '--view <VIEW>'"}},
      {{"diagram", "p", "--document", "a.sysml"}, {"'--document <DOCUMENT>' requires '--view <VIEW>'"}},
      {{"unbundle", "a.kpar", "dest"}, {"unexpected argument 'dest' found"}},
      {{"stdlib", "clear-cache", "--id", "x"}, {"unexpected argument '--id' found"}},
      {{"stdlib", "status", "--id", "x"}, {"unexpected argument '--id' found"}},
      {{"stdlib", "clear-cache", "--version", "1"}, {"unexpected argument '--version' found"}},
      {{"libraries", "status", "--id"}, {"a value is required for '--id <ID>' but none was supplied"}},
      {{"--config", "--no-stdlib"}, {"a value is required for '--config <CONFIG_PATH>'", "'--config=--no-stdlib'"}},
      {{"--config="}, {"a value is required for '--config <CONFIG_PATH>'"}},
      {{"stdlib", "--no-stdlib"}, {"'velmar stdlib' requires a subcommand", "status, path, clear-cache, help"}},
      {{"stdlib", "stats"}, {"unrecognized subcommand 'stats'", "a similar subcommand exists: 'status'"}},
      {{"help", "chek"}, {"unrecognized subcommand 'chek'", "'check'"}},
      {{"check", "p", "--formt", "json"}, {"unexpected argument '--formt'", "a similar argument exists: '--format'"}},
      {{"--kpar-library-path", "\xff"}, {"invalid UTF-8 was detected in one or more arguments"}},
      {{"--project-library", "a=\xc3\x28"}, {"invalid UTF-8 was detected in one or more arguments"}},
      {{"--disable-kpar-library", "\xed\xa0\x80"}, {"invalid UTF-8 was detected in one or more arguments"}},
      {{"generate", "g", "m", "--", "\xff"}, {"invalid UTF-8 was detected in one or more arguments"}},
      {{"diagram", "p", "--view", "\xff"}, {"invalid UTF-8 was detected in one or more arguments"}},
  };
  for (const ErrorCase& c : cases) {
    const CommandLineExit exit = parse_exit(c.args);
    // The label holds the first word alone, since some rows carry bytes that would not print well.
    const std::string label = c.args.empty() ? std::string() : c.args.front() + " ...";
    EXPECT_EQ(exit.status, 2) << label;
    EXPECT_EQ(exit.out, "") << label;
    // These three checks fix the frame that the messages share: the prefix, a usage line for
    // velmar, and the closing pointer to `--help`. The fragments then check what is particular to
    // the row.
    EXPECT_TRUE(exit.err.starts_with("error: ")) << exit.err;
    EXPECT_TRUE(exit.err.ends_with("--help'.\n")) << exit.err;
    EXPECT_NE(exit.err.find("\nUsage: velmar"), std::string::npos) << exit.err;
    for (const std::string& f : c.fragments) EXPECT_NE(exit.err.find(f), std::string::npos) << f << "\n" << exit.err;
  }
}

// Guards the other side of the suggestions above: a word far from each subcommand gets the error
// without a tip.
TEST(UsageErrors, NoSuggestionWhenNothingIsSimilar) {
  const CommandLineExit exit = parse_exit({"zzzzqq"});
  EXPECT_EQ(exit.err.find("tip:"), std::string::npos) << exit.err;
}

// --- value sets -----------------------------------------------------------------

TEST(ValueSets, OutputFormatIsExactAndListsItsValues) {
  // Format words are case-sensitive, so "JSON" is refused although "json" is valid.
  const CommandLineExit upper = parse_exit({"check", "p", "--format", "JSON"});
  EXPECT_NE(upper.err.find("invalid value 'JSON' for '--format <FORMAT>'"), std::string::npos) << upper.err;
  EXPECT_NE(upper.err.find("[possible values: text, json, sarif, junit]"), std::string::npos) << upper.err;
  // Two swapped letters are close enough for a tip, which comes in addition to the list of values.
  const CommandLineExit typo = parse_exit({"check", "p", "--format", "jsno"});
  EXPECT_NE(typo.err.find("[possible values: text, json, sarif, junit]"), std::string::npos) << typo.err;
  EXPECT_NE(typo.err.find("tip: a similar value exists: 'json'"), std::string::npos) << typo.err;
  // Every OutputFormat option lists all four words, whatever its handler supports.
  for (const Args& args : std::vector<Args>{{"doctor", "--format", "x"},
                                            {"explain-diagnostic", "--code", "c", "--format", "x"},
                                            {"model-export", "p", "--format", "x"},
                                            {"generate", "g", "p", "--format", "x"},
                                            {"sysand", "status", "--format", "x"}}) {
    EXPECT_NE(parse_exit(args).err.find("[possible values: text, json, sarif, junit]"), std::string::npos)
        << args.front();
  }
  // The attached and the separate form of the value must give equal records.
  EXPECT_EQ(command_of<CheckArgs>({"check", "p", "--format=junit"}),
            command_of<CheckArgs>({"check", "p", "--format", "junit"}));
}

// The default depends on the subcommand: `explain-diagnostic` and `model-export` start from JSON,
// the others tested here from text. Scripts that leave the option out depend on this.
TEST(ValueSets, DefaultFormatsPerSubcommand) {
  EXPECT_EQ(command_of<CheckArgs>({"check", "p"}).format, OutputFormat::Text);
  EXPECT_EQ(command_of<DoctorArgs>({"doctor"}).format, OutputFormat::Text);
  EXPECT_EQ(command_of<GenerateArgs>({"generate", "g", "p"}).format, OutputFormat::Text);
  // Grouped commands need two steps: command_of yields the group's record, and its `value` is a
  // variant that holds the chosen nested command.
  EXPECT_EQ(std::get<SysandCommand::Status>(command_of<SysandCommand>({"sysand", "status"}).value).args.format,
            OutputFormat::Text);
  EXPECT_EQ(command_of<ExplainDiagnosticArgs>({"explain-diagnostic", "--code", "c"}).format, OutputFormat::Json);
  EXPECT_EQ(command_of<ModelExportArgs>({"model-export", "p"}).format, OutputFormat::Json);
  // The parser accepts a format by its word alone, so a handler has to deal with formats it does
  // not support.
  EXPECT_EQ(command_of<DoctorArgs>({"doctor", "--format", "sarif"}).format, OutputFormat::Sarif);
  EXPECT_EQ(display_name(OutputFormat::Sarif), "Sarif");
  EXPECT_EQ(display_name(OutputFormat::Junit), "Junit");
}

// --- numbers --------------------------------------------------------------------

struct NumberCase {
  // Placed after an equals sign, so it may be empty or start with a space or a minus sign.
  std::string word;
  std::optional<std::uint64_t> value; // nullopt: refused
  std::string message;                // the refusal's cause
};

// One optional plus sign and then decimal digits are accepted, and leading zeros do not change the
// base: "007" is 7. The limit is that of 64 bits: 18446744073709551615 passes, and one more is
// reported as too large instead of wrapping round.
TEST(Numbers, UnsignedOptionsAcceptDigitsWithOptionalPlus) {
  const std::vector<NumberCase> cases = {
      {"0", 0, ""},
      {"+5", 5, ""},
      {"007", 7, ""},
      {"18446744073709551615", UINT64_MAX, ""},
      {"18446744073709551616", std::nullopt, "number too large to fit in target type"},
      {"1k", std::nullopt, "invalid digit found in string"},
      {"-1", std::nullopt, "invalid digit found in string"},
      {"1e3", std::nullopt, "invalid digit found in string"},
      {"+", std::nullopt, "invalid digit found in string"},
      {"++1", std::nullopt, "invalid digit found in string"},
      {" 1", std::nullopt, "invalid digit found in string"},
      {"", std::nullopt, "cannot parse integer from empty string"},
  };
  // The whole number table runs against each of these options, so they have to share the same
  // rules and messages.
  const std::vector<std::string> options = {"--max-memory-bytes", "--max-fuel", "--timeout-seconds",
                                            "--max-files", "--max-file-bytes", "--max-total-bytes"};
  for (const std::string& option : options) {
    for (const NumberCase& c : cases) {
      // The attached form makes sure that "", " 1" and "-1" reach the number parser as values and
      // are not read as a missing value or another option.
      const Args args{"generate", "g", "p", option + "=" + c.word};
      if (c.value) {
        const GenerateArgs g = command_of<GenerateArgs>(args);
        // Picks the field that belongs to the option. The fallback 123456 is not in the table, so
        // an optional that was left unset shows up as a mismatch and cannot pass for a parsed 0.
        const std::uint64_t got = option == "--max-memory-bytes" ? g.max_memory_bytes
                                  : option == "--max-fuel"       ? g.max_fuel.value_or(123456)
                                  : option == "--timeout-seconds" ? g.timeout_seconds.value_or(123456)
                                  : option == "--max-files"       ? g.max_files
                                  : option == "--max-file-bytes"  ? g.max_file_bytes
                                                                  : g.max_total_bytes;
        EXPECT_EQ(got, *c.value) << option << "=" << c.word;
      } else {
        const CommandLineExit exit = parse_exit(args);
        // The fragment stops after the option's name because the message goes on with the value's
        // placeholder, as in `--max-fuel <MAX_FUEL>`.
        EXPECT_NE(exit.err.find("error: invalid value '" + c.word + "' for '" + option), std::string::npos)
            << exit.err;
        EXPECT_NE(exit.err.find(": " + c.message + "\n"), std::string::npos) << exit.err;
      }
    }
  }
  // A negative number as the next word is still taken as the value.
  EXPECT_NE(parse_exit({"model-export", "p", "--max-nodes", "-1"}).err.find("invalid digit found in string"),
            std::string::npos);
  // Zero is a valid limit to the parser and is not replaced by the default.
  EXPECT_EQ(command_of<ModelExportArgs>({"model-export", "p", "--max-nodes", "0"}).max_nodes, 0u);
}

// The line number has to fit 32 bits, so 4294967295 is the last value accepted and 0 is allowed.
TEST(Numbers, LineIsCheckedAgainstItsRange) {
  EXPECT_EQ(command_of<ExplainDiagnosticArgs>({"explain-diagnostic", "--code", "c", "--line", "4294967295"}).line,
            4294967295u);
  EXPECT_EQ(command_of<ExplainDiagnosticArgs>({"explain-diagnostic", "--code", "c", "--line", "+0"}).line, 0u);
  // The cause depends on the step that fails. 4294967296 and -1 parse as numbers and then miss the
  // range, while a value of twenty nines is already too large to parse. The minus sign is thus a
  // range error here, but an invalid digit for the unsigned options above.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"--line=4294967296", "4294967296 is not in 0..=4294967295"},
      {"--line=-1", "-1 is not in 0..=4294967295"},
      {"--line=99999999999999999999", "number too large to fit in target type"},
      {"--line=1.5", "invalid digit found in string"},
  };
  for (const auto& [word, message] : refused) {
    const CommandLineExit exit = parse_exit({"explain-diagnostic", "--code", "c", word});
    EXPECT_NE(exit.err.find(message), std::string::npos) << exit.err;
  }
  // The detached form is tested too, because the word "-1" could otherwise be mistaken for an
  // option.
  EXPECT_NE(parse_exit({"explain-diagnostic", "--code", "c", "--line", "-1"}).err.find("-1 is not in 0..=4294967295"),
            std::string::npos);
}

// --- records --------------------------------------------------------------------

TEST(Records, GenerateDefaultsAndGeneratorArguments) {
  // Starts from a default record and sets the two required words, so the comparison shows that
  // parsing changes nothing else.
  GenerateArgs expected;
  expected.generator = "g.wasm";
  expected.path = "model";
  EXPECT_EQ(command_of<GenerateArgs>({"generate", "g.wasm", "model"}), expected);
  EXPECT_EQ(expected.output, "generated");
  // The default limits are 256 MiB of guest memory, 1000 files, 16 MiB for one file and 128 MiB in
  // total. Eight files of the largest size therefore use up the total long before the file count
  // does.
  EXPECT_EQ(expected.max_memory_bytes, 268435456u);
  EXPECT_EQ(expected.max_files, 1000u);
  EXPECT_EQ(expected.max_file_bytes, 16777216u);
  EXPECT_EQ(expected.max_total_bytes, 134217728u);

  // Words after `--` are kept in order and are not read as options, so "--a" needs no escaping.
  EXPECT_EQ(command_of<GenerateArgs>({"generate", "g", "m", "--", "--a", "b", "c"}).generator_args,
            (std::vector<std::string>{"--a", "b", "c"}));
  EXPECT_TRUE(command_of<GenerateArgs>({"generate", "g", "m", "--"}).generator_args.empty());
  // With `--` in front, each later word is positional. The first two fill the generator and the
  // path, and the rest go to the generator, so "--force" ends up as its argument and the flag
  // stays off.
  const GenerateArgs late = command_of<GenerateArgs>({"generate", "--", "g", "m", "-x", "--force"});
  EXPECT_EQ(late.generator, "g");
  EXPECT_EQ(late.path, "m");
  EXPECT_EQ(late.generator_args, (std::vector<std::string>{"-x", "--force"}));
  EXPECT_FALSE(late.force);

  const GenerateArgs limits = command_of<GenerateArgs>(
      {"generate", "g", "m", "--max-fuel", "0", "--timeout-seconds", "0", "--check", "--force", "--output", "out"});
  // An explicit 0 is stored as a set optional, which keeps it apart from an option that was not
  // given.
  EXPECT_EQ(limits.max_fuel, std::optional<std::uint64_t>(0));
  EXPECT_EQ(limits.timeout_seconds, std::optional<std::uint64_t>(0));
  // The parser does not treat `--check` and `--force` as conflicting; a handler can receive both.
  EXPECT_TRUE(limits.check && limits.force && !limits.dry_run);
  EXPECT_EQ(limits.output, "out");
}

TEST(Records, DiagramDepthFormatAndOutput) {
  DiagramArgs plain = command_of<DiagramArgs>({"diagram", "p"});
  EXPECT_EQ(plain.format, DiagramFormat::Svg);
  // Without `--depth` the limit is one level, not unlimited.
  EXPECT_EQ(plain.depth, DepthLimit::count(1));
  EXPECT_FALSE(plain.view || plain.stats);

  // The word for no limit is matched in any letter case, while counts follow the number rules
  // above: "+3" is 3, "007" is 7, and 0 is a valid count.
  const std::vector<std::pair<std::string, DepthLimit>> accepted = {
      {"all", DepthLimit::all()}, {"ALL", DepthLimit::all()}, {"All", DepthLimit::all()},
      {"+3", DepthLimit::count(3)}, {"007", DepthLimit::count(7)}, {"0", DepthLimit::count(0)}};
  for (const auto& [word, depth] : accepted) {
    EXPECT_EQ(command_of<DiagramArgs>({"diagram", "p", "--depth", word}).depth, depth) << word;
  }
  // "al" and "alll" show that the word has to match as a whole; neither a prefix nor a longer word
  // will do.
  for (const std::string word : {"-1", "", "1.5", "al", "alll"}) {
    // The equals sign is needed so that the empty word and "-1" arrive as values of the option.
    const CommandLineExit exit = parse_exit({"diagram", "p", "--depth=" + word});
    EXPECT_NE(exit.err.find("`" + word + "` is not a number of levels or `all`"), std::string::npos) << exit.err;
  }
  // View, kind and document come through as plain text: the parser neither changes letter case nor
  // turns the backslash into a slash, and it does not check that the kind is a known one.
  const DiagramArgs full = command_of<DiagramArgs>({"diagram", "p", "--view", "Shop::fulfilment", "--kind",
                                                    "General-View", "--document", "views\\Views.sysml", "--format",
                                                    "json", "-o", "out.json", "--stats"});
  EXPECT_EQ(full.view, "Shop::fulfilment");
  EXPECT_EQ(full.kind, "General-View"); // kept as given
  EXPECT_EQ(full.document, "views\\Views.sysml");
  EXPECT_EQ(full.format, DiagramFormat::Json);
  EXPECT_EQ(full.output, std::filesystem::path("out.json"));
  EXPECT_TRUE(full.stats);
  // The long name, and the short name with its value attached, fill the same field.
  EXPECT_EQ(command_of<DiagramArgs>({"diagram", "p", "--output", "x"}).output,
            command_of<DiagramArgs>({"diagram", "p", "-ox"}).output);
  EXPECT_NE(parse_exit({"diagram", "p", "--format", "png"}).err.find("[possible values: svg, json]"),
            std::string::npos);
}

TEST(Records, CheckModelExportAndExplain) {
  // The path is given first and the options follow, which shows that options may come after the
  // positional word.
  CheckArgs check = command_of<CheckArgs>({"check", "p", "--workspace-root", "ws", "--warnings-as-errors",
                                           "--baseline", "b.json", "--strict-diagnostics", "--format", "sarif"});
  EXPECT_EQ(check.workspace_root, std::filesystem::path("ws"));
  EXPECT_EQ(check.baseline, std::filesystem::path("b.json"));
  EXPECT_TRUE(check.warnings_as_errors && check.strict_diagnostics);
  EXPECT_EQ(check.format, OutputFormat::Sarif);
  // A path that starts with '-' is given after "--".
  EXPECT_EQ(command_of<CheckArgs>({"check", "--", "-model.sysml"}).path, "-model.sysml");

  const ModelExportArgs plain = command_of<ModelExportArgs>({"model-export", "p"});
  // The field is not optional: leaving the option out gives the largest 64-bit value, while an
  // explicit 0 stays 0.
  EXPECT_EQ(plain.max_nodes, UINT64_MAX);
  EXPECT_EQ(plain.library_elements, LibraryElements::None);
  EXPECT_FALSE(plain.workspace_root);
  EXPECT_EQ(command_of<ModelExportArgs>({"model-export", "p", "--library-elements", "referenced"}).library_elements,
            LibraryElements::Referenced);
  // Unlike the depth word of `diagram`, this set is case-sensitive, so "All" is refused even
  // though "all" is in the list.
  for (const std::string word : {"All", "every"}) {
    EXPECT_NE(parse_exit({"model-export", "p", "--library-elements", word})
                  .err.find("[possible values: none, referenced, all]"),
              std::string::npos);
  }

  const ExplainDiagnosticArgs explain = command_of<ExplainDiagnosticArgs>(
      {"explain-diagnostic", "--code", "unresolved_type_reference", "--path", "a.sysml", "--workspace-root", "."});
  EXPECT_EQ(explain.code, "unresolved_type_reference");
  EXPECT_EQ(explain.path, std::filesystem::path("a.sysml"));
  // An omitted line stays unset, which differs from `--line +0`, where the field holds 0.
  EXPECT_FALSE(explain.line);
}

TEST(Records, InitBundleAndUnbundle) {
  EXPECT_EQ(command_of<InitArgs>({"init", "ws"}).path, "ws");
  const BundleArgs plain = command_of<BundleArgs>({"bundle"});
  // The directory may be left out and then means the current one, so a bare `bundle` is a complete
  // command.
  EXPECT_EQ(plain.directory, ".");
  EXPECT_FALSE(plain.output || plain.archive_prefix || plain.no_compress);
  EXPECT_TRUE(plain.excludes.empty());
  // `--exclude` may be repeated and its patterns keep their order, whereas a second `--format` or
  // `--config` is a usage error.
  const BundleArgs full = command_of<BundleArgs>({"bundle", "src", "-o", "a.kpar", "--no-compress", "--archive-prefix",
                                                  "lib/", "--exclude", "tests/", "--exclude", "drafts/"});
  EXPECT_EQ(full.directory, "src");
  EXPECT_EQ(full.output, std::filesystem::path("a.kpar"));
  EXPECT_TRUE(full.no_compress);
  EXPECT_EQ(full.archive_prefix, "lib/");
  EXPECT_EQ(full.excludes, (std::vector<std::string>{"tests/", "drafts/"}));
  EXPECT_NE(parse_exit({"bundle", "--no-compress=yes"}).err.find("unexpected value 'yes'"), std::string::npos);

  // The braces fill the record by position, so a reordered or added field in UnbundleArgs affects
  // this line.
  EXPECT_EQ(command_of<UnbundleArgs>({"unbundle", "a.kpar"}), (UnbundleArgs{"a.kpar", std::nullopt, false}));
  EXPECT_EQ(command_of<UnbundleArgs>({"unbundle", "a.kpar", "-d", "out"}),
            command_of<UnbundleArgs>({"unbundle", "--directory", "out", "a.kpar"}));
  // After a short option the equals sign is a separator and not part of the value: "-d=out" gives
  // "out", not "=out".
  EXPECT_EQ(command_of<UnbundleArgs>({"unbundle", "a.kpar", "-d=out"}).directory, std::filesystem::path("out"));
  EXPECT_TRUE(command_of<UnbundleArgs>({"unbundle", "a.kpar", "--skip-unindexed"}).skip_unindexed);
}

TEST(Records, NestedGroups) {
  // Inside this group `--version` takes a value. At the root it prints the program's version, and
  // after `check` it is an unexpected argument, so its meaning depends on where it stands.
  const auto status = std::get<StdlibCommand::Status>(
      command_of<StdlibCommand>({"stdlib", "status", "--version", "2025.1", "--repo", "r"}).value);
  EXPECT_EQ(status.args.version, "2025.1");
  EXPECT_EQ(status.args.repo, "r");
  EXPECT_FALSE(status.args.content_path);
  const auto path = std::get<StdlibCommand::Path>(
      command_of<StdlibCommand>({"stdlib", "path", "--repo", "x", "--content-path", "y"}).value);
  EXPECT_EQ(path.args.content_path, "y");
  // `clear-cache` of this group accepts neither `--id` nor `--version`, as the usage error table
  // shows, so the alternative alone is checked.
  EXPECT_TRUE(std::holds_alternative<StdlibCommand::ClearCache>(command_of<StdlibCommand>({"stdlib", "clear-cache"}).value));

  const auto clear = std::get<LibrariesCommand::ClearCache>(
      command_of<LibrariesCommand>({"libraries", "clear-cache", "--id", "x"}).value);
  // The same nested name in the other group does take `--id`; the two groups have separate records
  // even where their commands are named alike.
  EXPECT_EQ(clear.args.id, "x");
  EXPECT_FALSE(std::get<LibrariesCommand::Status>(command_of<LibrariesCommand>({"libraries", "status"}).value).args.id);
  // For a nested command the name is the group and the command joined by one space.
  EXPECT_EQ(command_name(*parse_ok({"libraries", "path"}).command), "libraries path");
}

// --- help and version -----------------------------------------------------------

TEST(Help, RootListsTheSubcommandsInOrderThenHelp) {
  const CommandLineExit help = parse_exit({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("SysML v2 language server and CLI\n\nUsage: velmar [OPTIONS] [COMMAND]\n"));
  const std::vector<std::string> order = {"lsp",          "check",  "init",     "generate",           "diagram",
                                          "doctor",       "explain-diagnostic", "model-export", "bundle",
                                          "unbundle",     "sysand", "stdlib",   "libraries",          "help"};
  // The search starts at the heading, so that a subcommand's name in the text above the list
  // cannot match.
  std::size_t at = help.out.find("\nCommands:\n");
  ASSERT_NE(at, std::string::npos);
  for (const std::string& name : order) {
    // The newline and two spaces tie the match to the start of a list entry, so the name inside
    // another entry's description is not mistaken for it.
    const std::size_t next = help.out.find("\n  " + name, at);
    ASSERT_NE(next, std::string::npos) << name;
    EXPECT_GT(next, at) << name;
    // Moving past the match makes the next search begin after this entry; a name listed too early
    // is then not found and the test stops.
    at = next + 1;
  }
  // Subcommands without an about text show none.
  for (const std::string name : {"lsp", "check", "doctor", "sysand", "stdlib"}) {
    // The newline directly after the name is the proof that no description follows on that line.
    EXPECT_NE(help.out.find("\n  " + name + "\n"), std::string::npos) << name;
  }
  // The longer texts are wrapped over several lines in the output, so they are compared with white
  // space squeezed.
  const std::string flat = normalize_space(help.out);
  for (const std::string text :
       {"init Scaffold a validated starter SysML v2 workspace. Existing files are never overwritten",
        "generate Run a sandboxed WebAssembly plugin against a resolved semantic model",
        "diagram List the model's diagram views, or render one as SVG or as its diagram product JSON",
        "explain-diagnostic Explain a diagnostic code",
        "model-export Validation summary plus a read-only, schema-versioned JSON export of a publication's resolved "
        "structure",
        "bundle Create a validated local KPAR archive from a model directory",
        "unbundle Validate and atomically unpack a local KPAR archive",
        "libraries Manage config-driven managed KPAR libraries (domain, method, and future Vantu bundles)",
        "help Print this message or the help of the given subcommand(s)",
        "--kpar-library-path <ID=PATH> Override a managed KPAR library install path (repeatable): "
        "`--kpar-library-path domain=C:/libs/domain`. An id that isn't a registered library (domain, method, ...) "
        "registers an ad-hoc extra KPAR library instead of overriding one",
        "--project-library <RESOURCE=PATH> Bind an authored project resource identity to a local KPAR archive "
        "(repeatable)",
        "--disable-kpar-library <ID> Disable a registered KPAR library by id (repeatable): "
        "`--disable-kpar-library domain`",
        "--config <CONFIG_PATH> --library-path <LIBRARY_PATHS> --stdlib-path <STDLIB_PATH>",
        "--no-stdlib -h, --help Print help -V, --version Print version"}) {
    EXPECT_NE(flat.find(text), std::string::npos) << text;
  }
  // The short option, the `help` subcommand and a global option in front lead to the same text
  // byte for byte.
  EXPECT_EQ(parse_exit({"-h"}).out, help.out);
  EXPECT_EQ(parse_exit({"help"}).out, help.out);
  EXPECT_EQ(parse_exit({"--no-stdlib", "-h"}).out, help.out);
}

TEST(Help, StdioIsNeverShownAndEveryCommandHasHelp) {
  // The empty list stands for the root. A new subcommand has to be added here by hand to be
  // covered.
  const std::vector<Args> paths = {{},
                                   {"lsp"},
                                   {"check"},
                                   {"init"},
                                   {"generate"},
                                   {"diagram"},
                                   {"doctor"},
                                   {"explain-diagnostic"},
                                   {"model-export"},
                                   {"bundle"},
                                   {"unbundle"},
                                   {"sysand"},
                                   {"sysand", "status"},
                                   {"stdlib"},
                                   {"stdlib", "status"},
                                   {"stdlib", "path"},
                                   {"stdlib", "clear-cache"},
                                   {"libraries"},
                                   {"libraries", "status"},
                                   {"libraries", "path"},
                                   {"libraries", "clear-cache"}};
  for (const Args& path : paths) {
    // The path is copied because it is used again below, without the added option, for
    // command_help and for the `help` form.
    Args args = path;
    args.emplace_back("--help");
    const CommandLineExit exit = parse_exit(args);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.out, command_help(path));
    // `--stdio` is accepted by the parser but kept out of the help, so its name may not appear in
    // these texts, descriptions included.
    EXPECT_EQ(exit.out.find("stdio"), std::string::npos) << exit.out;
    EXPECT_NE(exit.out.find("Usage: velmar"), std::string::npos);
    // Builds the other spelling of the same request: `stdlib path --help` becomes `help stdlib
    // path`, and both must print the same text.
    Args via_help{"help"};
    via_help.insert(via_help.end(), path.begin(), path.end());
    EXPECT_EQ(parse_exit(via_help).out, exit.out);
  }
}

TEST(Help, SubcommandHelpShowsItsArgumentsDefaultsAndValues) {
  // command_help gives the text directly, without a parse; the test above ties it to what `--help`
  // prints.
  const std::string generate = normalize_space(command_help({"generate"}));
  for (const std::string text :
       {"Usage: velmar generate [OPTIONS] <GENERATOR> <PATH> [-- <GENERATOR_ARGS>...]",
        "<GENERATOR> Core WebAssembly module implementing the Velmar generator ABI",
        "[GENERATOR_ARGS]... Arguments passed verbatim to the guest after `--`",
        "--output <OUTPUT> Generator-owned output directory [default: generated]",
        "--format <FORMAT> [default: text] [possible values: text, json, sarif, junit]",
        "--check Compare generated bytes with disk without writing; exits 15 on drift",
        "--max-memory-bytes <MAX_MEMORY_BYTES> Ceiling on guest linear memory, to contain a runaway allocation "
        "[default: 268435456]",
        "--max-files <MAX_FILES> [default: 1000]", "Global options:"}) {
    EXPECT_NE(generate.find(text), std::string::npos) << text << "\n" << generate;
  }
  // The version option belongs to the root, so a subcommand that has no option of that name must
  // not list it.
  EXPECT_EQ(generate.find("--version"), std::string::npos);
  const std::string diagram = normalize_space(command_help({"diagram"}));
  EXPECT_NE(diagram.find("-o, --output <OUTPUT> Write to this file instead of standard output"), std::string::npos);
  EXPECT_NE(diagram.find("[default: 1]"), std::string::npos);
  EXPECT_NE(diagram.find("[default: svg] [possible values: svg, json]"), std::string::npos);
  // A required option is shown in the usage line itself, outside the [OPTIONS] placeholder.
  EXPECT_NE(normalize_space(command_help({"explain-diagnostic"}))
                .find("Usage: velmar explain-diagnostic [OPTIONS] --code <CODE>"),
            std::string::npos);
  EXPECT_NE(normalize_space(command_help({"bundle"})).find("[DIRECTORY] Directory containing SysML or KerML source "
                                                           "files [default: .]"),
            std::string::npos);
  // The description comes first and the usage line after it, so the start of the raw text is
  // compared here.
  EXPECT_TRUE(command_help({"stdlib", "path"}).starts_with("Print the resolved standard library directory path\n"));
  // The nested command's own `--version` with a value does appear, in contrast to the `generate`
  // help above.
  EXPECT_NE(command_help({"stdlib", "status"}).find("--version <VERSION>"), std::string::npos);
}

TEST(Help, VersionOnlyAtTheRoot) {
  // A global option in front does not stop the root from recognising the version request.
  for (const Args& args : std::vector<Args>{{"--version"}, {"-V"}, {"--no-stdlib", "--version"}}) {
    const CommandLineExit exit = parse_exit(args);
    EXPECT_EQ(exit.status, 0);
    // The release number is written out in full, so this line has to follow each change of the
    // version.
    EXPECT_EQ(exit.out, "velmar 0.64.0\n");
  }
  // After a subcommand the same option is a usage error with status 2, and so it is after a group
  // name.
  EXPECT_EQ(parse_exit({"check", "-V"}).status, 2);
  EXPECT_EQ(parse_exit({"stdlib", "--version"}).status, 2);
}

// A group named without a nested command shows its help, but as a failure: the status is 2 and the
// text goes to the error stream, so a script reading standard output gets nothing. Help that was
// asked for has status 0 and uses standard output.
TEST(Help, GroupsWithoutArgumentsShowHelpOnStderr) {
  for (const std::string group : {"sysand", "stdlib", "libraries"}) {
    const CommandLineExit exit = parse_exit({group});
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.out, "");
    EXPECT_EQ(exit.err, command_help({group}));
  }
  // A global option before the group name is not an argument of the group.
  EXPECT_EQ(parse_exit({"--no-stdlib", "stdlib"}).err, command_help({"stdlib"}));
  // Inside a group, `help` resolves its words relative to that group, so "path" here means `stdlib
  // path`.
  const CommandLineExit nested = parse_exit({"stdlib", "help", "path"});
  EXPECT_EQ(nested.status, 0);
  EXPECT_EQ(nested.out, command_help({"stdlib", "path"}));
  // `help` can describe itself, and its usage line shows that it takes any number of words, as
  // nested commands need.
  EXPECT_EQ(parse_exit({"help", "help"}).status, 0);
  EXPECT_NE(parse_exit({"help", "help"}).out.find("Usage: velmar help [COMMAND]..."), std::string::npos);
}

} // namespace
