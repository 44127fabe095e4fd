// The records the server writes into items and reads back, the list
// conversions of the features, and the parse-only features on a hand-made published state: a document whose
// newest text is not parsed yet, and selection ranges.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <variant>

#include "../session/session_test_support.hpp"
#include "velmar/lsp_server/features/hover_feature.hpp"
#include "velmar/lsp_server/features/list_conversions.hpp"
#include "velmar/lsp_server/language_service/hover.hpp"
#include "velmar/lsp_server/features/records.hpp"
#include "velmar/lsp_server/features/syntax_features.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"

namespace velmar::lsp_server::features {
namespace {

using nlohmann::json;

// Turns a reader's result into one string that can be compared. The variant holds either the
// record or a RecordError, so a record that was read gives "<read>". A test that expects an error
// then fails with that text, where std::get would throw on the wrong alternative.
template <class Record>
std::string error_of(const RecordResult<Record>& result) {
  const auto* error = std::get_if<RecordError>(&result);
  return error == nullptr ? std::string("<read>") : error->message;
}

// Pins the readers' messages word for word, so a change of wording in the reading code fails here.
// The table goes through one nested record in depth. The lines after it check what differs in the
// other records: their names, element counts, optional fields and number types.
TEST(FeatureRecords, ReadingRules) {
  // Line and character differ, so a reader that swapped the two elements of the array form would
  // not compare equal.
  const ImportCompletionDto vehicle{"Vehicle", {3, 7}};
  struct Case {
    const char* value;
    const char* error;  // empty: reads as `vehicle`
  };
  // A record may come as an object or as an array in field order, and the two forms mix: the outer
  // array can hold its position as an object or as [3, 7]. Unknown keys such as `note` are
  // ignored, but a surplus array element is an error. Too few and too many elements have different
  // messages. For numbers, 4294967296 is one past the largest u32, and 1.0 is refused although its
  // value is whole.
  const Case cases[] = {
      {R"({"target_token": "Vehicle", "position": {"line": 3, "character": 7}, "note": 1})", ""},
      {R"(["Vehicle", {"line": 3, "character": 7}])", ""},
      {R"(["Vehicle", [3, 7]])", ""},
      {R"(["Vehicle"])", "invalid length 1, expected struct ImportCompletionDto with 2 elements"},
      {R"(["Vehicle", [3, 7], 0])", "invalid length 3, expected fewer elements in array"},
      {R"([])", "invalid length 0, expected struct ImportCompletionDto with 2 elements"},
      {R"({"position": {"line": 0, "character": 0}})", "missing field `target_token`"},
      {R"({"target_token": "Vehicle"})", "missing field `position`"},
      {R"({"target_token": 5, "position": {"line": 3, "character": 7}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"target_token": null, "position": {"line": 3, "character": 7}})", "invalid type: null, expected a string"},
      {R"({"target_token": "Vehicle", "position": {}})", "missing field `line`"},
      {R"({"target_token": "Vehicle", "position": {"line": 1}})", "missing field `character`"},
      {R"({"target_token": "Vehicle", "position": {"line": -1, "character": 0}})",
       "invalid value: integer `-1`, expected a u32"},
      {R"({"target_token": "Vehicle", "position": {"line": 4294967296, "character": 0}})",
       "invalid value: integer `4294967296`, expected a u32"},
      {R"({"target_token": "Vehicle", "position": {"line": 1.5, "character": 0}})",
       "invalid type: floating point `1.5`, expected a u32"},
      {R"({"target_token": "Vehicle", "position": {"line": 1.0, "character": 0}})",
       "invalid type: floating point `1.0`, expected a u32"},
      {R"({"target_token": "Vehicle", "position": "3:7"})",
       "invalid type: string \"3:7\", expected struct TextPosition"},
      {R"("abc")", "invalid type: string \"abc\", expected struct ImportCompletionDto"},
      {R"(true)", "invalid type: boolean `true`, expected struct ImportCompletionDto"},
  };
  for (const Case& c : cases) {
    // Parsing from text keeps the kind of number the client wrote: 1.0 stays a floating point
    // value and -1 a signed integer, which is what the messages tell apart.
    const auto read = read_import_completion_dto(json::parse(c.value));
    if (*c.error == '\0') {
      // ASSERT leaves the test at the first row that fails to read, because std::get on the next
      // line would throw if the variant held the error.
      ASSERT_TRUE(std::holds_alternative<ImportCompletionDto>(read)) << c.value << ": " << error_of(read);
      EXPECT_EQ(std::get<ImportCompletionDto>(read), vehicle) << c.value;
    } else {
      EXPECT_EQ(error_of(read), c.error) << c.value;
    }
  }

  // The item identity, and the two positions' own names.
  EXPECT_EQ(error_of(read_item_identity(json("abc"))), "invalid type: string \"abc\", expected struct ItemIdentity");
  // A scalar in place of the whole record is reported against the struct's name, while a wrong
  // scalar inside a field is reported against the field's type, as in "expected a string" above.
  EXPECT_EQ(error_of(read_item_identity(json(3))), "invalid type: integer `3`, expected struct ItemIdentity");
  EXPECT_EQ(error_of(read_item_identity(json::array({"s"}))),
            "invalid length 1, expected struct ItemIdentity with 2 elements");
  // nlohmann reads a braced list of pairs that start with strings as an object, so this is an
  // object with one key and not an array.
  EXPECT_EQ(error_of(read_item_identity(json{{"symbol", "s"}})), "missing field `publication`");
  EXPECT_EQ(std::get<ItemIdentity>(read_item_identity(json{{"symbol", "s"}, {"publication", "p"}, {"x", 1}})),
            (ItemIdentity{"s", "p"}));
  // TextPosition and PositionDto both hold a line and a character but are read by separate
  // functions, and the messages carry the name of the record that was asked for.
  EXPECT_EQ(error_of(read_text_position(json::object())), "missing field `line`");
  EXPECT_EQ(error_of(read_position_dto(json::array({1}))), "invalid length 1, expected struct PositionDto with 2 elements");
  // The count in the message follows the record: one field gives the singular "element".
  EXPECT_EQ(error_of(read_text_document_identifier_dto(json::array())),
            "invalid length 0, expected struct TextDocumentIdentifierDto with 1 element");

  // Library search: optional fields absent, null or left out of the array.
  const SysmlLibrarySearchParamsDto port{"Port", std::nullopt, std::nullopt};
  // In the array form the last field may be left out, but not the last two: ["Port", null] reads,
  // while ["Port"] below fails with length 1. In the object form a missing key and an explicit
  // null both give an empty optional.
  for (const char* value : {R"({"query": "Port"})", R"({"query": "Port", "limit": null, "projectUri": null})",
                            R"(["Port", null])", R"(["Port", null, null])"}) {
    const auto read = read_library_search_params(json::parse(value));
    ASSERT_TRUE(std::holds_alternative<SysmlLibrarySearchParamsDto>(read)) << value << ": " << error_of(read);
    EXPECT_EQ(std::get<SysmlLibrarySearchParamsDto>(read), port) << value;
  }
  // Shows the array order: query, limit, projectUri.
  EXPECT_EQ(std::get<SysmlLibrarySearchParamsDto>(read_library_search_params(json::parse(R"(["Port", 7, "p"])"))),
            (SysmlLibrarySearchParamsDto{"Port", 7, "p"}));
  EXPECT_EQ(error_of(read_library_search_params(json::parse(R"({"limit": 10})"))), "missing field `query`");
  EXPECT_EQ(error_of(read_library_search_params(json::parse(R"(["Port"])"))),
            "invalid length 1, expected struct SysmlLibrarySearchParamsDto with 3 elements");
  // The limit is read as a u64, so the message names that type and not the u32 of the positions.
  EXPECT_EQ(error_of(read_library_search_params(json::parse(R"({"query": "Port", "limit": -2})"))),
            "invalid value: integer `-2`, expected a u64");

  // Feature inspector: only the position is required.
  const auto inspector = read_feature_inspector_params(json::parse(R"({"position": {"line": 2, "character": 4}})"));
  ASSERT_TRUE(std::holds_alternative<SysmlFeatureInspectorParamsDto>(inspector)) << error_of(inspector);
  EXPECT_EQ(std::get<SysmlFeatureInspectorParamsDto>(inspector),
            (SysmlFeatureInspectorParamsDto{std::nullopt, std::nullopt, std::nullopt, {2, 4}}));
  // The document URI is kept as plain text here, so "not a url" reads without an error. The import
  // identity further down does parse its URI. The second field is absent from the object and stays
  // empty between the two that are given.
  const auto full = read_feature_inspector_params(
      json::parse(R"({"textDocument": {"uri": "not a url"}, "projectUri": "p", "position": [0, 1]})"));
  ASSERT_TRUE(std::holds_alternative<SysmlFeatureInspectorParamsDto>(full)) << error_of(full);
  EXPECT_EQ(std::get<SysmlFeatureInspectorParamsDto>(full),
            (SysmlFeatureInspectorParamsDto{TextDocumentIdentifierDto{"not a url"}, std::nullopt, "p", {0, 1}}));
  // The three nulls stand for the optional fields. The position is the fourth element and is
  // required, so the array is too short.
  EXPECT_EQ(error_of(read_feature_inspector_params(json::parse(R"([null, null, null])"))),
            "invalid length 3, expected struct SysmlFeatureInspectorParamsDto with 4 elements");
  // An optional record may be missing, but once it is present its own required fields count, and
  // the error comes from inside it.
  EXPECT_EQ(error_of(read_feature_inspector_params(json::parse(R"({"textDocument": {}, "position": [0, 0]})"))),
            "missing field `uri`");

  // The import identity's URI must be an absolute URL.
  const json selection = {{"target_token", "A"}, {"position", {{"line", 0}, {"character", 0}}}};
  // The version is signed, and -3 is a valid value. The open interval travels as a string and not
  // as a number.
  const json good = {{"uri", "file:///w/a.sysml"}, {"version", -3}, {"open_interval", "12"}, {"model_digest", "d"},
                     {"selection", selection}};
  ASSERT_TRUE(std::holds_alternative<ImportResolveData>(read_import_resolve_data(good)));
  json relative = good;
  relative["uri"] = "a.sysml";
  // rfind with start position 0 and result 0 is a starts-with test. The wording after "expected "
  // is left open; the second operand prints the whole message on a failure.
  EXPECT_EQ(error_of(read_import_resolve_data(relative)).rfind("invalid value: string \"a.sysml\", expected ", 0), 0U)
      << error_of(read_import_resolve_data(relative));
  json wide = good;
  // One past 2147483647, the largest i32. The error names the type, so this also pins that the
  // version is read as 32 bits.
  wide["version"] = 2147483648LL;
  EXPECT_EQ(error_of(read_import_resolve_data(wide)), "invalid value: integer `2147483648`, expected an i32");
}

// The dumps are compared as text, so key order and spelling belong to what is checked. Most
// records are then sent through their reader again: a field that one side renames or drops shows
// up as a missing field or an unequal record.
TEST(FeatureRecords, WritersKeepTheirOrderAndReadBackEqual) {
  // A missing documentation is written as an explicit null and not left out.
  EXPECT_EQ(write_completion_resolve_data({"part def", std::nullopt}).dump(),
            R"({"detail":"part def","documentation":null})");
  EXPECT_EQ(serialize_publication_changed({"abc", 4}).dump(), R"({"modelDigest":"abc","semanticStateVersion":4})");
  EXPECT_EQ(serialize_semantic_index_ready({"ready", 2, 9}).dump(),
            R"({"lifecycle":"ready","semanticStateVersion":2,"workspaceFileCount":9})");

  ImportResolveData data;
  // The percent-escaped letters have to survive parsing, writing and reading unchanged for the
  // comparison of the whole record below to hold.
  data.uri = *sysml_source::Url::try_parse("file:///w/%C3%A9t%C3%A9.sysml");
  data.version = -1;
  // This is the largest 64-bit unsigned value. As a string it also survives a client that holds
  // JSON numbers as doubles, which are exact only up to 2^53.
  data.open_interval = "18446744073709551615";
  data.model_digest = "d1";
  data.selection = {"Vehicle", {3, 7}};
  const auto written = write_import_resolve_data(data);
  std::vector<std::string> keys;
  // items() goes through the object in its stored order. The expected order is not alphabetical,
  // so a writer built on the sorting json type would fail here.
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"uri", "version", "open_interval", "model_digest", "selection"}));
  // Through the text form, as the client hands it back.
  const auto back = read_import_resolve_data(json::parse(written.dump()));
  ASSERT_TRUE(std::holds_alternative<ImportResolveData>(back)) << error_of(back);
  EXPECT_EQ(std::get<ImportResolveData>(back), data);
  const ItemIdentity identity{"Vehicle Example::Vehicle", "0123abcd"};
  EXPECT_EQ(std::get<ItemIdentity>(read_item_identity(json::parse(write_item_identity(identity).dump()))), identity);
  // The largest u32 must pass; the reading table above refuses the next value, 4294967296.
  // Together they fix the upper bound from both sides.
  const TextPosition position{4294967295U, 0};
  EXPECT_EQ(std::get<TextPosition>(read_text_position(json::parse(write_text_position(position).dump()))), position);

  // A key set twice keeps its first place and takes the second value.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  insert_json_object_field(object, "a", 1);
  insert_json_object_field(object, "b", 2);
  insert_json_object_field(object, "a", 3);
  EXPECT_EQ(object.dump(), R"({"a":3,"b":2})");

  std::string versions;
  // The entries come out sorted by URI, whatever order they are listed in: z is given first and a
  // is written first.
  write_editor_versions({{"file:///z", 2}, {"file:///a", -1}}, versions);
  EXPECT_EQ(versions, R"({"file:///a":-1,"file:///z":2})");
  // Clearing between the calls makes the string hold the output of one call, whether the writer
  // appends to it or replaces it.
  versions.clear();
  write_editor_versions({}, versions);
  EXPECT_EQ(versions, "{}");
  versions.clear();
  write_editor_versions({{std::string("q\"t\tc\x01\x7f\xc3\xa9"), 0}}, versions);
  EXPECT_EQ(versions, "{\"q\\\"t\\tc\\u0001\x7f\xc3\xa9\":0}");
}

