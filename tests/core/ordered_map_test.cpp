/*
 * Tests OrderedMap's key order and lookups. Keys keep their first-insertion position, and
 * overwriting a key keeps its place. Erasing closes the gap and a re-added key goes last. A
 * missing key throws KeyError whose message is the quoted key. The == operator compares order,
 * while same_entries compares only keys and values.
 */
#include "plenix/core/ordered_map.hpp"

#include <gtest/gtest.h>

namespace plenix {
namespace {

TEST(OrderedMap, KeepsInsertionOrderAndOverwriteKeepsPlace) {
  OrderedMap<std::string, double> map;
  map.insert_or_assign("z", 1.0);
  map.insert_or_assign("a", 2.0);
  map["m"] = 3.0;
  map.insert_or_assign("z", 4.0);
  EXPECT_EQ(map.keys(), (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(map.values(), (std::vector<double>{4.0, 2.0, 3.0}));
  EXPECT_EQ(map.at("z"), 4.0);
}

TEST(OrderedMap, EraseShiftsLaterKeysAndLookupsStayValid) {
  OrderedMap<std::string, int> map{{"a", 1}, {"b", 2}, {"c", 3}};
  EXPECT_TRUE(map.erase("a"));
  EXPECT_FALSE(map.erase("a"));
  EXPECT_EQ(map.keys(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(map.at("c"), 3);
  map["a"] = 9;
  EXPECT_EQ(map.keys(), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(OrderedMap, MissingKeyThrowsKeyErrorNamingIt) {
  const OrderedMap<std::string, int> map{{"a", 1}};
  EXPECT_THROW(
      {
        try {
          // The catch checks the message and then rethrows, so EXPECT_THROW still sees a KeyError
          // from at on a const map.
          map.at("head_j1");
        } catch (const KeyError& e) {
          EXPECT_STREQ(e.what(), "'head_j1'");
          throw;
        }
      },
      KeyError);
}

TEST(OrderedMap, EqualityOrderSensitiveAndEntryComparisonNot) {
  const OrderedMap<std::string, int> ab{{"a", 1}, {"b", 2}};
  const OrderedMap<std::string, int> ba{{"b", 2}, {"a", 1}};
  EXPECT_FALSE(ab == ba);
  EXPECT_TRUE(ab.same_entries(ba));
  // Both maps have the same keys but a different value for b, so same_entries must compare values
  // as well as keys.
  EXPECT_FALSE(ab.same_entries(OrderedMap<std::string, int>{{"a", 1}, {"b", 3}}));
}

}  // namespace
}  // namespace plenix
