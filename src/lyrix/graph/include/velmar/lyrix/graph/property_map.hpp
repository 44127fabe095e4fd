#pragma once

// `PropertyMap`: the typed values of one graph element, in insertion order,
// read and written through `Property` declarations. A value stored under an
// id with another type reads as absent. Reads copy the value out; writes to
// an existing id keep the entry's place.
//
// Keys are interned (`PropertyKey`); a declaration resolves its key once.
// Small values that move without throwing (flags, numbers, enumerations,
// flag sets, ids, vectors, lists of ids, point chains) live inside their
// entry; other values in a box of their own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmar/lyrix/graph/property_key.hpp"
#include "velmar/lyrix/graph/property_value.hpp"
#include "velmar/lyrix/graph/structured_values.hpp"

namespace velmar::lyrix {

// A static declaration: the key and, optionally, a function giving a fresh
// default each time one is needed.
template <typename T>
struct Property {
  std::string_view id;
  T (*default_value)() = nullptr;
  // The interned key plus one, 0 until first used. Declarations are
  // constants, so the key is resolved on first use rather than at start-up;
  // racing threads store the same value.
  mutable std::atomic<std::uint32_t> resolved_key{0};

  PropertyKey key() const {
    const std::uint32_t known = resolved_key.load(std::memory_order_relaxed);
    if (known != 0) return PropertyKey{known - 1};
    const PropertyKey interned = intern_property_key(id);
    resolved_key.store(interned.value + 1, std::memory_order_relaxed);
    return interned;
  }
};

// The value types whose read-or-insert stores the default in the map: the
// flag sets, the node-id and integer lists, KVector, KVectorChain, Spacing.
template <typename T>
struct StoresDefault : std::false_type {};
template <LayoutEnum E>
struct StoresDefault<EnumSet<E>> : std::true_type {};
template <>
struct StoresDefault<std::vector<LNodeId>> : std::true_type {};
template <>
struct StoresDefault<std::vector<std::int32_t>> : std::true_type {};
template <>
struct StoresDefault<KVector> : std::true_type {};
template <>
struct StoresDefault<KVectorChain> : std::true_type {};
template <>
struct StoresDefault<Spacing> : std::true_type {};

struct IndividualSpacings;

// Named accessors: one member per value type and kind (accessors.def).
#define VELMAR_LYRIX_ACCESSOR_INSERT(type, suffix)                      \
  template <typename T = type>                                          \
    requires std::is_same_v<T, type>                                    \
  auto get_or_insert_##suffix(const Property<T>& property) {            \
    return get_or_insert(property);                                     \
  }
#define VELMAR_LYRIX_ACCESSOR_GET(type, suffix)                         \
  template <typename T = type>                                          \
    requires std::is_same_v<T, type>                                    \
  T get_##suffix(const Property<T>& property) const {                   \
    return get(property);                                               \
  }
#define VELMAR_LYRIX_ACCESSOR_OPT(type, suffix)                         \
  template <typename T = type>                                          \
    requires std::is_same_v<T, type>                                    \
  std::optional<T> get_##suffix##_opt(const Property<T>& property) const { \
    return get_opt(property);                                           \
  }
#define VELMAR_LYRIX_ACCESSOR_IF_SET(type, suffix)                      \
  template <typename T = type>                                          \
    requires std::is_same_v<T, type>                                    \
  std::optional<T> get_##suffix##_if_set(const Property<T>& property) const { \
    return get_if_set(property);                                        \
  }
#define VELMAR_LYRIX_ACCESSOR_SET(type, suffix)                         \
  template <typename T = type>                                          \
    requires std::is_same_v<T, type>                                    \
  void set_##suffix(const Property<T>& property, T value) {             \
    set(property, std::move(value));                                    \
  }
#define VELMAR_LYRIX_ACCESSOR_1(type, suffix, a) VELMAR_LYRIX_ACCESSOR_##a(type, suffix)
#define VELMAR_LYRIX_ACCESSOR_2(type, suffix, a, ...) \
  VELMAR_LYRIX_ACCESSOR_##a(type, suffix) VELMAR_LYRIX_ACCESSOR_1(type, suffix, __VA_ARGS__)
