/*
 * Checks handles, display texts and element lists, and the way a query context ties them together.
 * List queries issue a handle for each element they return and register it in the context they ran
 * on; later queries take that handle back to name the element. The context tests therefore run a
 * root or metaclass query first and feed its handles into child and typing queries. Errors are
 * compared by their full display text, so a change of wording shows up here. The last test walks
 * one shared context from eight threads without a lock of its own.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>

#include <pthread.h>

#include "query_fixture.hpp"
#include "velmar/common/sha256.hpp"
#include "velmar/generator_api/operations.hpp"

namespace {

using namespace velmar::generator_api;
using namespace velmar::generator_api::testing;

std::string text_of(const GeneratorQueryError& error) { return fmt_generator_query_error(error); }


TEST(GeneratorHandles, DigestsAndDisplayTexts) {
  // The element handle of an element without identity: the domain and one
  // zero byte alone.
  EXPECT_EQ(element_handle_digest(""),
            "h:" + velmar::common::sha256_hex(std::string("velmar-generator-handle-v2") + '\0'));
  // The name of the kind is hashed after the id, with a zero byte between them, so one id gives a
  // different handle for each view kind. Element and diagram handles share the "h:" prefix; only
  // the domain text at the front of the hashed bytes keeps the two sorts apart.
  EXPECT_EQ(diagram_handle_digest("v", DiagramViewKind::GeneralView),
            "h:" + velmar::common::sha256_hex(std::string("velmar-generator-diagram-handle-v1") + '\0' + "v" + '\0' +
                                              "GeneralView"));
  // The key is hashed as raw bytes whose length comes from the span, so no closing zero byte
  // follows it, unlike the id in an element handle.
  const std::string key = "3:abc";
  EXPECT_EQ(presentation_digest(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())),
            "p:" + velmar::common::sha256_hex(std::string("velmar-diagram-presentation-v1") + '\0' + key));
  // Two characters of prefix and 64 hex digits for the 32 bytes of a SHA-256 digest make 66.
  EXPECT_EQ(element_handle_digest("x").size(), 66u);

  // The order of the rows matters: the loop below also compares each row's index with
  // variant_number, so unknown_handle must be 0, result_limit 1 and incomplete 5.
  const std::pair<GeneratorQueryError, std::string_view> texts[] = {
      {GeneratorQueryError::unknown_handle("h:00"), "unknown or expired element handle `h:00`"},
      {GeneratorQueryError::result_limit(50001, 50000), "query returned 50001 elements; the configured limit is 50000"},
      {GeneratorQueryError::unsupported("x"), "immutable semantic query is unsupported: x"},
      {GeneratorQueryError::unresolved("x"), "immutable semantic query is unresolved: x"},
      {GeneratorQueryError::ambiguous("x"), "immutable semantic query is ambiguous: x"},
      {GeneratorQueryError::incomplete(), "immutable semantic publication is incomplete"},
  };
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(text_of(texts[i].first), texts[i].second);
    EXPECT_EQ(texts[i].first.variant_number(), i);
  }
  // The debug form names the fields, which pins the argument order of result_limit: the actual
  // count comes first, then the limit.
  EXPECT_EQ(debug_generator_query_error(GeneratorQueryError::result_limit(3, 2)), "ResultLimit { actual: 3, limit: 2 }");

  // Every row is lifted with a candidate count of 2, yet only the ambiguous text shows it. Not
  // found and parser recovery both become the unresolved error and differ only in the tail of the
  // text.
  const std::pair<PublicationOutcome, std::string_view> lifted[] = {
      {PublicationOutcome::NotFound, "immutable semantic query is unresolved: element inspection"},
      {PublicationOutcome::Ambiguous, "immutable semantic query is ambiguous: element inspection returned 2 candidates"},
      {PublicationOutcome::Unsupported, "immutable semantic query is unsupported: element inspection"},
      {PublicationOutcome::InParserRecovery,
       "immutable semantic query is unresolved: element inspection is in parser recovery"},
      {PublicationOutcome::Incomplete, "immutable semantic publication is incomplete"},
  };
  for (const auto& [outcome, text] : lifted) EXPECT_EQ(text_of(lift_publication_outcome(outcome, "element inspection", 2)), text);

  // Flow connections are folded into the plain flow metaclasses, so callers never see a separate
  // code for these two; a part usage passes through unchanged.
  EXPECT_EQ(element_metaclass(velmar::sysml_source::metaclass::FlowConnectionUsage), Metaclass(MetaclassCode::FlowUsage));
  EXPECT_EQ(element_metaclass(velmar::sysml_source::metaclass::FlowConnectionDefinition),
            Metaclass(MetaclassCode::FlowDefinition));
  EXPECT_EQ(element_metaclass(velmar::sysml_source::metaclass::PartUsage), Metaclass(MetaclassCode::PartUsage));
}

TEST(GeneratorHandles, ValueTexts) {
  // Whole numbers lose their fraction, and large or small magnitudes are written out in full
  // instead of with an exponent: 1e21 becomes a 1 and 21 zeros.
  const std::pair<double, std::string_view> reals[] = {
      {3.0, "3"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"}};
  for (const auto& [value, text] : reals) EXPECT_EQ(real_text(value), text);
  // The smallest 64-bit integer has no positive counterpart, so a conversion that negates first
  // and then prints the digits would overflow on it.
  EXPECT_EQ(integer_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EvaluatedValue quantity;
  quantity.kind = EvaluatedValue::Kind::Real;
  quantity.real = 9.81;
  quantity.units = {"m/s^2"};
  EXPECT_EQ(evaluated_value_text(quantity), "9.81 [m/s^2]");
  // The kind stays at its default here, so this also pins that a default value is rendered from
  // its boolean field.
  EvaluatedValue boolean;
  boolean.boolean = true;
  EXPECT_EQ(evaluated_value_text(boolean), "true");
}

TEST(GeneratorContext, HandlesAreIssuedPerContext) {
  const auto context = fixture_context();
  ASSERT_NE(context, nullptr);
  // No query has run yet. A correctly formed digest is not enough; the context must have issued
  // it.
  EXPECT_FALSE(context->handle_is_known(element_handle_digest("")));
  auto roots = query_root_elements(*context);
  ASSERT_TRUE(roots) << error_text(roots);
  ASSERT_FALSE(roots->empty());
  const GeneratorElement& first = roots->front();
  EXPECT_EQ(first.handle.size(), 66u);
  EXPECT_FALSE(first.library);
  // Asking again must give equal records and register nothing new, so repeated queries do not make
  // the handle table grow.
  const std::size_t registered = context->handle_count();
  auto again = query_root_elements(*context);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *roots);
  EXPECT_EQ(context->handle_count(), registered);

  // Only the hex digits end up in upper case; the prefix is put back so that the digest's letter
  // case is the one thing that differs.
  std::string upper = first.handle;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper[0] = 'h';
  // Lookup is by exact text. Other letter case, a missing prefix, a leading space and the empty
  // string are all unknown, and the error repeats the handle just as it was given.
  const std::string unknown[] = {upper, first.handle.substr(2), " " + first.handle, ""};
  for (const std::string& handle : unknown) {
    auto children = query_child_elements(*context, handle);
    ASSERT_FALSE(children) << handle;
    EXPECT_EQ(text_of(children.error()), "unknown or expired element handle `" + handle + "`");
  }
  // Another context over the same publication has not issued it.
  const auto other = fixture_context();
  EXPECT_FALSE(other->handle_is_known(first.handle));
  EXPECT_EQ(error_text(query_child_elements(*other, first.handle)),
            "unknown or expired element handle `" + first.handle + "`");
  // Neither the failed lookups nor the second context disturb a handle that this context has
  // issued.
  EXPECT_TRUE(query_child_elements(*context, first.handle));

  EXPECT_EQ(query_model_info(*context), (GeneratorModelInfo{"blake3:test", "0.64.0", "0.5.0"}));
}

TEST(GeneratorContext, ElementLists) {
  const auto context = fixture_context();
  // A wrong metaclass name is an error, so it cannot be mistaken for a metaclass that has no
  // elements.
  auto misspelt = query_elements_by_metaclass(*context, "PartUsag");
  EXPECT_EQ(error_text(misspelt), "immutable semantic query is unsupported: unknown metaclass `PartUsag`");
  auto all = query_elements_by_metaclass(*context, std::nullopt);
  ASSERT_TRUE(all) << error_text(all);
  auto parts = query_elements_by_metaclass(*context, "PartUsage");
  ASSERT_TRUE(parts);
  // The fixtures hold views, no parts: the examples are libraries.
  for (const auto& element : *all) EXPECT_FALSE(element.library);
  for (const auto& element : *parts) EXPECT_EQ(element.metaclass, Metaclass(MetaclassCode::PartUsage));
  // Neighbours may compare equal, so the order is non-descending and not strict.
  for (std::size_t i = 1; i < all->size(); ++i) {
    EXPECT_LE(compare_generator_elements((*all)[i - 1], (*all)[i]), 0);
  }
  // A library element's children are listed, all from the library.
  auto views = query_elements_by_metaclass(*context, "ViewUsage");
  ASSERT_TRUE(views);
  ASSERT_FALSE(views->empty());
  auto type = query_direct_typing(*context, views->front().handle);
  // Two layers are checked before use: the result fails with an error, while the optional inside
  // it tells whether the element has a type at all.
  ASSERT_TRUE(type) << error_text(type);
  ASSERT_TRUE(type->has_value());
  EXPECT_TRUE((*type)->library);
  EXPECT_EQ(metaclass_name((*type)->metaclass), "ViewDefinition");
  // The list queries above return workspace elements only, so this library handle was issued by
  // the typing query itself and is accepted like any other.
  auto members = query_child_elements(*context, (*type)->handle);
  ASSERT_TRUE(members) << error_text(members);
  for (const auto& member : *members) EXPECT_TRUE(member.library);
}

TEST(GeneratorContext, ResultLimitCountsTheWholeList) {
  // 50,000 parts in one package: 50,001 workspace elements.
  std::string text = "package Many {\n";
  for (int i = 0; i < 50000; ++i) text += "part p" + std::to_string(i) + ";\n";
  text += "}\n";
  const auto context = context_over(text_publication(text));
  ASSERT_NE(context, nullptr);
  auto parts = query_elements_by_metaclass(*context, "PartUsage");
  ASSERT_TRUE(parts) << error_text(parts);
  // Exactly 50,000 elements still pass, so the limit is inclusive. The package adds one more to
  // the unfiltered list below and tips it over, and the error gives the full count.
  EXPECT_EQ(parts->size(), 50000u);
  auto all = query_elements_by_metaclass(*context, std::nullopt);
  EXPECT_EQ(error_text(all), "query returned 50001 elements; the configured limit is 50000");
  // The handles issued while collecting stay.
  EXPECT_GE(context->handle_count(), 50001u);

  // Child elements of every element, on a thread with a 2 MiB stack: each
  // call is a lookup in the owner index, so the walk is linear.
  struct Walk {
    // The thread function captures nothing, as pthread_create needs a plain function pointer, so
    // all it uses travels through this struct. The pointers are borrowed; the join below keeps
    // their targets alive for long enough.
    const GeneratorQueryContext* context;
    const std::vector<GeneratorElement>* parts;
    std::size_t children = 0;
    bool failed = false;
  } walk{context.get(), &*parts};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 2u << 20);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* argument) -> void* {
                  auto& w = *static_cast<Walk*>(argument);
                  for (const GeneratorElement& part : *w.parts) {
                    auto children = query_child_elements(*w.context, part.handle);
                    if (!children) w.failed = true;
                    if (children) w.children += children->size();
                  }
                  return nullptr;
                },
                &walk),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  // The worker writes these fields without a lock; they may be read here because the join comes
  // first.
  EXPECT_FALSE(walk.failed);
  EXPECT_EQ(walk.children, 0u);
  auto package = query_root_elements(*context);
  ASSERT_TRUE(package);
  ASSERT_EQ(package->size(), 1u);
  auto members = query_child_elements(*context, package->front().handle);
  ASSERT_TRUE(members);
  EXPECT_EQ(members->size(), 50000u);
}

// Every workspace element is reached exactly once walking down from the
// roots, and the walk gives the same handles on every thread.
TEST(GeneratorContext, ChildWalkReachesEveryWorkspaceElementOnce) {
  const auto context = context_over(examples_publication({"Vehicle Example"}));
  ASSERT_NE(context, nullptr);
  // The lambda returns a value, so it uses EXPECT, as ASSERT would leave with a bare return. The
  // checks on roots and children then keep a failed result from being dereferenced.
  const auto walk = [&] {
    std::map<std::string, int> seen;
    auto roots = query_root_elements(*context);
    EXPECT_TRUE(roots) << error_text(roots);
    std::vector<GeneratorElement> stack = roots ? *roots : std::vector<GeneratorElement>{};
    while (!stack.empty()) {
      // The element is moved out before the pop, and the later insert may reallocate the stack, so
      // a reference into it would not survive.
      GeneratorElement element = std::move(stack.back());
      stack.pop_back();
      // Visits are counted and not skipped, so an element reachable by two paths shows up as 2.
      ++seen[element.handle];
      auto children = query_child_elements(*context, element.handle);
      EXPECT_TRUE(children) << error_text(children);
      if (children) stack.insert(stack.end(), children->begin(), children->end());
    }
    return seen;
  };
  const auto seen = walk();
  auto all = query_elements_by_metaclass(*context, std::nullopt);
  ASSERT_TRUE(all);
  std::set<std::string> workspace;
  for (const auto& element : *all) workspace.insert(element.handle);
  // Equal sizes, together with every seen handle being in the workspace set, prove that the two
  // sets are the same.
  EXPECT_EQ(seen.size(), workspace.size());
  for (const auto& [handle, count] : seen) {
    EXPECT_EQ(count, 1) << handle;
    EXPECT_TRUE(workspace.contains(handle)) << handle;
  }
  std::vector<std::map<std::string, int>> results(8);
  std::vector<std::thread> threads;
  // Each thread writes its own slot in a vector sized beforehand, so no lock is needed. The
  // capture refers to the vector's element, not to the loop variable.
  for (auto& result : results) threads.emplace_back([&] { result = walk(); });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, seen);
}

}  // namespace
