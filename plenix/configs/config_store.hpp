#pragma once

#include <any>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace plenix::configs {

/// A registered record type: its C++ type, its name, and a factory for a record with defaults.
struct ConfigNode {
  std::type_index type;
  std::string type_name;
  std::function<std::any()> make_default;

  template <typename Record>
  static ConfigNode of(std::string type_name) {
    return {typeid(Record), std::move(type_name), [] { return std::any(Record{}); }};
  }
};

struct ConfigStoreEntry {
  std::optional<std::string> group;
  std::string name;
  ConfigNode node;
};

/// Process-wide catalogue of configuration record types, registered by name (and optionally
/// under a group) at library start-up so that host programs can build records by name.
class ConfigStore {
 public:
  /// The process-wide store.
  static ConfigStore& instance();

  /// An empty store of its own (tests).
  ConfigStore() = default;
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  /// Registers `node` under `name` and `group`. Entries are kept in registration order; a
  /// name registered again adds another entry.
  void store(std::string name, ConfigNode node, std::optional<std::string> group = std::nullopt);

  /// Every registration, in order.
  std::vector<ConfigStoreEntry> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ConfigStoreEntry> entries_;
};

}  // namespace plenix::configs