#define VELMAR_LYRIX_ACCESSOR_3(type, suffix, a, ...) \
  VELMAR_LYRIX_ACCESSOR_##a(type, suffix) VELMAR_LYRIX_ACCESSOR_2(type, suffix, __VA_ARGS__)
#define VELMAR_LYRIX_ACCESSOR_4(type, suffix, a, ...) \
  VELMAR_LYRIX_ACCESSOR_##a(type, suffix) VELMAR_LYRIX_ACCESSOR_3(type, suffix, __VA_ARGS__)
#define VELMAR_LYRIX_ACCESSOR_PICK(_1, _2, _3, _4, name, ...) name
#define VELMAR_LYRIX_ACCESSORS(type, suffix, ...)                                                          \
  VELMAR_LYRIX_ACCESSOR_PICK(__VA_ARGS__, VELMAR_LYRIX_ACCESSOR_4, VELMAR_LYRIX_ACCESSOR_3,                \
                             VELMAR_LYRIX_ACCESSOR_2, VELMAR_LYRIX_ACCESSOR_1, unused)(type, suffix, __VA_ARGS__)

class PropertyMap {
 public:
#include "velmar/lyrix/graph/accessors.def"

  PropertyMap() = default;
  // Deep copies: no value is shared with the source.
  PropertyMap(const PropertyMap& other);
  PropertyMap& operator=(const PropertyMap& other);
  PropertyMap(PropertyMap&&) noexcept = default;
  PropertyMap& operator=(PropertyMap&&) noexcept = default;
  ~PropertyMap() = default;

  // A copy of the value stored under the id when it has type T.
  template <typename T>
  std::optional<T> get_if_set(const Property<T>& property) const {
    const Entry* stored = entry(property.key());
    if (stored == nullptr) return std::nullopt;
    const T* typed = stored->template as<T>();
    if (typed == nullptr) return std::nullopt;
    return *typed;
  }

  // The value stored under the id when it has type T, in place (valid
  // until the map changes); null otherwise.
  template <typename T>
  const T* find_value(const Property<T>& property) const {
    const Entry* stored = entry(property.key());
    return stored == nullptr ? nullptr : stored->template as<T>();
  }

  // find_value, to change in place (its entry keeps its place).
  template <typename T>
  T* find_mut(const Property<T>& property) {
    return const_cast<T*>(std::as_const(*this).find_value(property));
  }

  // get_if_set, else the declared default, else none. Never stores.
  template <typename T>
  std::optional<T> get_opt(const Property<T>& property) const {
    auto set = get_if_set(property);
    if (set) return set;
    if (property.default_value != nullptr) return property.default_value();
    return std::nullopt;
  }

  // The value stored under the id when it has type T, moved out, and the
  // entry removed (as get_if_set then remove, without the copy).
  template <typename T>
  std::optional<T> take(const Property<T>& property) {
    const Entry* stored = entry(property.key());
    if (stored == nullptr) return std::nullopt;
    const T* typed = stored->template as<T>();
    if (typed == nullptr) return std::nullopt;
    std::optional<T> value(std::move(*const_cast<T*>(typed)));
    remove_key(property.key());
    return value;
  }

  // get_opt, else the fallback of T (ordinal 0, empty, false, (0, 0)).
  template <typename T>
  T get(const Property<T>& property) const {
    auto value = get_opt(property);
    return value ? std::move(*value) : T{};
  }

  // get_if_set; else the default, after a copy of it has been stored under
  // the id; else the fallback of T, storing nothing.
  template <typename T>
    requires(StoresDefault<T>::value)
  auto get_or_insert(const Property<T>& property) {
    using Result = std::conditional_t<std::is_same_v<T, KVectorChain> || std::is_same_v<T, Spacing>,
                                      std::optional<T>, T>;
    auto set = get_if_set(property);
    if (set) return Result(std::move(*set));
    if (property.default_value == nullptr) {
      if constexpr (std::is_same_v<Result, T>) {
        return T{};
      } else {
        return Result(std::nullopt);
      }
    }
    T value = property.default_value();
    store(Entry(property.key(), value));
    return Result(std::move(value));
  }

