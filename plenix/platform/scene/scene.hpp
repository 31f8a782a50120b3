#pragma once

// Scene graph and GUI state shared with every connected client. Nodes are addressed
// by path ("/grid"); adding a node at a path that holds one replaces it. Every change
// is sent to all subscriptions as one JSON message; a new subscription first receives
// a snapshot of the whole state. Thread-safe; callbacks run without the lock held.

#include <Eigen/Core>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "plenix/platform/scene/subscription.hpp"

namespace plenix::platform::scene {

using Json = nlohmann::json;

/// Compact JSON text of a message; bytes of names that are not UTF-8 become U+FFFD.
std::string to_text(const Json& message);
using Rgb = std::array<int, 3>;
using WidgetId = std::uint64_t;
using Segment = std::array<Eigen::Vector3d, 2>;
using Callback = std::function<void()>;

/// Parent of top-level widgets.
inline constexpr WidgetId kRootPanel = 0;

enum class WidgetKind { Folder, Checkbox, Slider, Number, Text, Button };

class Scene {
 public:
  // --- theme
  void set_dark_mode(bool dark);
  bool dark_mode() const;

  // --- nodes
  void add_grid(const std::string& path, double width, double height, const Eigen::Vector3d& position);
  void add_box(const std::string& path, const Eigen::Vector3d& dimensions, const Eigen::Vector3d& position,
               const Rgb& color);
  void add_point_light(const std::string& path, const Eigen::Vector3d& position, const Rgb& color,
                       double intensity, bool cast_shadow);
  /// Coordinate axes; `wxyz` is a unit quaternion, scalar first.
  void add_frame(const std::string& path, const Eigen::Vector4d& wxyz, const Eigen::Vector3d& position,
                 double axes_length, double axes_radius);
  void add_line_segments(const std::string& path, const std::vector<Segment>& segments, const Rgb& color,
                         double line_width);
  /// Any node given as JSON with "kind" (the robot display uses this); "path" is set here.
  void add_node(const std::string& path, Json node);
  /// Replaces the "poses" of the node at `path` and sends them as one message.
  void set_node_poses(const std::string& path, Json poses);
  /// Removes the node; false when no node is at `path`.
  bool remove_node(const std::string& path);

  std::optional<Json> node(const std::string& path) const;
  std::vector<std::string> node_paths() const;

  // --- GUI
  WidgetId add_folder(const std::string& label, std::optional<bool> expanded = std::nullopt,
                      WidgetId parent = kRootPanel);
  WidgetId add_checkbox(WidgetId parent, const std::string& label, bool value);
  WidgetId add_slider(WidgetId parent, const std::string& label, double min, double max, double step,
                      double value);
  WidgetId add_number(WidgetId parent, const std::string& label, double value, double min, double max,
                      double step);
  /// Read-only text.
  WidgetId add_text(WidgetId parent, const std::string& label, const std::string& text);
  WidgetId add_button(WidgetId parent, const std::string& label);

  /// Runs `callback` after a client changed the widget's value.
  void on_update(WidgetId id, Callback callback);
  /// Runs `callback` after a client clicked the button.
  void on_click(WidgetId id, Callback callback);

  Json value(WidgetId id) const;
  double number(WidgetId id) const;
  bool checked(WidgetId id) const;
  /// Sets a value from the program: clients are told, no callback runs.
  void set_value(WidgetId id, Json value);
  /// Removes the widget and everything inside it; unknown ids are ignored.
  void remove_widget(WidgetId id);

  std::optional<Json> widget(WidgetId id) const;
  /// Every widget in creation order.
  std::vector<Json> widgets() const;

  // --- client input
  /// A client set a value: checked against the widget's kind (numbers clamped to the
  /// widget's range), stored, sent to the clients and then the update callbacks run.
  /// Throws std::out_of_range for an unknown widget, std::invalid_argument for bad input.
  void apply_client_value(WidgetId id, const Json& value, std::uint64_t origin_client = 0);
  /// A client clicked a button; same errors as apply_client_value.
  void apply_client_click(WidgetId id);

  // --- clients
  /// A new client queue whose first message is the snapshot.
  std::shared_ptr<Subscription> subscribe();
  void unsubscribe(const std::shared_ptr<Subscription>& subscription);
  std::size_t subscription_count() const;
  /// Closes every queue (server shutdown).
  void close_subscriptions();
  /// The whole state as one message.
  Json snapshot() const;

 private:
  struct WidgetEntry {
    Json data;
    std::vector<Callback> callbacks;
  };

  WidgetId add_widget(WidgetKind kind, WidgetId parent, const std::string& label, Json fields);
  void put_node(const std::string& path, Json node);
  Json snapshot_locked() const;
  void broadcast_locked(const Json& message);
  const WidgetEntry& entry_locked(WidgetId id) const;
  std::vector<Callback> callbacks_for_client(WidgetId id, WidgetKind expected);

  mutable std::mutex mutex_;
  bool dark_mode_ = true;
  std::vector<std::string> node_order_;
  std::map<std::string, Json> nodes_;
  std::vector<WidgetId> widget_order_;
  std::map<WidgetId, WidgetEntry> widgets_;
  WidgetId next_widget_id_ = 1;
  std::uint64_t next_client_id_ = 1;
  std::vector<std::shared_ptr<Subscription>> subscriptions_;
};

/// Spelling of a widget kind in messages ("slider", ...).
const char* to_string(WidgetKind kind);

}  // namespace plenix::platform::scene
