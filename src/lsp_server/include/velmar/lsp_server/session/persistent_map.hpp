#pragma once

// An ordered map whose copies share their structure: a copy costs one
// pointer, and a change copies only the path to the entry it touches
// (O(log n) small nodes; the values themselves are shared, never copied
// by a change elsewhere). Readers of an earlier copy keep seeing it as it
// was, so the session's record, copied before every change (one per
// keystroke), pays for the documents it changes, not for all it holds.
//
// The tree is a treap whose priorities are hashes of the keys: the same
// set of keys always gives the same shape, so no run depends on the order
// the entries came in. Iteration is in key order, read-only, a step costing
// O(1) on average; an iterator holds the version it was made from, so it
// stays valid (on that version) whatever the map does afterwards. A
// mutable reference (`at`, `at_for_change`) points into a node this map
// alone holds and is valid until the map changes or is copied.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmar::lsp_server::session {

template <class Key, class Value, class Compare = std::less<>>
class PersistentMap {
 public:
  using key_type = Key;
  using mapped_type = Value;
  using value_type = std::pair<const Key, Value>;
  using size_type = std::size_t;

 private:
  struct Node;
  using NodePtr = std::shared_ptr<const Node>;
  struct Node {
    std::shared_ptr<value_type> item;
    std::uint64_t priority = 0;
    std::size_t size = 1;
    NodePtr left;
    NodePtr right;
  };

 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = PersistentMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    const_iterator() = default;
    reference operator*() const { return *item_; }
    pointer operator->() const { return item_; }
    const_iterator& operator++() {
      // The nodes whose left subtree holds the walk, the current one last:
      // made on the first step of an iterator a lookup made.
      if (path_.empty()) path_ = path_to(root_.get(), index_);
      const Node* node = path_.back();
      path_.pop_back();
      push_left_spine(path_, node->right.get());
      ++index_;
      item_ = path_.empty() ? nullptr : path_.back()->item.get();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept { return a.item_ == b.item_; }

   private:
    friend class PersistentMap;
    const_iterator(NodePtr root, std::size_t index, const value_type* item, std::vector<const Node*> path = {})
        : root_(std::move(root)), path_(std::move(path)), index_(index), item_(item) {}
    NodePtr root_;
    std::vector<const Node*> path_;
    std::size_t index_ = 0;
    const value_type* item_ = nullptr;
  };
  using iterator = const_iterator;

  PersistentMap() = default;

  [[nodiscard]] size_type size() const noexcept { return size_of(root_); }
  [[nodiscard]] bool empty() const noexcept { return root_ == nullptr; }

  [[nodiscard]] const_iterator begin() const {
    if (!root_) return end();
    std::vector<const Node*> path;
    push_left_spine(path, root_.get());
    const value_type* first = path.back()->item.get();
    return const_iterator(root_, 0, first, std::move(path));
  }
  [[nodiscard]] const_iterator end() const { return const_iterator(nullptr, size(), nullptr); }

  template <class K>
  [[nodiscard]] const_iterator find(const K& key) const {
    std::size_t rank = 0;
    for (const Node* node = root_.get(); node != nullptr;) {
      const int order = compare(key, node->item->first);
      if (order < 0) {
        node = node->left.get();
      } else if (order > 0) {
        rank += size_of(node->left) + 1;
        node = node->right.get();
      } else {
        return const_iterator(root_, rank + size_of(node->left), node->item.get());
      }
    }
    return end();
  }
  template <class K>
  [[nodiscard]] bool contains(const K& key) const {
    return lookup(key) != nullptr;
  }
  template <class K>
  [[nodiscard]] size_type count(const K& key) const {
    return contains(key) ? 1 : 0;
  }
  template <class K>
  [[nodiscard]] const Value& at(const K& key) const {
    const value_type* found = lookup(key);
    if (found == nullptr) throw std::out_of_range("PersistentMap::at: no such key");
    return found->second;
  }
  /// The value at `key`, in a node of this map's own: valid until the map
  /// changes or is copied.
  template <class K>
  [[nodiscard]] Value& at(const K& key) {
    Value* found = at_for_change(key);
    if (found == nullptr) throw std::out_of_range("PersistentMap::at: no such key");
    return *found;
  }
  /// The same, or null (and the map unchanged) without `key`.
  template <class K>
  Value* at_for_change(const K& key) {
    const value_type* found = lookup(key);
    if (found == nullptr) return nullptr;
    auto item = std::make_shared<value_type>(*found);
    Value* value = &item->second;
    root_ = replace(root_, item);
    return value;
  }

