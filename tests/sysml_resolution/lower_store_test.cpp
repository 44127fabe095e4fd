#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <thread>

#include "lower/store.hpp"

namespace velmar::sysml_resolution::lower {
namespace {

// A stand-in for the document lowering: one element per call, counting calls.
struct CountingLowering {
  std::atomic<int> calls{0};
  LowerDocumentFunction function() {
    return [this](const SharedParsedSource&, std::uint8_t) -> Lowered<LoweredDocument> {
      ++calls;
      LoweredDocument document;
      document.tables.elements.emplace_back();
      document.tables.details.emplace_back();
      return document;
    };
  }
};

ContentDigest digest_of(std::uint8_t seed) {
  ContentDigest digest{};
  digest.fill(seed);
  return digest;
}

SharedParsedSource parse(std::string text, sysml_parser::Dialect dialect = sysml_parser::Dialect::SysML) {
  return syntax::ParsedSource::parse(std::move(text), dialect);
}

TEST(LoweringStore, AnUnchangedDocumentIsLoweredOnce) {
  CountingLowering lowering;
  LoweringStore store(lowering.function());
  const auto source = parse("part p;");
  const std::uint64_t first = store.next_generation();
  const std::uint64_t second = store.next_generation();
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  auto a = store.lower_or_reuse_document(0, digest_of(1), first, source);
  auto b = store.lower_or_reuse_document(0, digest_of(1), second, source);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_FALSE(a.value().reused);
  EXPECT_TRUE(b.value().reused);
  EXPECT_EQ(a.value().document, b.value().document);
  EXPECT_EQ(lowering.calls, 1);
  EXPECT_EQ(store.generation_of({0, digest_of(1)}), 2u);
  // An older build cannot lower the generation.
  (void)store.lower_or_reuse_document(0, digest_of(1), first, source);
  EXPECT_EQ(store.generation_of({0, digest_of(1)}), 2u);
}

// A look-up hands the document's layout with it: a build's pass that
// evicts the entry the moment after (a layer made beside the keystrokes'
// builds looks up the text published before them, which their passes let
// go) leaves the caller the layout it was handed, where a look-up of the
// layout after that pass finds none.
TEST(LoweringStore, ALookUpHandsTheLayoutWithTheDocument) {
  LoweringStore store;
  const auto source = parse("package A { part a; }\npackage B { part b; }\n");
  const LoweringKey key{0, digest_of(7)};
  ASSERT_TRUE(store.lower_or_reuse_document(0, key.digest, store.next_generation(), source).ok());
  // Found by a layer's making, which asks at no generation of its own...
  auto found = store.lower_or_reuse_document(0, key.digest, 0, source);
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found.value().reused);
  ASSERT_NE(found.value().layout, nullptr);
  EXPECT_EQ(found.value().layout, store.layout_of(key));
  EXPECT_EQ(found.value().layout->roots, 2U);
  // ...then the pass of a build that lowered another text.
  store.evict_unused_documents(store.next_generation());
  EXPECT_EQ(store.layout_of(key), nullptr);
  EXPECT_EQ(found.value().layout->roots, 2U);
  // A miss hands the layout it stored.
  auto again = store.lower_or_reuse_document(0, key.digest, 0, source);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value().reused);
  ASSERT_NE(again.value().layout, nullptr);
  EXPECT_EQ(again.value().layout, store.layout_of(key));
}

TEST(LoweringStore, DialectsAreSeparateEntries) {
  CountingLowering lowering;
  LoweringStore store(lowering.function());
  ASSERT_TRUE(store.lower_or_reuse_document(0, digest_of(1), 1, parse("part p;")).ok());
  ASSERT_TRUE(store.lower_or_reuse_document(1, digest_of(1), 1, parse("part p;", sysml_parser::Dialect::KerML)).ok());
  EXPECT_EQ(store.size(), 2u);
  EXPECT_EQ(lowering.calls, 2);
}

TEST(LoweringStore, ADialectMismatchTouchesNothing) {
  CountingLowering lowering;
  LoweringStore store(lowering.function());
  auto result = store.lower_or_reuse_document(0, digest_of(1), 1, parse("classifier C;", sysml_parser::Dialect::KerML));
  EXPECT_EQ(result.error(), LoweringError::InvalidParserReference);
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(lowering.calls, 0);
}

TEST(LoweringStore, AFailedLoweringStoresNothing) {
  LoweringStore store([](const SharedParsedSource&, std::uint8_t) -> Lowered<LoweredDocument> {
    return LoweringError::InvalidMembership;
  });
  EXPECT_EQ(store.lower_or_reuse_document(0, digest_of(1), 1, parse("part p;")).error(),
            LoweringError::InvalidMembership);
  EXPECT_EQ(store.size(), 0u);
}