  template <typename T>
  void set(const Property<T>& property, T value) {
    store(Entry(property.key(), std::move(value)));
  }
  // Stores the value when there is one, else removes the property.
  template <typename T>
  void set_or_remove(const Property<T>& property, std::optional<T> value) {
    if (value) {
      set(property, std::move(*value));
    } else {
      remove(property);
    }
  }

  // Stores an already boxed value under the id: an existing entry keeps its
  // place and takes the value, otherwise the entry is appended.
  void insert_boxed(std::string_view id, std::unique_ptr<PropertyValue> value);

  bool has_property(std::string_view id) const { return find(id) != nullptr; }
  template <typename T>
  bool has(const Property<T>& property) const {
    return entry(property.key()) != nullptr;
  }
  void remove_property(std::string_view id);
  template <typename T>
  void remove(const Property<T>& property) {
    remove_key(property.key());
  }

  // The stored value under the id, of any type.
  const PropertyValue* find(std::string_view id) const;

  // Room for this many entries, for a map about to be given several.
  void reserve(std::size_t count) { entries_.reserve(count); }
  // Asks the memory for the entries a lookup scans, ahead of it (a hint:
  // it changes nothing), for walks over many scattered records.
  void prefetch() const {
    if (index_) return;
    const auto end = reinterpret_cast<std::uintptr_t>(entries_.data() + entries_.size());
    for (auto line = reinterpret_cast<std::uintptr_t>(entries_.data()) & ~std::uintptr_t{63}; line < end; line += 64) {
      __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
  }

  // Entries in order.
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::string& key_at(std::size_t index) const { return property_key_text(entries_[index].key); }
  // The interned key of the entry, for callers that remember what they
  // learn about a key across many maps.
  PropertyKey key_id_at(std::size_t index) const { return entries_[index].key; }
  const PropertyValue& value_at(std::size_t index) const { return entries_[index].value(); }

  // Same entries with equal values; the order is not compared.
  friend bool operator==(const PropertyMap& a, const PropertyMap& b);

  // PropertyMap { map: {"key": debug, ...} }.
  std::string debug_text() const;

  friend void copy_properties(PropertyMap& target, const PropertyMap& source);

 private:
  // Room for a value kept inside its entry: the object's table pointer and
  // up to 24 bytes of value (two doubles, a KVector, a list's three words).
  static constexpr std::size_t local_size = 32;
  template <typename T>
  static constexpr bool stored_locally = std::is_nothrow_move_constructible_v<T> &&
                                         sizeof(BoxedValue<T>) <= local_size &&
                                         alignof(BoxedValue<T>) <= alignof(double);

  class Entry {
   public:
    template <typename T>
    Entry(PropertyKey entry_key, T value) : key(entry_key), type(value_type_id<T>()) {
      if constexpr (stored_locally<T>) {
        ::new (static_cast<void*>(local_)) BoxedValue<T>(std::move(value));
        storage_ = std::is_trivially_destructible_v<T> ? Storage::local : Storage::local_destroyed;
      } else {
        boxed_ = new BoxedValue<T>(std::move(value));
      }
    }
    Entry(PropertyKey entry_key, std::unique_ptr<PropertyValue> value)
        : key(entry_key), type(value->type_id()) {
      boxed_ = value.release();
    }
    Entry(const Entry& other);
    Entry(Entry&& other) noexcept;
    Entry& operator=(const Entry& other);
    Entry& operator=(Entry&& other) noexcept;
    ~Entry() { release(); }

    const PropertyValue& value() const {
      if (storage_ != Storage::boxed) return *local_value();
      return *boxed_;
    }
    template <typename T>
    const T* as() const {
      if (type != value_type_id<T>()) return nullptr;
      return &static_cast<const BoxedValue<T>&>(value()).value();
    }

    PropertyKey key;

   private:
    // Where the value lives: in its own box, or inside the entry (with or
    // without a destructor to run: lists have one, numbers and flags none).
    enum class Storage : std::uint8_t { boxed, local, local_destroyed };

    const PropertyValue* local_value() const { return std::launder(reinterpret_cast<const PropertyValue*>(local_)); }
    PropertyValue* local_value() { return std::launder(reinterpret_cast<PropertyValue*>(local_)); }
    void take(const Entry& other);
    // The value of `other` (whose storage this entry has taken): a local
    // value moved over, a boxed one taken over.
    void steal_value(Entry& other) noexcept;
    // A local value of a trivially destructible type needs no destructor
    // call; any other local value is destroyed in place, a boxed one deleted.
    void release() noexcept {
      if (storage_ == Storage::boxed) {
        delete boxed_;
      } else if (storage_ == Storage::local_destroyed) {
        std::destroy_at(local_value());
      }
    }

    Storage storage_ = Storage::boxed;

   public:
    ValueTypeId type;

   private:
    union {
      alignas(double) unsigned char local_[local_size];
      PropertyValue* boxed_;
    };
  };
  // As large as when values up to 16 bytes lived inside it: the storage tag
  // sits beside the key, in room the alignment left empty.
  static_assert(sizeof(Entry) == 48);

  // Small maps are scanned; from this size on an index is kept as well.
  static constexpr std::size_t indexed_from = 16;

  const Entry* entry(PropertyKey key) const {
    if (!index_) {
      for (const Entry& candidate : entries_) {
        if (candidate.key == key) return &candidate;
      }
      return nullptr;
    }
    const auto found = index_->find(key.value);
    return found == index_->end() ? nullptr : &entries_[found->second];
  }
  std::optional<std::size_t> position(PropertyKey key) const;
  void store(Entry&& entry);
  // Stores the value inside its entry when it is a T; false otherwise.
  template <typename T>
  bool store_in_place(PropertyKey key, const PropertyValue& value);
  void remove_key(PropertyKey key);
  void rebuild_index();

  using Index = std::unordered_map<std::uint32_t, std::uint32_t>;

  std::vector<Entry> entries_;
  // Key to entry position once the map is large; only looked up, never
  // walked. Held apart, so the many small maps of a graph's records stay
  // small (a pointer instead of a hash table's own fields).
  std::unique_ptr<Index> index_;
};

#undef VELMAR_LYRIX_ACCESSORS
#undef VELMAR_LYRIX_ACCESSOR_PICK
#undef VELMAR_LYRIX_ACCESSOR_4
#undef VELMAR_LYRIX_ACCESSOR_3
#undef VELMAR_LYRIX_ACCESSOR_2
#undef VELMAR_LYRIX_ACCESSOR_1
#undef VELMAR_LYRIX_ACCESSOR_SET
#undef VELMAR_LYRIX_ACCESSOR_IF_SET
#undef VELMAR_LYRIX_ACCESSOR_OPT
#undef VELMAR_LYRIX_ACCESSOR_GET
#undef VELMAR_LYRIX_ACCESSOR_INSERT

// Copies every entry of `source` into `target` in the source's order: an
// existing key keeps its place in the target, new keys are appended.
void copy_properties(PropertyMap& target, const PropertyMap& source);

struct PropertyEntry {
  std::string key;
  std::unique_ptr<PropertyValue> value;
};

// A copy of every entry, in order, each value cloned.
std::vector<PropertyEntry> copy_property_entries(const PropertyMap& map);

// "key=text" of every entry, in order.
std::vector<std::string> property_entry_texts(const PropertyMap& map);

// Per-element spacing overrides.
struct IndividualSpacings {
  PropertyMap properties;
};

template <>
struct ValueTraits<IndividualSpacings> {
  static std::string text(const IndividualSpacings& value);
  static std::string debug(const IndividualSpacings& value) {
    return "IndividualSpacings { properties: " + value.properties.debug_text() + " }";
  }
  static bool equal(const IndividualSpacings& a, const IndividualSpacings& b) { return a.properties == b.properties; }
};

}  // namespace velmar::lyrix