TEST(FeatureConversions, HighlightsAndSymbolInformation) {
  using sysml_resolution::syntax::TextRange;
  // The four numbers are start line, start character, end line and end character.
  const TextRange r{1, 2, 1, 5};
  // A location in another document is left out even when its range matches;
  // URIs compare normalised.
  const auto lights = highlights_of_locations(
      {{"file:///w/a.sysml", r}, {"file:///w/b.sysml", r}, {"file:///w/%61.sysml", {3, 0, 3, 1}}},
      "file:///w/a.sysml");
  // Two of the three locations remain. b.sysml is dropped although its range equals the first one,
  // and %61 is the escaped form of the letter a, so the third location belongs to the asked
  // document.
  EXPECT_EQ(lights, (std::vector<DocumentHighlight>{{r, 1}, {{3, 0, 3, 1}, 1}}));
  EXPECT_TRUE(highlights_of_locations({}, "file:///w/a.sysml").empty());

  language_service::WorkspaceSymbolEntry entry;
  entry.name = "engine";
  entry.uri = "file:///w/a.sysml";
  entry.kind_name = "PartUsage";
  entry.container_name = "P";
  entry.range = r;
  const auto information = symbol_information_of_entry(entry);
  ASSERT_TRUE(information);
  EXPECT_EQ(information->kind, 19U);
  EXPECT_EQ(information->uri.as_str(), "file:///w/a.sysml");
  EXPECT_EQ(information->container_name, "P");
  EXPECT_EQ(information->range, r);
  // The symbol kind is derived from kind_name: PartUsage gave 19 above, and an entry without a
  // kind name falls back to 13.
  entry.kind_name.reset();
  EXPECT_EQ(symbol_information_of_entry(entry)->kind, 13U);
  // The result carries a parsed URL, so an entry whose URI does not parse yields no symbol at all.
  entry.uri = "not a url";
  EXPECT_FALSE(symbol_information_of_entry(entry));
}

