#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plenix/core/errors.hpp"

namespace plenix {

/// Mapping that keeps insertion order; overwriting a key keeps its place.
template <typename K, typename V>
class OrderedMap {
 public:
  using value_type = std::pair<K, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> items) {
    for (const auto& item : items) insert_or_assign(item.first, item.second);
  }

  /// Sets `key` to `value`; a new key goes last, an existing one keeps its place.
  void insert_or_assign(const K& key, V value) {
    if (auto it = index_.find(key); it != index_.end()) {
      items_[it->second].second = std::move(value);
      return;
    }
    index_.emplace(key, items_.size());
    items_.emplace_back(key, std::move(value));
  }

  V& operator[](const K& key) {
    if (auto it = index_.find(key); it != index_.end()) return items_[it->second].second;
    insert_or_assign(key, V{});
    return items_.back().second;
  }

  const V& at(const K& key) const {
    auto it = index_.find(key);
    if (it == index_.end()) throw KeyError(key_text(key));
    return items_[it->second].second;
  }
  V& at(const K& key) {
    return const_cast<V&>(static_cast<const OrderedMap&>(*this).at(key));
  }

  bool contains(const K& key) const { return index_.count(key) != 0; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  /// Removes `key` if present; later keys move up one place.
  bool erase(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    const std::size_t pos = it->second;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
    index_.erase(it);
    for (auto& [k, p] : index_)
      if (p > pos) --p;
    return true;
  }

  void clear() {
    items_.clear();
    index_.clear();
  }

  std::vector<K> keys() const {
    std::vector<K> out;
    out.reserve(items_.size());
    for (const auto& item : items_) out.push_back(item.first);
    return out;
  }
  std::vector<V> values() const {
    std::vector<V> out;
    out.reserve(items_.size());
    for (const auto& item : items_) out.push_back(item.second);
    return out;
  }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  /// Order-sensitive comparison (same keys, values and order).
  bool operator==(const OrderedMap& other) const { return items_ == other.items_; }

  /// Order-insensitive comparison (same key set and values).
  bool same_entries(const OrderedMap& other) const {
    if (size() != other.size()) return false;
    return std::all_of(items_.begin(), items_.end(), [&](const value_type& item) {
      return other.contains(item.first) && other.at(item.first) == item.second;
    });
  }

 private:
  static std::string key_text(const K& key) {
    if constexpr (std::is_convertible_v<K, std::string>) {
      // Appended, not prefixed: GCC 12 reports a false -Wrestrict on "'" + std::string.
      std::string text(1, '\'');
      text.append(std::string(key));
      text.push_back('\'');
      return text;
    } else {
      return "key not found";
    }
  }

  std::vector<value_type> items_;
  std::unordered_map<K, std::size_t> index_;
};

/// Joint name to position (radians or metres).
using JointMap = OrderedMap<std::string, double>;

}  // namespace plenix