TEST(LoweringStore, EvictionKeepsWhatNewerBuildsUsed) {
  CountingLowering lowering;
  LoweringStore store(lowering.function());
  const auto source = parse("part p;");
  ASSERT_TRUE(store.lower_or_reuse_document(0, digest_of(1), 1, source).ok());
  ASSERT_TRUE(store.lower_or_reuse_document(0, digest_of(2), 2, source).ok());
  ASSERT_TRUE(store.lower_or_reuse_document(0, digest_of(3), 4, source).ok());
  store.evict_unused_documents(2);
  EXPECT_EQ(store.size(), 2u);
  EXPECT_FALSE(store.generation_of({0, digest_of(1)}));
  // A build with generation 3 that did not use digest 2 drops it, and keeps
  // the entry a concurrent build with generation 4 stamped.
  store.evict_unused_documents(3);
  EXPECT_FALSE(store.generation_of({0, digest_of(2)}));
  EXPECT_EQ(store.generation_of({0, digest_of(3)}), 4u);
}

// What many documents' lookups under one lock find: each key's stored
// document, as `lower_or_reuse_document` would hand it out, or none; the
// found ones refreshed (never lowered), the missing ones left unstored.
TEST(LoweringStore, StoredDocumentsAreFoundTogetherAndKeptByTheirGeneration) {
  CountingLowering lowering;
  LoweringStore store(lowering.function());
  const auto source = parse("part p;");
  const auto one = store.lower_or_reuse_document(0, digest_of(1), 1, source).value().document;
  const auto kerml = store.lower_or_reuse_document(1, digest_of(2), 1, parse("classifier C;",
                                                                              sysml_parser::Dialect::KerML));
  ASSERT_TRUE(kerml.ok());
  const std::vector<LoweringKey> keys = {
      {0, digest_of(1)},  // stored
      {0, digest_of(3)},  // never stored
      {0, digest_of(2)},  // stored under the other dialect only
      {1, digest_of(2)},  // stored
      {0, digest_of(1)},  // the same key again
  };
  const auto found = store.reuse_stored_documents(keys, 5);
  ASSERT_EQ(found.size(), keys.size());
  EXPECT_EQ(found[0], one);
  EXPECT_EQ(found[1], nullptr);
  EXPECT_EQ(found[2], nullptr);
  EXPECT_EQ(found[3], kerml.value().document);
  EXPECT_EQ(found[4], one);
  EXPECT_EQ(lowering.calls, 2);
  EXPECT_EQ(store.size(), 2u);
  EXPECT_EQ(store.generation_of({0, digest_of(1)}), 5u);
  EXPECT_EQ(store.generation_of({1, digest_of(2)}), 5u);
  // An older generation does not lower the stamp; a pass of generation 5
  // keeps both.
  (void)store.reuse_stored_documents(keys, 2);
  EXPECT_EQ(store.generation_of({0, digest_of(1)}), 5u);
  store.evict_unused_documents(5);
  EXPECT_EQ(store.size(), 2u);
  EXPECT_TRUE(store.reuse_stored_documents({}, 6).empty());
}

// A layer's documents asked for build after build: handed out again as a
// look-up of each key finds them, kept while the layer is used, a key
// missing before found once it is stored, and an evicted one looked up again.
TEST(LoweringStore, ALayersDocumentsAreHandedOutAgainAsTheirLookUpsFindThem) {
  CountingLowering lowering;
  LoweringStore store(lowering.function());
  const auto source = parse("part p;");
  const auto one = store.lower_or_reuse_document(0, digest_of(1), 1, source).value().document;
  const auto two = store.lower_or_reuse_document(0, digest_of(2), 1, source).value().document;
  const auto layer = std::make_shared<int>(0);
  const std::vector<LoweringKey> keys = {{0, digest_of(1)}, {0, digest_of(3)}, {0, digest_of(2)}, {0, digest_of(1)}};
  const auto expect_found = [&](const std::vector<std::shared_ptr<const LoweredDocument>>& found,
                                const std::shared_ptr<const LoweredDocument>& third) {
    ASSERT_EQ(found.size(), keys.size());
    EXPECT_EQ(found[0], one);
    EXPECT_EQ(found[1], third);
    EXPECT_EQ(found[2], two);
    EXPECT_EQ(found[3], one);
  };
  expect_found(store.reuse_layer_documents(layer, keys, 2), nullptr);
  // Asked again at later generations: kept by every pass that follows.
  for (std::uint64_t generation = 3; generation <= 5; ++generation) {
    expect_found(store.reuse_layer_documents(layer, keys, generation), nullptr);
    store.evict_unused_documents(generation);
    EXPECT_EQ(store.generation_of({0, digest_of(1)}), generation);
    EXPECT_EQ(store.generation_of({0, digest_of(2)}), generation);
  }
  // The missing key stored meanwhile is found the next time.
  const auto three = store.lower_or_reuse_document(0, digest_of(3), 6, source).value().document;
  expect_found(store.reuse_layer_documents(layer, keys, 6), three);
  EXPECT_EQ(lowering.calls, 3);
  // A pass that did not use the layer evicts its documents; asked again,
  // they are looked up (none found) rather than handed out from before.
  store.evict_unused_documents(8);
  EXPECT_EQ(store.size(), 0u);
  const auto found = store.reuse_layer_documents(layer, keys, 9);
  EXPECT_TRUE(std::all_of(found.begin(), found.end(), [](const auto& d) { return d == nullptr; }));
  // Layers asked for in turn are each handed what their look-ups find; past
  // the few held, the one asked for least recently goes, its documents
  // keeping the generation it last asked at, and age out with it.
  const auto four = store.lower_or_reuse_document(0, digest_of(4), 10, source).value().document;
  const std::vector<LoweringKey> other = {{0, digest_of(4)}};
  std::vector<std::shared_ptr<int>> others;
  for (std::uint64_t generation = 11; generation <= 16; ++generation) {
    EXPECT_EQ(store.reuse_layer_documents(layer, other, generation)[0], four);
    others.push_back(std::make_shared<int>(static_cast<int>(generation)));
    EXPECT_EQ(store.reuse_layer_documents(others.back(), other, generation)[0], four);
    store.evict_unused_documents(generation);
    EXPECT_EQ(store.generation_of({0, digest_of(4)}), generation);
  }
  for (const auto& held : others) EXPECT_EQ(store.reuse_layer_documents(held, {}, 17).size(), 0u);
  EXPECT_EQ(store.generation_of({0, digest_of(4)}), 16u);
  store.evict_unused_documents(17);
  EXPECT_EQ(store.size(), 0u);
}