// A published state holding documents by URI, each with or without the
// parse of its text.
class HandMadeState {
 public:
  // Starts from a fresh session state, with no documents from the test and no semantic
  // publication. The tests fill in just the parts that the features read.
  HandMadeState() : state_(std::make_shared<session::SessionState>(session::new_session_state(services()))) {}

  // Stores a document under its URI, replacing an earlier one with the same key. The parse is made
  // from parsed_text and not from text, so a caller can set up a parse that is out of date. The
  // URI has to parse as a URL, because the result is dereferenced unchecked.
  void add(const std::string& uri, std::string_view text, std::string_view parsed_text) {
    session::EditorDocument entry;
    entry.document = session::testing::workspace_document(uri, text);
    // An empty parsed_text beside a non-empty text means that no parse is stored. When both are
    // empty the document really is empty and does get its parse.
    if (!parsed_text.empty() || text.empty()) {
      entry.parsed = sysml_resolution::syntax::parse_source_guarded(std::string(parsed_text), {}, 0);
    }
    // The map is copied, changed and then put in place of the old one. A map that publish() has
    // already taken is therefore not altered by a later add().
    auto documents = std::make_shared<session::EditorDocumentMap>(*state_->editor_documents);
    documents->insert_or_assign(session::document_key(*sysml_source::Url::try_parse(uri)), std::move(entry));
    state_->editor_documents = std::move(documents);
  }