  /// True when `key` was new.
  bool insert_or_assign(Key key, Value value) {
    auto item = std::make_shared<value_type>(std::move(key), std::move(value));
    if (lookup(item->first) != nullptr) {
      root_ = replace(root_, item);
      return false;
    }
    const std::uint64_t priority = priority_of(item->first);
    root_ = insert(root_, std::move(item), priority);
    return true;
  }
  /// Entries removed (0 or 1).
  template <class K>
  size_type erase(const K& key) {
    if (lookup(key) == nullptr) return 0;
    root_ = remove(root_, key);
    return 1;
  }
  /// Removes every entry `drop` holds for; how many were removed.
  template <class Predicate>
  size_type erase_if(Predicate drop) {
    std::vector<const Key*> dropped;
    const PersistentMap before = *this;
    for (const value_type& item : before) {
      if (drop(item)) dropped.push_back(&item.first);
    }
    for (const Key* key : dropped) root_ = remove(root_, *key);
    return dropped.size();
  }
  void clear() noexcept { root_.reset(); }

  /// Whether the two share every node (a copy neither changed since).
  [[nodiscard]] bool same_as(const PersistentMap& other) const noexcept { return root_ == other.root_; }

  /// The entries this map and `other` hold under the same key in entries
  /// of their own, `visit(mine, theirs)` for each in key order, when the two
  /// hold the same keys: the subtrees they share are skipped, so two
  /// versions of one map that differ in a few entries cost those entries'
  /// paths, not a walk of every entry. False when the keys differ (`visit`
  /// may have been called for some entries before that was found).
  template <class Visit>
  bool for_each_unshared(const PersistentMap& other, Visit&& visit) const {
    return unshared(root_.get(), other.root_.get(), visit);
  }

 private:
  static std::size_t size_of(const NodePtr& node) noexcept { return node ? node->size : 0; }
  static std::size_t size_of(const Node* node) noexcept { return node != nullptr ? node->size : 0; }

  // The same set of keys gives the same shape, so two trees of one key set
  // meet node by node; a node or a key that differs, or a subtree of
  // another size, shows another key set.
  template <class Visit>
  bool unshared(const Node* mine, const Node* theirs, Visit& visit) const {
    if (mine == theirs) return true;
    if (mine == nullptr || theirs == nullptr || mine->size != theirs->size) return false;
    const bool same_item = mine->item == theirs->item;
    if (!same_item && compare(mine->item->first, theirs->item->first) != 0) return false;
    if (!unshared(mine->left.get(), theirs->left.get(), visit)) return false;
    if (!same_item) visit(*mine->item, *theirs->item);
    return unshared(mine->right.get(), theirs->right.get(), visit);
  }

  static void push_left_spine(std::vector<const Node*>& path, const Node* node) {
    for (; node != nullptr; node = node->left.get()) path.push_back(node);
  }

  // The walk's path to the entry of rank `index` (in key order) under
  // `node`: the nodes it goes left at, then that entry's.
  static std::vector<const Node*> path_to(const Node* node, std::size_t index) {
    std::vector<const Node*> path;
    while (node != nullptr) {
      const std::size_t left = size_of(node->left);
      if (index < left) {
        path.push_back(node);
        node = node->left.get();
      } else if (index == left) {
        path.push_back(node);
        break;
      } else {
        index -= left + 1;
        node = node->right.get();
      }
    }
    return path;
  }

