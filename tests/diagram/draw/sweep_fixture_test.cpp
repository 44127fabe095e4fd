// A sweep over views of the release's examples, as a SysML engineer
// checks a picture: the views of fixtures/vehicle/views.sysml over the
// Vehicle Example, and for every other example folder that declares views
// a view of each kind its packages hold something for. In every product
// no named element is both a root and a child, or twice under one owner;
// no drawn node reads "Unnamed" where the element has an effective name;
// every transition (state-transition views), succession (action flows) and
// connector (interconnection views) declared in the exposed scope reaches
// the product and the SVG; every SVG passes the picture checker. What the
// model declares is read from `velmar model-export` of the folder, not
// from the diagram query. The documents stay beside the test program
// (diagram-sweep-fixtures/).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "../../support/temp_dir.hpp"
#include "../draw_json_road.hpp"
#include "../support/svg_check.hpp"
#include "command_files.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/diagram/draw/draw.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"

namespace velmar::diagram::sweep {
namespace {

namespace fs = std::filesystem;
using common::JsonValue;
using testing::quoted;
using testing::read_text;
using testing::write_text;

fs::path examples_folder() { return fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples"; }

fs::path sweep_folder() {
  const fs::path folder = fs::current_path() / "diagram-sweep-fixtures";
  fs::create_directories(folder);
  return folder;
}

std::string text_of(const JsonValue* value) {
  return value != nullptr && value->kind() == JsonValue::Kind::String ? value->as_string() : std::string();
}
const JsonValue* index_in(const JsonValue* value, std::size_t bound) {
  return value != nullptr && value->kind() == JsonValue::Kind::Unsigned && value->as_unsigned() < bound ? value
                                                                                                       : nullptr;
}
const JsonValue& member(const JsonValue& object, std::string_view key) {
  static const JsonValue none;
  const JsonValue* found = object.kind() == JsonValue::Kind::Object ? object.find(key) : nullptr;
  return found != nullptr ? *found : none;
}

int run(const std::string& command) { return std::system(command.c_str()); }

// What the model export says of a folder: each element by its token, and
// where each one is declared.
struct Declared {
  std::string kind;
  std::string name;
  std::string qualified_name;
  std::string owner;  // token
  bool workspace = false;
  std::string uri;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};
struct ModelFacts {
  std::unordered_map<std::string, Declared> by_token;
  std::map<std::tuple<std::string, std::uint64_t, std::uint64_t>, const Declared*> by_place;
};

ModelFacts model_facts(const fs::path& library, const fs::path& scratch) {
  const fs::path out = scratch / "export.json";
  EXPECT_EQ(run(quoted(VELMAR_BINARY) + " model-export " + quoted(library) + " > " + quoted(out) + " 2> /dev/null"), 0);
  ModelFacts facts;
  const auto value = common::parse_json_value(read_text(out));
  if (!value) {
    ADD_FAILURE() << "model-export of " << library << " is no JSON";
    return facts;
  }
  const JsonValue& elements = member(member(*value, "projection"), "elements");
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const JsonValue& element = elements.at(i);
    Declared declared;
    declared.kind = text_of(element.find("kind"));
    declared.name = text_of(element.find("effective_name"));
    declared.qualified_name = text_of(element.find("qualified_name"));
    declared.owner = text_of(element.find("owner"));
    declared.workspace = text_of(element.find("source")) == "workspace";
    const JsonValue& location = member(element, "location");
    declared.uri = text_of(location.find("uri"));
    const JsonValue& start = member(member(location, "range"), "start");
    if (const JsonValue* line = index_in(start.find("line"), UINT64_MAX)) declared.line = line->as_unsigned();
    if (const JsonValue* column = index_in(start.find("character"), UINT64_MAX)) declared.column = column->as_unsigned();
    facts.by_token.emplace(text_of(element.find("token")), std::move(declared));
  }
  for (const auto& [token, declared] : facts.by_token) {
    facts.by_place.emplace(std::make_tuple(declared.uri, declared.line, declared.column), &declared);
  }
  return facts;
}

// Whether an element lies below the one of that qualified name.
bool lies_below(const ModelFacts& facts, const Declared& element, const std::string& scope) {
  std::set<std::string> seen;
  for (auto at = facts.by_token.find(element.owner); at != facts.by_token.end() && seen.insert(at->first).second;
       at = facts.by_token.find(at->second.owner)) {
    if (at->second.qualified_name == scope) return true;
  }
  return false;
}

// The element kinds a view kind must draw, each declared one of them.
std::set<std::string> drawn_kinds(const std::string& view_kind) {
  if (view_kind == "state-transition-view") return {"TransitionUsage"};
  if (view_kind == "action-flow-view") return {"SuccessionAsUsage"};
  if (view_kind == "interconnection-view") return {"ConnectionUsage", "InterfaceUsage"};
  return {};
}

// Whether a succession is a step of a flow: owned by an action, not by a
// state (a state's successions are its transitions) or a part, and not
// the `first x;` that only names where the flow starts (the step after
// it is the succession the product draws, from x).
bool is_flow_step(const ModelFacts& facts, const Declared& element) {
  const auto owner = facts.by_token.find(element.owner);
  if (owner == facts.by_token.end()) return false;
  const std::string& kind = owner->second.kind;
  if (kind.find("Action") == std::string::npos || kind.find("State") != std::string::npos) return false;
  std::string path = element.uri.substr(element.uri.find("://") == std::string::npos ? 0 : element.uri.find("://") + 3);
  for (std::size_t at = path.find("%20"); at != std::string::npos; at = path.find("%20", at + 1)) path.replace(at, 3, " ");
  std::ifstream in(path);
  std::string line;
  for (std::uint64_t i = 0; i <= element.line && std::getline(in, line);) ++i;
  const std::string declared = element.column < line.size() ? line.substr(element.column) : std::string();
  return !(declared.starts_with("first ") && declared.find(" then ") == std::string::npos);
}

struct SweepView {
  std::string name;   // qualified name in the views file
  std::string scope;  // the exposed element, without ::* or ::**
};

struct SweepFolder {
  fs::path library;
  fs::path views;
  std::vector<SweepView> views_in_file;
};

std::vector<SweepView> views_of(const std::string& text, const std::string& package) {
  static const std::regex view(R"(view\s+(\w+)\s*:\s*[\w:]+\s*\{\s*expose\s+([^;\[]+?)(::\*\*|::\*)?\s*;)");
  std::vector<SweepView> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), view); it != std::sregex_iterator(); ++it) {
    out.push_back({package + "::" + (*it)[1].str(), (*it)[2].str()});
  }
  return out;
}