  // Takes the documents as the published ones, as accepting a publication does.
  void publish() { state_->published_documents = state_->editor_documents; }
  [[nodiscard]] const session::SessionState& state() const { return *state_; }

  // Runs one feature the way a request would and folds the answer into JSON: {"result": ...} on
  // success, {"code", "message"} on an error, or a plain string when the table lacks the method.
  // Just the first form contains "result", which is what the tests look for. params is taken by
  // value, so adding the document leaves the caller's object unchanged.
  json call(std::string_view method, const std::string& uri, json params) const {
    params["textDocument"] = {{"uri", uri}};
    // The text, config and token are named locals so that they live until the feature has
    // returned.
    const std::string text = params.dump();
    const lsp_runtime::RuntimeConfig config;
    const lsp_runtime::CancellationToken token;
    const lsp_runtime::FeatureRequest request{method, text, uri, state_, config, token};
    const auto* feature = table_->find(method);
    if (feature == nullptr) return json("<no feature>");
    const auto answer = (*feature)(request);
    if (answer.outcome.error) return {{"code", answer.outcome.error->code}, {"message", answer.outcome.error->message}};
    return {{"result", json::parse(answer.outcome.result)}};
  }

 private:
  static std::shared_ptr<const session::SessionServices> services() {
    // A function-local static: the services are built on first use and shared by every
    // HandMadeState in this program.
    static const auto shared = session::testing::test_services(false);
    return shared;
  }
  std::shared_ptr<session::SessionState> state_;
  std::shared_ptr<const lsp_runtime::FeatureTable> table_ = editor_feature_table();
};

json range(std::uint32_t sl, std::uint32_t sc, std::uint32_t el, std::uint32_t ec) {
  return {{"start", {{"line", sl}, {"character", sc}}}, {"end", {{"line", el}, {"character", ec}}}};
}