  // Below zero when `a` orders before `b`, zero when they are equal: one
  // comparison of texts (keys that share long prefixes, as URIs of one
  // folder do, are read once per node, not twice).
  template <class A, class B>
  int compare(const A& a, const B& b) const {
    if constexpr (std::is_convertible_v<const A&, std::string_view> && std::is_convertible_v<const B&, std::string_view> &&
                  std::is_same_v<Compare, std::less<>>) {
      return std::string_view(a).compare(std::string_view(b));
    } else {
      return less_(a, b) ? -1 : (less_(b, a) ? 1 : 0);
    }
  }

  template <class K>
  const value_type* lookup(const K& key) const {
    for (const Node* node = root_.get(); node != nullptr;) {
      const int order = compare(key, node->item->first);
      if (order < 0) {
        node = node->left.get();
      } else if (order > 0) {
        node = node->right.get();
      } else {
        return node->item.get();
      }
    }
    return nullptr;
  }

  static std::uint64_t priority_of(const Key& key) {
    // A 64-bit mix of the key's hash, so that close hashes give unrelated
    // priorities.
    std::uint64_t z = static_cast<std::uint64_t>(std::hash<Key>{}(key)) + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  static NodePtr make(std::shared_ptr<value_type> item, std::uint64_t priority, NodePtr left, NodePtr right) {
    auto node = std::make_shared<Node>();
    node->size = 1 + size_of(left) + size_of(right);
    node->item = std::move(item);
    node->priority = priority;
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
  }
  static NodePtr with_children(const Node& node, NodePtr left, NodePtr right) {
    return make(node.item, node.priority, std::move(left), std::move(right));
  }

  // The path to the key of `item` (present) copied, its node holding `item`.
  NodePtr replace(const NodePtr& node, const std::shared_ptr<value_type>& item) const {
    if (less_(item->first, node->item->first)) return with_children(*node, replace(node->left, item), node->right);
    if (less_(node->item->first, item->first)) return with_children(*node, node->left, replace(node->right, item));
    return make(item, node->priority, node->left, node->right);
  }

  // The entries of `node` below `key` and above it (`key` absent).
  std::pair<NodePtr, NodePtr> split(const NodePtr& node, const Key& key) const {
    if (!node) return {};
    if (less_(node->item->first, key)) {
      auto [low, high] = split(node->right, key);
      return {with_children(*node, node->left, std::move(low)), std::move(high)};
    }
    auto [low, high] = split(node->left, key);
    return {std::move(low), with_children(*node, std::move(high), node->right)};
  }

  NodePtr insert(const NodePtr& node, std::shared_ptr<value_type> item, std::uint64_t priority) const {
    if (!node || priority > node->priority) {
      auto [low, high] = split(node, item->first);
      return make(std::move(item), priority, std::move(low), std::move(high));
    }
    if (less_(item->first, node->item->first)) {
      return with_children(*node, insert(node->left, std::move(item), priority), node->right);
    }
    return with_children(*node, node->left, insert(node->right, std::move(item), priority));
  }

  // Every key of `low` lies below every key of `high`.
  static NodePtr merge(const NodePtr& low, const NodePtr& high) {
    if (!low) return high;
    if (!high) return low;
    if (low->priority > high->priority) return with_children(*low, low->left, merge(low->right, high));
    return with_children(*high, merge(low, high->left), high->right);
  }

  template <class K>
  NodePtr remove(const NodePtr& node, const K& key) const {
    if (less_(key, node->item->first)) return with_children(*node, remove(node->left, key), node->right);
    if (less_(node->item->first, key)) return with_children(*node, node->left, remove(node->right, key));
    return merge(node->left, node->right);
  }

  NodePtr root_;
  [[no_unique_address]] Compare less_{};
};

}  // namespace velmar::lsp_server::session