// Beside a layer asked for at every generation, the documents no layer
// holds (a keystroke's texts) are evicted as they would be alone, and the
// layer's once it goes unasked.
TEST(LoweringStore, DocumentsBesideALayerAskedForEachPassAreEvictedAsAlone) {
  CountingLowering lowering;
  LoweringStore store(lowering.function());
  const auto source = parse("part p;");
  (void)store.lower_or_reuse_document(0, digest_of(1), 1, source);
  (void)store.lower_or_reuse_document(0, digest_of(2), 1, source);
  const auto layer = std::make_shared<int>(0);
  const std::vector<LoweringKey> keys = {{0, digest_of(1)}, {0, digest_of(2)}};
  (void)store.reuse_layer_documents(layer, keys, 1);
  (void)store.lower_or_reuse_document(0, digest_of(5), 2, source);
  (void)store.lower_or_reuse_document(0, digest_of(6), 2, source);
  for (std::uint64_t generation = 2; generation <= 6; ++generation) {
    (void)store.reuse_layer_documents(layer, keys, generation);
    // Six is used in every other pass; five only in the first.
    if (generation % 2 == 0) (void)store.lower_or_reuse_document(0, digest_of(6), generation, source);
    store.evict_unused_documents(generation - 1);
    EXPECT_EQ(store.generation_of({0, digest_of(5)}).has_value(), generation <= 3) << generation;
    EXPECT_TRUE(store.generation_of({0, digest_of(1)}).has_value());
  }
  // Six was last used at generation 6: a pass past it evicts it, the
  // layer's documents (asked for at 8) stay.
  (void)store.reuse_layer_documents(layer, keys, 8);
  store.evict_unused_documents(6);
  EXPECT_EQ(store.size(), 3u);
  store.evict_unused_documents(7);
  EXPECT_EQ(store.size(), 2u);
  store.evict_unused_documents(8);
  EXPECT_EQ(store.size(), 2u);
  // The layer unasked: its documents go with the next pass past it.
  store.evict_unused_documents(9);
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(lowering.calls, 4);
}

TEST(LoweringStore, OnlyACompletePassEvicts) {
  CountingLowering lowering;
  LoweringStore store(lowering.function());
  const auto source = parse("part p;");
  {
    LoweringPass pass(store);
    ASSERT_TRUE(pass.lower_or_reuse(0, digest_of(1), source).ok());
    ASSERT_TRUE(pass.lower_or_reuse(0, digest_of(2), source).ok());
    pass.complete();
  }
  {
    // A pass that reached one document and was then abandoned.
    LoweringPass pass(store);
    ASSERT_TRUE(pass.lower_or_reuse(0, digest_of(2), source).ok());
  }
  EXPECT_EQ(store.size(), 2u);
  {
    LoweringPass pass(store);
    ASSERT_TRUE(pass.lower_or_reuse(0, digest_of(2), source).ok());
    pass.complete();
  }
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(lowering.calls, 2);
}

TEST(LoweringStore, TwoThreadsMissingOneKeyShareOneDocument) {
  std::barrier both_lowering(2);
  std::atomic<int> calls{0};
  LoweringStore store([&](const SharedParsedSource&, std::uint8_t) -> Lowered<LoweredDocument> {
    ++calls;
    both_lowering.arrive_and_wait();  // both threads are past the lookup
    LoweredDocument document;
    document.tables.elements.emplace_back();
    document.tables.details.emplace_back();
    return document;
  });
  const auto source = parse("part p;");
  std::shared_ptr<const LoweredDocument> first;
  std::shared_ptr<const LoweredDocument> second;
  std::thread a([&] { first = store.lower_or_reuse_document(0, digest_of(9), 1, source).value().document; });
  std::thread b([&] { second = store.lower_or_reuse_document(0, digest_of(9), 1, source).value().document; });
  a.join();
  b.join();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(first, second);
  EXPECT_EQ(store.size(), 1u);
}

}  // namespace
}  // namespace velmar::sysml_resolution::lower