// A document whose newest text the session has not parsed yet answers
// from the authority's parse of that text (the one a build makes, waited
// for, or made here), the same answer as with the session's own parse; an
// unknown document answers null.
TEST(SyntaxFeatures, StaleParseIsMadeForTheNewestTextUnknownDocumentIsNull) {
  // Two states hold the same newest texts. In `state` the parse of b is of an older text and c has
  // none; in `parsed` both have the matching parse. Equal answers show that the features do not
  // answer from the outdated parse.
  HandMadeState state;
  HandMadeState parsed;
  state.add("file:///w/a.sysml", "package A { part def X; }\n", "package A { part def X; }\n");
  // The newest text of b is not parsed yet (its parse is of an older text, or missing).
  state.add("file:///w/b.sysml", "package B {\npart def Y;\n}\n", "package B { }\n");
  state.add("file:///w/c.sysml", "package C {\n   part c;\n}\n", "");
  parsed.add("file:///w/b.sysml", "package B {\npart def Y;\n}\n", "package B {\npart def Y;\n}\n");
  parsed.add("file:///w/c.sysml", "package C {\n   part c;\n}\n", "package C {\n   part c;\n}\n");
  // The innermost extra braces make an array with one position object in it; with one pair fewer,
  // nlohmann would build a single object.
  const json positions = {{"positions", {{{"line", 1}, {"character", 3}}}}};
  for (const char* method : {"textDocument/foldingRange", "textDocument/documentSymbol",
                             "textDocument/semanticTokens/full", "textDocument/semanticTokens/range",
                             "textDocument/formatting", "textDocument/selectionRange"}) {
    // Selection ranges need positions to give anything back. The other methods get just the
    // document, and semanticTokens/range has to answer without a range too.
    const json params = std::string_view(method) == "textDocument/selectionRange" ? positions : json::object();
    for (const char* uri : {"file:///w/b.sysml", "file:///w/c.sysml"}) {
      const json answer = state.call(method, uri, params);
      EXPECT_TRUE(answer.contains("result")) << method << " " << uri << " " << answer.dump();
      EXPECT_EQ(answer, parsed.call(method, uri, params)) << method << " " << uri;
    }
    // An unknown document is a successful null result and not an error.
    EXPECT_EQ(state.call(method, "file:///w/none.sysml", params), json({{"result", nullptr}})) << method;
    EXPECT_TRUE(state.call(method, "file:///w/a.sysml", params).contains("result")) << method;
  }
  // Equal answers would also come from two empty ones. The line `part def Y;` has no indent, so
  // formatting it must produce an edit.
  EXPECT_NE(state.call("textDocument/formatting", "file:///w/b.sysml", json::object())["result"], json::array());
}

// A text that starts with a byte-order mark is read without it, as the
// batch reader reads it: every parse-only feature answers (the session's
// parse of the text is the parse without the mark), and formatting keeps
// the mark in front of the formatted text, its edit covering the whole
// text, the mark included.
TEST(SyntaxFeatures, ByteOrderMarkIsSkippedAndKept) {
  HandMadeState state;
  const std::string body = "package P {\npart def X;\n}\n";
  const std::string marked = "\xEF\xBB\xBF" + body;
  // The stored text has the mark and the stored parse does not, which is the pairing the features
  // meet in a session.
  state.add("file:///w/m.sysml", marked, body);
  state.add("file:///w/one.sysml", "\xEF\xBB\xBFpackage  Q ;", "package  Q ;");
  HandMadeState plain;
  plain.add("file:///w/m.sysml", body, body);
  for (const char* method : {"textDocument/foldingRange", "textDocument/documentSymbol",
                             "textDocument/semanticTokens/full"}) {
    const json answer = state.call(method, "file:///w/m.sysml", json::object());
    EXPECT_TRUE(answer.contains("result")) << method << " " << answer.dump();
    // The package name stands on the first line, right behind the mark. Equal answers mean that
    // the mark does not shift positions there, while the formatting edit below does count it.
    EXPECT_EQ(answer, plain.call(method, "file:///w/m.sysml", json::object())) << method;
  }
  const json formatted = state.call("textDocument/formatting", "file:///w/m.sysml", json::object());
  ASSERT_TRUE(formatted.contains("result")) << formatted.dump();
  ASSERT_EQ(formatted["result"].size(), 1U) << formatted.dump();
  EXPECT_EQ(formatted["result"][0]["newText"].get<std::string>(), "\xEF\xBB\xBFpackage P {\n    part def X;\n}\n");
  EXPECT_EQ(formatted["result"][0]["range"], range(0, 0, 3, 0));
  // On one line the mark is one UTF-16 unit of the range's end.
  const json one = state.call("textDocument/formatting", "file:///w/one.sysml", json::object());
  ASSERT_TRUE(one.contains("result")) << one.dump();
  if (!one["result"].empty()) {
    // `package  Q ;` has 12 characters, and the mark adds one: 13. If the mark were left out of
    // the range, the edit would miss the last character.
    EXPECT_EQ(one["result"][0]["range"]["end"], json({{"line", 0}, {"character", 13}})) << one.dump();
    EXPECT_TRUE(one["result"][0]["newText"].get<std::string>().starts_with("\xEF\xBB\xBF")) << one.dump();
  }
}

// The chain of ranges of one answer, innermost first.
std::vector<json> chain_of(json answer) {
  std::vector<json> out;
  // Walks the parent links inside the local copy, using pointers so that no subtree is copied. The
  // break below is needed: without it the step would set the pointer to null and the loop
  // condition would dereference it.
  for (json* at = &answer; at->is_object(); at = at->contains("parent") ? &(*at)["parent"] : nullptr) {
    out.push_back((*at)["range"]);
    if (!at->contains("parent")) break;
  }
  return out;
}

