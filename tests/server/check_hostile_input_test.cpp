// `velmar check` as a process on hostile input, one row per input that once
// crashed it, hung it, ate the machine or hid other findings. Every row runs
// under a 2 GiB address-space limit and must end with its exit status and
// its findings; none may end on a signal or on an internal failure.
//
// Time and memory bounds are checked only on a binary built without the
// sanitizers: this test program's own when it has none, or the one named by
// VELMAR_CHECK_BINARY (`VELMAR_CHECK_BINARY=build/release/bin/velmar`). The
// sanitized binary runs each row with its mapped memory capped at 2 GiB
// instead, and the deepest rows at a smaller depth that it checks in seconds.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "run_process.hpp"

namespace {

namespace fs = std::filesystem;
using velmar::test::ProcessOptions;
using velmar::test::ProcessResult;
using velmar::test::run_velmar;
using velmar::testing::TempDir;

// Named apart: the test programs may compile several test files as one.
namespace hostile_input {

std::string repeated(const std::string& piece, int times) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

const std::optional<std::string>& named_binary = velmar::test::named_check_binary;

// The binary whose time and memory are bounded, if any.
std::optional<std::string> measured_binary() { return named_binary; }

bool bounds_apply() { return measured_binary().has_value() || !velmar::test::address_sanitizer; }

// A depth for the sanitized binary when bounds do not apply.
int depth(int measured, int sanitized) { return bounds_apply() ? measured : sanitized; }

constexpr const char* good_text = "package Good {\n  part def A;\n  part a : A;\n  part b : Missing;\n}\n";

struct Row {
  const char* name;
  // Writes the row's files under `ws` and returns further arguments of
  // `check` (the workspace is the last argument).
  std::function<std::vector<std::string>(const TempDir& tmp, const fs::path& ws)> prepare;
  int status;
  std::vector<std::string> out_has;  // texts standard output holds
  std::string err_has;               // a text standard error holds (empty: standard error is empty)
  double seconds;                    // bounds of a binary without sanitizers
  std::size_t mib;
  bool to_full_device = false;
};

std::function<std::vector<std::string>(const TempDir&, const fs::path&)> files(
    std::vector<std::pair<std::string, std::string>> texts) {
  return [texts](const TempDir& tmp, const fs::path& ws) {
    for (const auto& [name, text] : texts) tmp.write((ws / name).lexically_relative(tmp.path()).string(), text);
    return std::vector<std::string>{};
  };
}

TEST(CheckHostileInput, EveryRowEndsWithItsFindingsInBoundedTimeAndMemory) {
  const std::string name_32k = "A" + repeated("::B", 31'999);
  const std::string name_64k = "A" + repeated("::B", 63'999);
  const int deep = depth(100'000, 20'000);
  const std::string nested_calls = repeated("f(", deep) + "1" + repeated(")", deep);
  const std::string named_calls = repeated("f(a=", deep) + "1" + repeated(")", deep);
  const std::string nesting = "package N {\n  part def A { part x }\n  part y : Nope;\n" + repeated("part a {\n", 40) +
                              repeated("}\n", 40) + "  part z : Missing;\n}\n";
  std::vector<std::pair<std::string, std::string>> twenty;
  for (int i = 0; i < 20; ++i) {
    twenty.emplace_back("f" + std::to_string(i) + ".sysml", "package P" + std::to_string(i) + " { part def A; }\n");
  }
  const auto with = [](std::vector<std::pair<std::string, std::string>> list, std::string name, std::string text) {
    list.emplace_back(std::move(name), std::move(text));
    return list;
  };
  std::string capped;
  for (int i = 0; i < 300; ++i) capped += "% ;\n";

  const std::vector<Row> rows = {
      {"a typing named by 32,000 segments",
       files({{"good.sysml", good_text}, {"deep.sysml", "package P {\n  part x : " + name_32k + ";\n}\n"}}), 0,
       {"deep.sysml:2:12: warning [unresolved_type_reference]", "good.sysml:4:12: warning [unresolved_type_reference]"},
       "", 2.0, 300},
      {"a typing named by 64,000 segments", files({{"deep.sysml", "package P {\n  part x : " + name_64k + ";\n}\n"}}),
       0, {"deep.sysml:2:12: warning [unresolved_type_reference]"}, "", 2.0, 300},
      {"an import of 32,000 segments",
       files({{"good.sysml", good_text}, {"deep.sysml", "package A; package P {\n  private import " + name_32k + "::*;\n}\n"}}),
       0, {"deep.sysml:2:18: warning [unresolved_import_target]", "good.sysml:4:12: warning [unresolved_type_reference]"},
       "", 2.0, 300},
      {"an invocation nested 16,000 deep",
       files({{"good.sysml", good_text},
              {"deep.sysml", "package P {\n  attribute x = " + repeated("f(", 16'000) + "1" + repeated(")", 16'000) + ";\n}\n"}}),
       0, {"deep.sysml:2:17: warning [unresolved_reference]", "good.sysml:4:12: warning [unresolved_type_reference]"}, "",
       2.0, 300},
      // Each named argument is looked up from every scope above it: what the
      // lookups record as read must not grow with the square of the depth.
      {"named arguments nested 16,000 deep",
       files({{"good.sysml", good_text},
              {"deep.sysml",
               "package P {\n  attribute x = " + repeated("f(a=", 16'000) + "1" + repeated(")", 16'000) + ";\n}\n"}}),
       0,
       {"deep.sysml:2:17: warning [unresolved_reference]", "good.sysml:4:12: warning [unresolved_type_reference]"},
       "", 3.0, 300},
      {"an invocation nested 100,000 deep",
       files({{"good.sysml", good_text}, {"deep.sysml", "package P {\n  attribute x = " + nested_calls + ";\n}\n"}}), 0,
       {"deep.sysml:2:17: warning [unresolved_reference]", "good.sysml:4:12: warning [unresolved_type_reference]"}, "",
       8.0, 672},
      {"named arguments nested 100,000 deep",
       files({{"good.sysml", good_text}, {"deep.sysml", "package P {\n  attribute x = " + named_calls + ";\n}\n"}}), 0,
       {"deep.sysml:2:17: warning [unresolved_reference]", "good.sysml:4:12: warning [unresolved_type_reference]"}, "",
       10.0, 832},
      {"twenty good files and one not UTF-8", files(with(twenty, "bad.sysml", "package Q {\n  part def \xe9;\n}\n")), 1,
       {"bad.sysml:2:12: error [source_decode_failed]", "byte 0xE9 at line 2, column 12",
        "Checked 21 document(s): 1 error(s)"},
       "", 2.0, 300},
      {"twenty good files and one in UTF-16",
       files(with(twenty, "wide.sysml", std::string("\xff\xfep\0a\0", 6))), 1,
       {"wide.sysml:1:1: error [source_decode_failed]", "UTF-16 (little-endian) byte-order mark",
        "Checked 21 document(s): 1 error(s)"},
       "", 2.0, 300},
      {"a block nested too deep beside other findings", files({{"n.sysml", nesting}}), 1,
       {"n.sysml:2:16: error [missing_semicolon]", "n.sysml:3:12: warning [unresolved_type_reference]",
        "error [nesting_too_deep]", "n.sysml:84:12: warning [unresolved_type_reference]"},
       "", 2.0, 300},
      {"a quoted name ending in an escaped backslash", files({{"q.sysml", "package P { part def 'x\\\\'; }\n"}}), 0,
       {"Checked 1 document(s): 0 error(s), 0 warning(s)"}, "", 2.0, 300},
      {"an unterminated comment, string and quoted name",
       files({{"c.sysml", "package C { /* abc"},
              {"s.sysml", "package S { attribute a = \"abc"},
              {"q.sysml", "package Q { part def 'abc"}}),
       1,
       {"c.sysml:1:13: error [expected_terminator] unterminated comment",
        "s.sysml:1:27: error [expected_terminator] unterminated string",
        "q.sysml:1:22: error [expected_terminator] unterminated quoted name"},
       "", 2.0, 300},
      // The syntax error fails the check, and the model behind it is still
      // checked.
      {"a letter typed before the first keyword",
       files({{"good.sysml", good_text},
              {"typo.sysml", "xpackage Typo {\n  part def A;\n  part a : A;\n  part b : Missing;\n}\n"}}),
       1,
       {"typo.sysml:1:1: error [unrecognized_declaration_in_scope] unrecognized declaration `xpackage` in root namespace",
        "typo.sysml:4:12: warning [unresolved_type_reference]", "good.sysml:4:12: warning [unresolved_type_reference]"},
       "", 2.0, 300},
      {"a file with more syntax errors than are reported", files({{"e.sysml", capped}}), 1,
       {"e.sysml:101:1: error [expected_end_of_input] stopped after 100 syntax errors in this file; the rest of the "
        "file was not checked"},
       "", 2.0, 300},
      // Found by its size and never read: one finding at its first line.
      {"a 100 GB sparse file beside a good one",
       [](const TempDir& tmp, const fs::path& ws) {
         tmp.write((ws / "good.sysml").lexically_relative(tmp.path()).string(), good_text);
         fs::resize_file(tmp.write((ws / "huge.sysml").lexically_relative(tmp.path()).string(), ""), 100ull << 30);
         return std::vector<std::string>{};
       },
       1,
       {"good.sysml:4:12: warning [unresolved_type_reference]",
        "huge.sysml:1:1: error [source_too_large] This file was not read: it is 107374182400 bytes; a source file may "
        "hold at most 268435456.",
        "Checked 2 document(s): 1 error(s), 1 warning(s)"},
       "", 1.0, 300},
      {"a 50 GB sparse file in a library folder",
       [](const TempDir& tmp, const fs::path& ws) {
         tmp.write((ws / "good.sysml").lexically_relative(tmp.path()).string(), good_text);
         const fs::path huge = tmp.write("lib/huge.sysml", "");
         fs::resize_file(huge, 50ull << 30);
         return std::vector<std::string>{"--library-path", huge.parent_path().string()};
       },
       2, {}, "huge.sysml: it is 53687091200 bytes; a source file may hold at most 268435456\n", 1.0, 300},
      {"a quoted package name in a library folder",
       [](const TempDir& tmp, const fs::path& ws) {
         tmp.write((ws / "w.sysml").lexically_relative(tmp.path()).string(),
                   "package W {\n  private import 'A B'::*;\n  part e : Engine;\n  part f : 'A B'::'Engine';\n}\n");
         const fs::path library = tmp.write("lib/ab.sysml", "package 'A B' {\n  part def Engine;\n}\n").parent_path();
         return std::vector<std::string>{"--library-path", library.string()};
       },
       0, {"Checked 1 document(s): 0 error(s), 0 warning(s)"}, "", 2.0, 300},
      {"a manifest that starts with a byte-order mark",
       files({{".project.json", "\xEF\xBB\xBF{\"name\":\"p\",\"version\":\"1.0.0\"}\n"}, {"a.sysml", good_text}}), 0,
       {"a.sysml:4:12: warning [unresolved_type_reference]", "Checked 1 document(s): 0 error(s), 1 warning(s)"}, "",
       2.0, 300},
      {"a baseline that is JSON but not a check report",
       [](const TempDir& tmp, const fs::path& ws) {
         tmp.write((ws / "a.sysml").lexically_relative(tmp.path()).string(), good_text);
         return std::vector<std::string>{"--baseline", tmp.write("baseline.json", "{\"a\": 1}").string()};
       },
       2, {}, "not a check report as velmar check --format json writes it (it has no \"documents\" array)\n", 2.0, 300},
      {"a baseline that never ends",
       [](const TempDir& tmp, const fs::path& ws) {
         tmp.write((ws / "a.sysml").lexically_relative(tmp.path()).string(), good_text);
         return std::vector<std::string>{"--baseline", "/dev/zero"};
       },
       2, {}, "Failed to read baseline /dev/zero: not a regular file\n", 2.0, 300},
      {"a report written to a full device", files({{"a.sysml", good_text}}), 2, {},
       "velmar: cannot write the report to standard output: No space left on device\n", 2.0, 300, true},
  };

  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(300'000);
  options.address_space_limit = std::size_t{2} << 30;
  options.binary = measured_binary();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    const fs::path ws = tmp.mkdir("ws");
    std::vector<std::string> arguments = {"check", "--no-stdlib"};
    const std::vector<std::string> extra = row.prepare(tmp, ws);
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(ws.string());
    ProcessOptions run_options = options;
    if (row.to_full_device) run_options.stdout_path = "/dev/full";
    const ProcessResult run = run_velmar(arguments, run_options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, row.status) << run.err.substr(0, 2000);
    EXPECT_EQ(run.out.find("internal_invariant_failure"), std::string::npos) << run.out.substr(0, 2000);
    for (const std::string& text : row.out_has) {
      EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out.substr(0, 2000);
    }
    if (row.err_has.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      // One line, saying why.
      EXPECT_NE(run.err.find(row.err_has), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    if (bounds_apply()) {
      EXPECT_LE(run.elapsed.count(), static_cast<long>(row.seconds * 1000)) << "milliseconds";
      EXPECT_LE(run.peak_rss_bytes >> 20, row.mib) << "MiB";
    }
    std::printf("[ row      ] %-48s %6ld ms %6zu MiB\n", row.name, static_cast<long>(run.elapsed.count()),
                run.peak_rss_bytes >> 20);
  }
}

// A symbolic-link loop given as the path is named as one.
TEST(CheckHostileInput, ASymbolicLinkLoopAsThePathSaysSo) {
  TempDir tmp;
  const fs::path a = tmp.path() / "loop-a";
  const fs::path b = tmp.path() / "loop-b";
  fs::create_symlink(b, a);
  fs::create_symlink(a, b);
  ProcessOptions options;
  options.address_space_limit = std::size_t{2} << 30;
  options.binary = measured_binary();
  const ProcessResult run = run_velmar({"check", "--no-stdlib", a.string()}, options);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "unresolved_library_environment: Path is a symbolic link loop: " + a.string() + "\n");
}

}  // namespace hostile_input
}  // namespace
