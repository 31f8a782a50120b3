#pragma once

#include "plenix/core/ordered_map.hpp"

namespace plenix::configs {

/// Insertion-ordered mapping held by configuration records. Two maps compare equal when
/// they hold the same keys with equal values, whatever order the keys were added in.
template <typename K, typename V>
class RecordMap : public OrderedMap<K, V> {
 public:
  using OrderedMap<K, V>::OrderedMap;
  RecordMap() = default;
  RecordMap(const OrderedMap<K, V>& other) : OrderedMap<K, V>(other) {}  // NOLINT(google-explicit-constructor)

  bool operator==(const RecordMap& other) const { return this->same_entries(other); }
};

}  // namespace plenix::configs