TEST(SyntaxFeatures, SelectionRangesGrowFromNameToLineToText) {
  HandMadeState state;
  // "é" is one UTF-16 unit, the astral letter two.
  const std::string text = "package P {\n  part def 'é\xF0\x9D\x90\x80';\n  part x : P::'é\xF0\x9D\x90\x80';\n}\n";
  state.add("file:///w/a.sysml", text, text);
  state.add("file:///w/empty.sysml", "", "");
  const json positions = {{"positions",
                           {{{"line", 2}, {"character", 12}},
                            {{"line", 0}, {"character", 11}},
                            {{"line", 0}, {"character", 400}},
                            {{"line", 40}, {"character", 0}}}}};
  const json answer = state.call("textDocument/selectionRange", "file:///w/a.sysml", positions);
  ASSERT_TRUE(answer.contains("result")) << answer.dump();
  const json& result = answer["result"];
  ASSERT_EQ(result.size(), 4U) << result.dump();
  const json whole = range(0, 0, 4, 0);
  // On a qualified reference: the whole name, its line, the text.
  EXPECT_EQ(chain_of(result[0]), (std::vector<json>{range(2, 11, 2, 19), range(2, 0, 2, 20), whole}))
      << result[0].dump();
  // On the brace (no name there) and past the line end: the line, the text.
  EXPECT_EQ(chain_of(result[1]), (std::vector<json>{range(0, 0, 0, 11), whole})) << result[1].dump();
  EXPECT_EQ(chain_of(result[2]), (std::vector<json>{range(0, 0, 0, 11), whole})) << result[2].dump();
  // Past the last line: an empty line range at character 0.
  EXPECT_EQ(chain_of(result[3]), (std::vector<json>{range(40, 0, 40, 0), whole})) << result[3].dump();
  // A range must differ from its parent, so equal steps have to be merged into one.
  for (const json& item : result) {
    const auto ranges = chain_of(item);
    for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_NE(ranges[i], ranges[i - 1]);
  }

  // An empty document: the line and the text are both (0,0)-(0,0), one range.
  const json empty = state.call("textDocument/selectionRange", "file:///w/empty.sysml",
                                {{"positions", {{{"line", 0}, {"character", 0}}}}});
  EXPECT_EQ(empty, json({{"result", {{{"range", range(0, 0, 0, 0)}}}}}));
  // No positions: an empty list.
  EXPECT_EQ(state.call("textDocument/selectionRange", "file:///w/a.sysml", json::object()),
            json({{"result", json::array()}}));
}

}  // namespace
}  // namespace velmar::lsp_server::features

