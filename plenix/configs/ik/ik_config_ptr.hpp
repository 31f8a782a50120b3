#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#include "plenix/configs/ik/ik_config.hpp"

namespace plenix::configs {

/// An IK record held by another record. Assigning a shared pointer keeps that object (so a
/// registry record can be held by identity); copying the holding record clones the IK record,
/// and comparison compares contents, so records stay plain values.
class IKConfigPtr {
 public:
  IKConfigPtr() = default;
  IKConfigPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  template <typename T, typename = std::enable_if_t<std::is_base_of_v<IKConfig, T>>>
  IKConfigPtr(std::shared_ptr<T> config) : ptr_(std::move(config)) {}  // NOLINT(google-explicit-constructor)

  IKConfigPtr(const IKConfigPtr& other) : ptr_(other.ptr_ ? other.ptr_->clone() : nullptr) {}
  IKConfigPtr(IKConfigPtr&&) noexcept = default;
  IKConfigPtr& operator=(const IKConfigPtr& other) {
    if (this != &other) ptr_ = other.ptr_ ? other.ptr_->clone() : nullptr;
    return *this;
  }
  IKConfigPtr& operator=(IKConfigPtr&&) noexcept = default;

  IKConfig* get() const { return ptr_.get(); }
  IKConfig& operator*() const { return *ptr_; }
  IKConfig* operator->() const { return ptr_.get(); }
  explicit operator bool() const { return ptr_ != nullptr; }

  /// The held object itself (no copy).
  const std::shared_ptr<IKConfig>& shared() const { return ptr_; }
  operator std::shared_ptr<IKConfig>() const { return ptr_; }  // NOLINT(google-explicit-constructor)

  /// The held object as `T`, or empty when it is of another type.
  template <typename T>
  std::shared_ptr<T> as() const {
    return std::dynamic_pointer_cast<T>(ptr_);
  }

  bool operator==(const IKConfigPtr& other) const {
    if (!ptr_ || !other.ptr_) return ptr_ == other.ptr_;
    return ptr_->equals(*other.ptr_);
  }

 private:
  std::shared_ptr<IKConfig> ptr_;
};

}  // namespace plenix::configs
