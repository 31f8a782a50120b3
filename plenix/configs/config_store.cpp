/*
 * Keeps an append-only, mutex-guarded list of record-type registrations. instance() returns one
 * function-local static, and entries() returns a copy taken under the lock.
 */
#include "plenix/configs/config_store.hpp"

namespace plenix::configs {

ConfigStore& ConfigStore::instance() {
  static ConfigStore store;
  return store;
}

void ConfigStore::store(std::string name, ConfigNode node, std::optional<std::string> group) {
  std::lock_guard lock(mutex_);
  entries_.push_back({std::move(group), std::move(name), std::move(node)});
}

std::vector<ConfigStoreEntry> ConfigStore::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

}  // namespace plenix::configs