namespace velmar::lsp_server::language_service {
namespace {

TEST(HoverMarkdown, EscapingLinksAndSourceDisplay) {
  // Punctuation with a meaning in Markdown gets a backslash, the backslash itself included. Spaces
  // and letters outside ASCII stay as they are.
  EXPECT_EQ(escape_markdown("a_b*c`d!#()+-.<>[\\]{|} \u00e9x"), "a\\_b\\*c\\`d\\!\\#\\(\\)\\+\\-\\.\\<\\>\\[\\\\\\]\\{\\|\\} \u00e9x");
  // The line passed in counts from 0 and the fragment from 1, so 4 becomes #L5. A fragment already
  // on the URI is replaced and not extended, and text that is no URL still gets one.
  EXPECT_EQ(hover_link_uri("file:///w/a.sysml", 4), "file:///w/a.sysml#L5");
  EXPECT_EQ(hover_link_uri("file:///w/a.sysml#L2", 4), "file:///w/a.sysml#L5");
  EXPECT_EQ(hover_link_uri("not a url", 4), "not a url#L5");

  struct Case {
    std::string in;
    std::string out;
  };
  // A short source is returned as it is. Longer ones keep their root and their last segments
  // around an ellipsis: two segments for the file URI and the web address, three for the plain
  // paths. Backslashes become slashes, and the query and fragment stay. Text without separators is
  // cut in the middle, 35 + 1 + 36 = 72 characters.
  const std::vector<Case> cases = {
      {"file:///C:/a/b.sysml", "file:///C:/a/b.sysml"},
      {"file:///C:/Users/someone/Documents/projects/models/vehicle/subsystems/engine/Engine.sysml",
       "/C:/\u2026/engine/Engine.sysml"},
      {"C:\\Users\\someone\\Documents\\projects\\models\\vehicle\\subsystems\\engine\\Engine.sysml",
       "C:/\u2026/subsystems/engine/Engine.sysml"},
      {"/home/someone/work/models/vehicle/subsystems/powertrain/engine/parts/Engine.sysml",
       "/home/\u2026/engine/parts/Engine.sysml"},
      {"models/vehicle/subsystems/powertrain/engine/parts/internal/combustion/Engine.sysml",
       "models/\u2026/internal/combustion/Engine.sysml"},
      {"https://example.org:8443/repositories/vehicle/main/subsystems/engine/Engine.sysml?rev=12#L4",
       "https://example.org:8443/\u2026/engine/Engine.sysml?rev=12#L4"},
      {std::string(100, 'x'), std::string(35, 'x') + "\u2026" + std::string(36, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(shorten_source_uri(c.in), c.out) << c.in;
  // A file URI whose path is short enough: the path alone.
  const std::string path = "/" + std::string(71, 'p');
  // The path has exactly 72 characters, the same length as the cut text above, so it is not
  // shortened. The whole URI has 79, which is why the scheme is dropped here but kept for the
  // short file URI in the table.
  EXPECT_EQ(shorten_source_uri("file://" + path), path);
}

TEST(HoverMarkdown, FirstMentionOfALocationLinksLaterOnesArePlain) {
  HoverDocument document;
  document.links.push_back({{"P::Car", "Car"}, "file:///w/a.sysml", 2, 4});
  document.sections.emplace_back(hover_section::Headline{"part def", "Car", {}, std::nullopt});
  document.sections.emplace_back(hover_section::QualifiedName{"P::Car"});
  document.sections.emplace_back(hover_section::DefinedIn{"file:///w/a.sysml", 3});
  // The subject is escaped even inside the backticks, and the explanation becomes a paragraph of
  // its own.
  document.sections.emplace_back(hover_section::Status{HoverStatus::Unresolved, "type reference", "my_car",
                                                       std::string("Why.")});
  EXPECT_EQ(render_hover_markdown(document),
            "`part def` **[Car](file:///w/a.sysml#L3)**\n\n`P::Car`\n\nDefined in file:///w/a.sysml:3\n\n"
            "**Unresolved type reference** `my\\_car`\n\nWhy.");
  // The location link goes to the first section that asks for it.
  HoverDocument defined;
  // The same target, but now DefinedIn comes first and takes the link. P::Car is then plain text
  // in both the candidate list and the relation line, so the order of the sections decides where
  // the link appears.
  defined.links = document.links;
  defined.sections.emplace_back(hover_section::DefinedIn{"file:///w/a.sysml", 3});
  defined.sections.emplace_back(hover_section::Candidates{{"P::Car", "Q::Car"}});
  defined.sections.emplace_back(hover_section::RelationLine{HoverRelation::TypeOf, std::string("P::Car")});
  EXPECT_EQ(render_hover_markdown(defined),
            "Defined in [file:///w/a.sysml:3](file:///w/a.sysml#L3)\n\nCandidates:\n- `P::Car`\n- `Q::Car`\n\n"
            "**Type of** `P::Car`");
  // A document without sections renders as an empty string, with no stray line breaks.
  EXPECT_EQ(render_hover_markdown({}), "");
}

// The unit literal cards: each state's lines; names link on first use.
TEST(HoverMarkdown, UnitLiteralCards) {
  using State = sysml_resolution::publication::UnitLiteralState;
  // The targets count lines from 0: 21 is shown as #L22 and 34 as #L35.
  const std::vector<HoverLinkTarget> links = {{{"SI::metre"}, "file:///l/SI.sysml", 21, 2},
                                              {{"ISQ::LengthUnit"}, "file:///l/ISQ.sysml", 34, 2}};
  // Builds a new document on every call, so the first-use rule for links starts afresh for each
  // card.
  const auto card = [&](State state, std::string unit, std::vector<std::string> names) {
    HoverDocument document;
    document.links = links;
    document.sections.emplace_back(hover_section::UnitLiteral{"m", state, std::move(unit), std::move(names)});
    return render_hover_markdown(document);
  };
  // The last argument depends on the state: for a resolved unit it holds what the unit measures,
  // for an ambiguous one the candidate units. The states after these two are given neither a unit
  // nor names.
  EXPECT_EQ(card(State::Resolved, "SI::metre", {"ISQ::LengthUnit"}),
            "**Unit literal** `[m]`\n[SI::metre](file:///l/SI.sysml#L22)\nMeasured in "
            "[`ISQ::LengthUnit`](file:///l/ISQ.sysml#L35)");
  // Other::metre has no entry in the link list and therefore stays plain code text.
  EXPECT_EQ(card(State::Ambiguous, "", {"SI::metre", "Other::metre"}),
            "**Unit literal** `[m]`\nSeveral admitted units carry this symbol:\n- "
            "[`SI::metre`](file:///l/SI.sysml#L22)\n- `Other::metre`");
  EXPECT_EQ(card(State::Undeclared, "", {}),
            "**Unit literal** `[m]`\nNo unit with this symbol is declared in the admitted measurement catalog.");
  EXPECT_EQ(card(State::Expression, "", {}), "**Unit literal** `[m]`\nThis is a unit expression rather than a single "
                                              "unit symbol, which Velmar does not decompose.");
  EXPECT_EQ(card(State::NoCatalog, "", {}), "**Unit literal** `[m]`\nNo measurement catalog is admitted to this "
                                             "workspace, so unit symbols cannot be resolved.");
  // Without a publication: empty brackets and no links.
  sysml_resolution::publication::UnitLiteralOccurrence literal;
  literal.symbol = "m";
  const HoverDocument bare = unit_literal_hover(nullptr, literal);
  EXPECT_TRUE(bare.links.empty());
  EXPECT_EQ(render_hover_markdown(bare),
            "**Unit literal** `[]`\nNo unit with this symbol is declared in the admitted measurement catalog.");
}

TEST(HoverKeywords, TableLookupAndCards) {
  // Pins the size of the table, so adding or removing a keyword means changing this number as
  // well.
  EXPECT_EQ(keyword_doc_count(), 128U);
  std::size_t without_syntax = 0;
  for (const char* word : {"true", "false", "null", "public", "private", "protected"}) {
    const auto doc = keyword_hover_doc(word);
    ASSERT_TRUE(doc) << word;
    EXPECT_FALSE(doc->syntax) << word;
    ++without_syntax;
  }
  EXPECT_EQ(without_syntax, 6U);
  // The lookup takes the exact word: case matters, spaces are not trimmed, and related forms such
  // as `typed` or `ends` do not match.
  for (const char* word : {"Part", "PART", "part ", "specialization", "typed", "ends", "x", ""}) {
    EXPECT_FALSE(keyword_hover_doc(word)) << word;
  }
  EXPECT_EQ(keyword_hover_doc("rep")->syntax.value(), "`rep language \"OCL\" /* representation */`");
  EXPECT_EQ(keyword_hover_doc("in")->description, keyword_hover_doc("out")->description);
  EXPECT_EQ(keyword_hover_doc("in")->syntax, keyword_hover_doc("out")->syntax);
  EXPECT_EQ(keyword_hover_doc("def")->syntax.value(), "`part def`, `attribute def`, etc.");

  HoverDocument card;
  // Without a syntax the card leaves that paragraph out but keeps the closing pointer to the
  // language reference.
  card.sections.emplace_back(hover_section::Keyword{"true", "Boolean literal.", std::nullopt});
  EXPECT_EQ(render_hover_markdown(card), "**true**\n\nBoolean literal.\n\n*See the SysML v2 language reference for the full syntax.*");

  EXPECT_EQ(declaration_keyword_of_kind(1), "package");
  EXPECT_EQ(declaration_keyword_of_kind(2), "package");
  EXPECT_EQ(declaration_keyword_of_kind(89), "assoc struct");
  // Some kinds answer with a kind name in place of a keyword, and a number outside the table gives
  // an empty string, so callers have to be ready for all three.
  EXPECT_EQ(declaration_keyword_of_kind(12), "ConjugatedPortDefinition");
  EXPECT_EQ(declaration_keyword_of_kind(8), "EnumerationUsage");
  EXPECT_EQ(declaration_keyword_of_kind(255), "");
}

}  // namespace
}  // namespace velmar::lsp_server::language_service

namespace velmar::lsp_server::features {
namespace {

// Before the first publication every word gets the indexing notice, with
// the segment of a qualified name under the cursor, whose range the hover
// marks; no word, no document: null.
TEST(HoverText, LoadingBeforeTheFirstPublication) {
  HandMadeState state;
  const std::string text = "package P { part c : Vehicles::Car; part d : 'My Pkg'::'Big Car'; }\n";
  state.add("file:///w/a.sysml", text, text);
  // Takes the document as published while no semantic publication exists, so the hover has a text
  // to find the word in but nothing to say about it.
  state.publish();
  const auto loading = hover_text(state.state(), "file:///w/a.sysml", 0, 33);
  ASSERT_TRUE(loading);
  EXPECT_EQ(loading->markdown,
            "**Loading workspace semantics** `Car`\n\nVelmar is indexing this workspace; semantic hover will be "
            "available after the first publication is ready.");
  struct Case {
    std::uint32_t character;
    std::string_view segment;
    std::uint32_t start;
    std::uint32_t end;
  };
  // End columns are exclusive. Column 29 is the first colon, directly behind Vehicles (21 to 29),
  // and still counts for that segment, while 31 is already the start of Car. A quoted segment is
  // marked with its quotes and may contain a space: 'My Pkg' runs from 45 to 53.
  const Case cases[] = {
      {33, "Car", 31, 34},      {23, "Vehicles", 21, 29},    {29, "Vehicles", 21, 29},
      {31, "Car", 31, 34},      {48, "'My Pkg'", 45, 53},    {60, "'Big Car'", 55, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.character);
    const auto answer = hover_text(state.state(), "file:///w/a.sysml", 0, c.character);
    ASSERT_TRUE(answer);
    // Searching with the backticks included makes sure that the segment is the whole code span and
    // not a part of a longer name.
    EXPECT_NE(answer->markdown.find("`" + std::string(c.segment) + "`"), std::string::npos) << answer->markdown;
    EXPECT_EQ(answer->range, (sysml_resolution::syntax::TextRange{0, c.start, 0, c.end}));
  }
  // Column 11 is the space behind the brace, so no word is there. The next two ask for an unknown
  // document and for a line past the end of the text; both give no hover as well.
  EXPECT_FALSE(hover_text(state.state(), "file:///w/a.sysml", 0, 11));
  EXPECT_FALSE(hover_text(state.state(), "file:///w/none.sysml", 0, 1));
  EXPECT_FALSE(hover_text(state.state(), "file:///w/a.sysml", 40, 1));
  // A request that names the document by the end of its path finds it.
  EXPECT_TRUE(hover_text(state.state(), "file:///a.sysml", 0, 33));
}

}  // namespace
}  // namespace velmar::lsp_server::features