// Views of every kind a package holds something for, over each top-level
// package of a folder.
std::string generated_views(const ModelFacts& facts) {
  std::map<std::string, std::set<std::string>> kinds;  // package -> element kinds below it
  static const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
  for (const auto& [token, element] : facts.by_token) {
    if (element.workspace && element.owner.empty() && std::regex_match(element.qualified_name, identifier) && element.kind == "Package" && !element.qualified_name.empty()) {
      kinds[element.qualified_name];
    }
  }
  for (const auto& [token, element] : facts.by_token) {
    for (auto& [package, found] : kinds) {
      if (lies_below(facts, element, package)) found.insert(element.kind);
    }
  }
  std::string text = "package SweepViews {\n";
  int count = 0;
  const auto add = [&](const char* definition, const std::string& package) {
    text += "    view v" + std::to_string(count++) + " : StandardViewDefinitions::" + definition + " { expose " +
            package + "::**; }\n";
  };
  for (const auto& [package, found] : kinds) {
    add("GeneralView", package);
    if (found.contains("TransitionUsage") || found.contains("StateUsage")) add("StateTransitionView", package);
    if (found.contains("SuccessionAsUsage")) add("ActionFlowView", package);
    if (found.contains("ConnectionUsage") || found.contains("InterfaceUsage")) add("InterconnectionView", package);
  }
  return text + "}\n";
}

