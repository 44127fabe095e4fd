// The view listing of `velmar diagram` and the choice of one view, on
// listed entries: the padded lines, the JSON array, and each refusal with
// its advice.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "velmar/server/diagram_listing.hpp"

namespace velmar::server {
namespace {

// The short name is the text after the last colon: for `P::bb`, `rfind` gives 2 and `substr(3)`
// gives `bb`. A name without a colon is kept whole, because `npos + 1` wraps to 0. A kind label
// that is not known fails the test here but still yields an entry with a default kind, since
// `value_or` does not throw.
ListedView view(std::string display, std::string_view kind, std::string document) {
  const auto code = view_kind_of_label(kind);
  EXPECT_TRUE(code.has_value()) << kind;
  return ListedView{display, display.substr(display.rfind(':') + 1), std::move(document), code.value_or(generator_api::DiagramViewKind{})};
}

// An option left empty stands for a flag that was not given, so each case sets just the narrowing
// it is about.
DiagramArgs chosen(std::string name, std::optional<std::string> kind = {}, std::optional<std::string> document = {}) {
  DiagramArgs args;
  args.view = std::move(name);
  args.kind = std::move(kind);
  args.document = std::move(document);
  return args;
}

TEST(DiagramListing, LinesAndJson) {
  // The two labels differ in length (12 and 21 characters) to show the padding: 11 and 2 spaces
  // follow them, so both names start at column 23.
  const std::vector<ListedView> views = {view("P::a", "general-view", "file:///w/a.sysml"),
                                         view("P::bb", "state-transition-view", "file:///w/b.sysml")};
  EXPECT_EQ(view_listing_text(views),
            "general-view           P::a\n"
            "state-transition-view  P::bb\n");
  EXPECT_EQ(view_listing_text({}), "");
  const auto json = view_listing_json(views);
  // Stops the test before the dereference below if the JSON could not be made.
  ASSERT_TRUE(json);
  EXPECT_EQ(*json,
            "[\n  {\n    \"qualifiedName\": \"P::a\",\n    \"kind\": \"general-view\",\n    \"name\": \"a\",\n"
            "    \"document\": \"file:///w/a.sysml\"\n  },\n  {\n    \"qualifiedName\": \"P::bb\",\n"
            "    \"kind\": \"state-transition-view\",\n    \"name\": \"bb\",\n    \"document\": \"file:///w/b.sysml\"\n"
            "  }\n]\n");
  EXPECT_EQ(*view_listing_json({}), "[]\n");
}

TEST(DiagramListing, ChoosingOneView) {
  // Each name is listed twice, and the pairs differ in another way: `P::v` by document, `Q::w` by
  // kind, `R::r` by both. That difference decides which flags the refusal advises.
  const std::vector<ListedView> views = {
      view("P::v", "general-view", "file:///w/p.sysml"),
      view("P::v", "general-view", "file:///w/views/Views.sysml"),
      view("Q::w", "general-view", "file:///w/q.sysml"),
      view("Q::w", "grid-view", "file:///w/q.sysml"),
      view("R::r", "general-view", "file:///w/r1.sysml"),
      view("R::r", "grid-view", "file:///w/r2.sysml"),
  };
  struct Case {
    DiagramArgs args;
    std::string expected;  // the chosen view's document, or the refusal
  };
  const Case cases[] = {
      {chosen("Nope"), "`Nope` is not a diagram view; available views: P::v, P::v, Q::w, Q::w, R::r, R::r"},
      {chosen("P::v"),
       "`P::v` names 2 diagram views (general-view in file:///w/p.sysml; general-view in "
       "file:///w/views/Views.sysml); select one with --document"},
      {chosen("Q::w"),
       "`Q::w` names 2 diagram views (general-view in file:///w/q.sysml; grid-view in file:///w/q.sysml); select one "
       "with --kind"},
      {chosen("R::r"),
       "`R::r` names 2 diagram views (general-view in file:///w/r1.sysml; grid-view in file:///w/r2.sysml); select "
       "one with --kind and --document"},
      {chosen("P::v", {}, "views\\Views.sysml"), "file:///w/views/Views.sysml"},
      {chosen("P::v", {}, "./Views.sysml"), "file:///w/views/Views.sysml"},
      {chosen("P::v", {}, "././views/Views.sysml"), "file:///w/views/Views.sysml"},
      {chosen("P::v", {}, "iews/Views.sysml"),
       "no `P::v` view matches the given --kind/--document; `P::v` is: general-view in file:///w/p.sysml; "
       "general-view in file:///w/views/Views.sysml"},
      {chosen("P::v", {}, "file:///w/p.sysml"), "file:///w/p.sysml"},
      {chosen("Q::w", "grid-view"), "file:///w/q.sysml"},
      {chosen("Q::w", "browser-view"),
       "no `Q::w` view matches the given --kind/--document; `Q::w` is: general-view in file:///w/q.sysml; grid-view "
       "in file:///w/q.sysml"},
      // A kind no view can have (labels are matched exactly).
      {chosen("Q::w", "Grid-View"),
       "no `Q::w` view matches the given --kind/--document; `Q::w` is: general-view in file:///w/q.sysml; grid-view "
       "in file:///w/q.sysml"},
  };
  for (const Case& c : cases) {
    const auto selected = select_listed_view(views, c.args);
    // Success and refusal both come down to one string, so a wrong choice and a wrong message show
    // up in the same comparison.
    const std::string got = selected ? (*selected)->document : selected.error();
    EXPECT_EQ(got, c.expected) << *c.args.view;
  }
  // With nothing listed, the refusal has its own wording in place of an empty list of available
  // views.
  EXPECT_EQ(select_listed_view({}, chosen("V")).error(), "`V` is not a diagram view: the model has no diagram views");
}

// The size report of a small product: member sizes largest first (ties by
// key), items of non-empty arrays, and tallies whose labels read a missing
// or non-text member as "-".
TEST(DiagramStats, SectionsAndTallies) {
  // The text holds no whitespace between tokens, so its size as given and its compact size are
  // equal, and the report below can use `product.size()` for both.
  const std::string product =
      R"({"schemaVersion":13,"documents":[{"sourceDomain":"library"},{"sourceDomain":7},{}],)"
      R"("projection":{"kind":"general-view","nodes":[{"metaclass":"PartUsage"},{"metaclass":"PartUsage"},{}],)"
      R"("relationships":[{"provenance":"authored","kind":"typing"},{"kind":"typing"},{"provenance":"authored"}],)"
      R"("edges":[]}})";
  auto report = render_diagram_stats(product);
  ASSERT_TRUE(report) << report.error();
  // Sizes are those of the compact values: `nodes` is 25 + 25 + 2 for its items, 2 commas and 2
  // brackets, 56 in all. `projection` is an object and `edges` is empty, so neither has an item
  // count, and such lines end in a space after `bytes`. Tallies put larger counts first, then sort
  // by label; the domain `7` and the absent one share the label `-`, giving 2.
  const std::string expected =
      "schemaVersion: 13\n"
      "pretty bytes:  " + std::to_string(product.size()) + "\n"
      "compact bytes: " + std::to_string(product.size()) + "\n"
      "\nsections:\n"
      "  projection                203 bytes \n"
      "  documents                  50 bytes        3 items\n"
      "  schemaVersion               2 bytes \n"
      "\nprojection:\n"
      "  relationships              87 bytes        3 items\n"
      "  nodes                      56 bytes        3 items\n"
      "  kind                       14 bytes \n"
      "  edges                       2 bytes \n"
      "\nrelationships by provenance and kind:\n"
      "         1  - typing\n"
      "         1  authored -\n"
      "         1  authored typing\n"
      "\nnodes by metaclass:\n"
      "         2  PartUsage\n"
      "         1  -\n"
      "\ndocuments by source domain:\n"
      "         2  -\n"
      "         1  library\n";
  EXPECT_EQ(*report, expected);

  // Valid JSON that is not an object is still reported: the version reads `null`, and the two size
  // tables are left out with their headings, so the tallies follow at once.
  auto missing = render_diagram_stats("[]");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->starts_with("schemaVersion: null\npretty bytes:  2\ncompact bytes: 2\n\nrelationships"));
  // Text that does not parse comes back as an error value, not as an exception.
  auto invalid = render_diagram_stats("{");
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().starts_with("invalid product: ")) << invalid.error();
}

// A failed replacement leaves the old file as it was.
TEST(DiagramStats, ReplacingAFileWhole) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("velmar-replace-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto target = folder / "out.txt";
  ASSERT_TRUE(write_named_output(target, "first"));
  // The second text must stand alone: appending would leave `first` in front of it.
  ASSERT_TRUE(write_named_output(target, "second, longer"));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second, longer");
  // A directory as the target makes the write fail, and the message carries the path and the
  // system's reason.
  auto refused = write_named_output(folder, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "could not write " + folder.string() + ": Is a directory");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velmar::server