// The faults of one view, as lines.
std::vector<std::string> sweep_view(const SweepFolder& folder, const SweepView& view, const ModelFacts& facts,
                                    const fs::path& scratch, std::vector<fs::path>& pictures, std::mutex& lock) {
  std::vector<std::string> faults;
  const std::string stem = std::regex_replace(view.name, std::regex("[^A-Za-z0-9]+"), "-");
  const fs::path product_file = scratch / (stem + ".json");
  const fs::path errors = scratch / (stem + ".err");
  const int status = run(quoted(VELMAR_BINARY) + " diagram " + quoted(folder.views) + " --library-path " +
                         quoted(folder.library) + " --view " + view.name + " --format json > " + quoted(product_file) +
                         " 2> " + quoted(errors));
  if (status != 0) return {view.name + ": exit " + std::to_string(status) + ": " + read_text(errors)};
  const std::string product_text = read_text(product_file);
  const auto product = common::parse_json_value(product_text);
  if (!product) return {view.name + ": the product is no JSON"};
  const JsonValue& projection = member(*product, "projection");
  const JsonValue& nodes = member(projection, "nodes");
  const JsonValue& references = member(*product, "references");
  const JsonValue& sources = member(*product, "sources");
  const JsonValue& documents = member(*product, "documents");
  const auto qualified_name = [&](std::size_t node) {
    const JsonValue* reference = index_in(nodes.at(node).find("reference"), references.size());
    return reference == nullptr ? std::string() : text_of(references.at(reference->as_unsigned()).find("qualifiedName"));
  };

  // Each named element once under an owner, never also at the top.
  std::map<std::string, std::multiset<std::string>> placed;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::string name = qualified_name(i);
    if (name.empty()) continue;
    const JsonValue* owner = index_in(nodes.at(i).find("owner"), nodes.size());
    placed[name].insert(owner == nullptr ? std::string("(top)") : "#" + std::to_string(owner->as_unsigned()));
  }
  for (const auto& [name, owners] : placed) {
    if (owners.contains("(top)") && owners.size() > 1) faults.push_back(view.name + ": " + name + " is a root and a child");
    for (const std::string& owner : owners) {
      if (owner != "(top)" && owners.count(owner) > 1) {
        faults.push_back(view.name + ": " + name + " twice under node " + owner);
        break;
      }
    }
  }

  // Where the model declares each element the product draws as an edge:
  // the place of the edge's origin node. A scene transition is the edge
  // whose navigation it shares.
  std::map<std::tuple<std::string, std::uint64_t, std::uint64_t>, std::vector<std::string>> drawn_at;
  const auto place_of = [&](const JsonValue* index) -> std::optional<std::tuple<std::string, std::uint64_t, std::uint64_t>> {
    const JsonValue* at = index_in(index, sources.size());
    if (at == nullptr) return std::nullopt;
    const JsonValue& source = sources.at(at->as_unsigned());
    const JsonValue* document = index_in(source.find("document"), documents.size());
    const JsonValue& range = member(source, "range");
    if (document == nullptr || range.size() < 2) return std::nullopt;
    return std::make_tuple(text_of(documents.at(document->as_unsigned()).find("uri")), range.at(0).as_unsigned(),
                           range.at(1).as_unsigned());
  };
  std::multimap<std::uint64_t, std::size_t> scene_by_navigation;
  const JsonValue& transitions = member(member(projection, "scene"), "transitions");
  for (std::size_t i = 0; i < transitions.size(); ++i) {
    if (const JsonValue* at = index_in(transitions.at(i).find("navigation"), UINT64_MAX)) {
      scene_by_navigation.emplace(at->as_unsigned(), i);
    }
  }
  const JsonValue& edges = member(projection, "edges");
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const JsonValue& edge = edges.at(i);
    const std::string edge_kind = text_of(edge.find("kind"));
    if (edge_kind == "containment" || edge_kind == "noncomposite-membership") continue;
    const JsonValue* origin = index_in(edge.find("origin"), nodes.size());
    if (origin == nullptr) continue;
    const auto at = place_of(nodes.at(origin->as_unsigned()).find("source"));
    if (!at) continue;
    std::vector<std::string>& ids = drawn_at[*at];
    ids.push_back("e:" + std::to_string(i));
    if (const JsonValue* navigation = index_in(edge.find("navigation"), UINT64_MAX)) {
      const auto [first, last] = scene_by_navigation.equal_range(navigation->as_unsigned());
      for (auto it = first; it != last; ++it) ids.push_back("transition:" + std::to_string(it->second));
    }
  }

  auto drawn = draw_svg_from_json(product_text, DrawLevelLimit{});
  if (!drawn) return {view.name + ": does not draw"};
  const std::string svg = std::move(drawn).value();
  const fs::path picture = sweep_folder() / (stem + ".svg");
  write_text(picture, svg);
  {
    const std::lock_guard<std::mutex> guard(lock);
    pictures.push_back(picture);
  }

  const std::string kind = text_of(member(*product, "selectedView").find("kind"));
  const std::set<std::string> wanted = drawn_kinds(kind);
  for (const auto& [token, element] : facts.by_token) {
    if (!wanted.contains(element.kind) || !lies_below(facts, element, view.scope)) continue;
    if (element.kind == "SuccessionAsUsage" && !is_flow_step(facts, element)) continue;
    const std::string what = element.kind + " " + (element.name.empty() ? "(unnamed)" : element.name) + " at line " +
                             std::to_string(element.line + 1);
    const auto found = drawn_at.find({element.uri, element.line, element.column});
    if (found == drawn_at.end()) {
      faults.push_back(view.name + ": " + what + " is not in the product");
      continue;
    }
    bool in_svg = false;
    for (const std::string& id : found->second) in_svg |= svg.find("data-edge-id=\"" + id + "\"") != std::string::npos;
    if (!in_svg) {
      std::string ids;
      for (const std::string& id : found->second) ids += " " + id;
      faults.push_back(view.name + ": " + what + " is not drawn (product:" + ids + ")");
    }
  }

  // A name on every drawn node: "Unnamed" only for an element with no
  // effective name.
  const PreparationOutcome prepared = prepare_view_from_product(read_product_payload(*product));
  const JsonValue written = prepared_view_json(prepared.view);
  if (const JsonValue* prepared_nodes = written.find("nodes")) {
    static const std::regex node_index("n:([0-9]+)");
    for (std::size_t i = 0; i < prepared_nodes->size(); ++i) {
      const std::string label = text_of(prepared_nodes->at(i).find("label"));
      if (!label.empty() && label != "Unnamed") continue;
      // The start and end of a flow are drawn as the notation's circles.
      const std::string node_kind = text_of(prepared_nodes->at(i).find("kind"));
      if (node_kind == "initial" || node_kind == "final") continue;
      const std::string id = text_of(prepared_nodes->at(i).find("id"));
      std::smatch index;
      if (!std::regex_match(id, index, node_index) || std::stoull(index[1].str()) >= nodes.size()) continue;
      const std::size_t node = std::stoull(index[1].str());
      std::string known = qualified_name(node);
      if (const JsonValue* source = index_in(nodes.at(node).find("source"), sources.size()); known.empty() && source) {
        const JsonValue& range = member(sources.at(source->as_unsigned()), "range");
        const JsonValue* document = index_in(sources.at(source->as_unsigned()).find("document"), documents.size());
        if (document != nullptr && range.size() >= 2) {
          const auto at = facts.by_place.find({text_of(documents.at(document->as_unsigned()).find("uri")),
                                               range.at(0).as_unsigned(), range.at(1).as_unsigned()});
          if (at != facts.by_place.end()) known = at->second->name;
        }
      }
      if (!known.empty()) faults.push_back(view.name + ": node " + id + " reads \"" + label + "\" though it is " + known);
    }
  }

  // Every node group's id once (a port overlay repeats its part's id).
  static const std::regex group_id("<g class=\"([^\"]*)\"[^>]*data-node-id=\"([^\"]*)\"");
  std::set<std::string> ids;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), group_id); it != std::sregex_iterator(); ++it) {
    if ((*it)[1].str().find("viz-port-overlay") != std::string::npos) continue;
    if (!ids.insert((*it)[2].str()).second) faults.push_back(view.name + ": data-node-id " + (*it)[2].str() + " twice");
  }
  return faults;
}

// Every example folder of the release with a view declaration in it.
std::vector<fs::path> folders_with_views() {
  static const std::regex declaration(R"((^|\n)\s*view\s+[^\s;{]+)");
  std::vector<fs::path> out;
  for (const fs::directory_entry& folder : fs::directory_iterator(examples_folder())) {
    if (!folder.is_directory()) continue;
    bool has_views = false;
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(folder.path())) {
      if (file.path().extension() == ".sysml" && std::regex_search(read_text(file.path()), declaration)) has_views = true;
    }
    if (has_views) out.push_back(folder.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DiagramSweep, ReleaseExamplesDrawEachElementOnceWithEveryEdge) {
  velmar::testing::TempDir scratch;
  const std::vector<fs::path> libraries = folders_with_views();
  ASSERT_FALSE(libraries.empty());
  std::vector<std::string> faults;
  std::vector<fs::path> pictures;
  std::mutex lock;
  std::size_t swept = 0;
  for (const fs::path& library : libraries) {
    const fs::path work = scratch.path() / library.filename();
    fs::create_directories(work);
    const ModelFacts facts = model_facts(library, work);
    SweepFolder folder{library, {}, {}};
    if (library.filename() == "Vehicle Example") {
      // The views file is alone in its folder: the command reads every
      // model file beside the one it is given.
      folder.views = fs::path(VELMAR_SOURCE_DIR) / "tests/diagram/fixtures/vehicle/views.sysml";
      folder.views_in_file = views_of(read_text(folder.views), "VehicleViews");
    } else {
      folder.views = work / "views" / "views.sysml";
      fs::create_directories(folder.views.parent_path());
      const std::string text = generated_views(facts);
      write_text(folder.views, text);
      write_text(sweep_folder() / (library.filename().string() + " views.sysml"), text);
      folder.views_in_file = views_of(text, "SweepViews");
    }
    EXPECT_FALSE(folder.views_in_file.empty()) << library;
    // Three runs at a time.
    std::vector<std::vector<std::string>> found(folder.views_in_file.size());
    for (std::size_t first = 0; first < found.size(); first += 3) {
      std::vector<std::thread> runs;
      for (std::size_t i = first; i < std::min(first + 3, found.size()); ++i) {
        runs.emplace_back([&, i] { found[i] = sweep_view(folder, folder.views_in_file[i], facts, work, pictures, lock); });
      }
      for (std::thread& thread : runs) thread.join();
    }
    for (auto& list : found) faults.insert(faults.end(), list.begin(), list.end());
    swept += found.size();
  }
  EXPECT_GE(swept, 16u);
  std::string report;
  for (const std::string& fault : faults) report += fault + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << report;
  EXPECT_EQ(velmar::testing::check_svg_files(pictures, sweep_folder(), false, true), "");
}

}  // namespace
}  // namespace velmar::diagram::sweep
