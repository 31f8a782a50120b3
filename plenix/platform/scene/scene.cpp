/*
 * Holds the scene's nodes and GUI widgets as JSON under one mutex, each in a map plus a vector
 * that keeps creation order. Every mutation updates the map under the lock and then calls
 * broadcast_locked, which pushes the same text to all subscriptions before unlocking, so every
 * client sees changes in the order they were made. subscribe pushes the snapshot under that same
 * lock, so a new client neither misses nor repeats a change. apply_client_value and
 * apply_client_click copy the callbacks and run them after unlocking, so a callback may call back
 * into the Scene.
 */
#include "plenix/platform/scene/scene.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace plenix::platform::scene {

namespace {

Json vec3(const Eigen::Vector3d& v) { return Json::array({v.x(), v.y(), v.z()}); }
Json rgb(const Rgb& c) { return Json::array({c[0], c[1], c[2]}); }

WidgetKind kind_of(const Json& widget) {
  // Widget data gets its kind only from add_widget through to_string, so stored widgets map back
  // to their enum; any other text throws.
  const std::string kind = widget.at("kind").get<std::string>();
  for (WidgetKind k : {WidgetKind::Folder, WidgetKind::Checkbox, WidgetKind::Slider, WidgetKind::Number,
                       WidgetKind::Text, WidgetKind::Button}) {
    if (kind == to_string(k)) return k;
  }
  throw std::logic_error("unknown widget kind " + kind);
}

}  // namespace

const char* to_string(WidgetKind kind) {
  switch (kind) {
    case WidgetKind::Folder: return "folder";
    case WidgetKind::Checkbox: return "checkbox";
    case WidgetKind::Slider: return "slider";
    case WidgetKind::Number: return "number";
    case WidgetKind::Text: return "text";
    case WidgetKind::Button: return "button";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

// ---------------------------------------------------------------- theme

void Scene::set_dark_mode(bool dark) {
  std::lock_guard lock(mutex_);
  dark_mode_ = dark;
  broadcast_locked({{"type", "theme"}, {"dark", dark}});
}

bool Scene::dark_mode() const {
  std::lock_guard lock(mutex_);
  return dark_mode_;
}

// ---------------------------------------------------------------- nodes

void Scene::add_grid(const std::string& path, double width, double height, const Eigen::Vector3d& position) {
  put_node(path, {{"kind", "grid"}, {"width", width}, {"height", height}, {"position", vec3(position)}});
}

void Scene::add_box(const std::string& path, const Eigen::Vector3d& dimensions, const Eigen::Vector3d& position,
                    const Rgb& color) {
  put_node(path, {{"kind", "box"},
                  {"dimensions", vec3(dimensions)},
                  {"position", vec3(position)},
                  {"color", rgb(color)}});
}

void Scene::add_point_light(const std::string& path, const Eigen::Vector3d& position, const Rgb& color,
                            double intensity, bool cast_shadow) {
  put_node(path, {{"kind", "point_light"},
                  {"position", vec3(position)},
                  {"color", rgb(color)},
                  {"intensity", intensity},
                  {"cast_shadow", cast_shadow}});
}

void Scene::add_frame(const std::string& path, const Eigen::Vector4d& wxyz, const Eigen::Vector3d& position,
                      double axes_length, double axes_radius) {
  put_node(path, {{"kind", "frame"},
                  {"wxyz", Json::array({wxyz[0], wxyz[1], wxyz[2], wxyz[3]})},
                  {"position", vec3(position)},
                  {"axes_length", axes_length},
                  {"axes_radius", axes_radius}});
}

void Scene::add_line_segments(const std::string& path, const std::vector<Segment>& segments, const Rgb& color,
                              double line_width) {
  Json points = Json::array();
  for (const Segment& s : segments) points.push_back(Json::array({vec3(s[0]), vec3(s[1])}));
  put_node(path, {{"kind", "line_segments"},
                  {"points", std::move(points)},
                  {"color", rgb(color)},
                  {"line_width", line_width}});
}

void Scene::add_node(const std::string& path, Json node) {
  if (!node.is_object() || !node.contains("kind")) throw std::invalid_argument("A scene node needs a kind");
  put_node(path, std::move(node));
}

void Scene::put_node(const std::string& path, Json node) {
  // A path such as "grid", or an empty one, throws before anything is stored.
  if (path.empty() || path.front() != '/') throw std::invalid_argument("Scene paths start with '/': " + path);
  // Written into the node so node messages and the snapshot carry it; a "path" given by the caller
  // is overwritten.
  node["path"] = path;
  std::lock_guard lock(mutex_);
  // A replaced node keeps its place in node_order_, but the node is replaced whole, so earlier
  // poses are gone unless the new node has its own.
  if (!nodes_.contains(path)) node_order_.push_back(path);
  nodes_[path] = node;
  broadcast_locked({{"type", "node"}, {"node", std::move(node)}});
}

void Scene::set_node_poses(const std::string& path, Json poses) {
  std::lock_guard lock(mutex_);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) throw std::out_of_range("No scene node at " + path);
  // Stored in the node so that a later snapshot carries the latest poses, while the message
  // carries only the poses.
  it->second["poses"] = poses;
  broadcast_locked({{"type", "poses"}, {"path", path}, {"poses", std::move(poses)}});
}

bool Scene::remove_node(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (nodes_.erase(path) == 0) return false;
  // node_order_ holds each key of nodes_ once, so this find always succeeds after a successful
  // erase.
  node_order_.erase(std::find(node_order_.begin(), node_order_.end(), path));
  broadcast_locked({{"type", "remove_node"}, {"path", path}});
  return true;
}

std::optional<Json> Scene::node(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Scene::node_paths() const {
  std::lock_guard lock(mutex_);
  return node_order_;
}

// ---------------------------------------------------------------- GUI

WidgetId Scene::add_widget(WidgetKind kind, WidgetId parent, const std::string& label, Json fields) {
  std::lock_guard lock(mutex_);
  // Only the root panel or an existing folder may hold widgets; a checkbox id given as parent
  // throws.
  if (parent != kRootPanel) {
    auto it = widgets_.find(parent);
    if (it == widgets_.end() || kind_of(it->second.data) != WidgetKind::Folder) {
      throw std::invalid_argument("Widget parent " + std::to_string(parent) + " is not a folder");
    }
  }
  // Ids start at 1 and are never reused, leaving 0 for kRootPanel.
  const WidgetId id = next_widget_id_++;
  // These four keys overwrite any of the same name in `fields`.
  fields["id"] = id;
  fields["parent"] = parent;
  fields["kind"] = to_string(kind);
  fields["label"] = label;
  widgets_[id] = WidgetEntry{fields, {}};
  widget_order_.push_back(id);
  broadcast_locked({{"type", "gui_add"}, {"widget", std::move(fields)}});
  return id;
}

WidgetId Scene::add_folder(const std::string& label, std::optional<bool> expanded, WidgetId parent) {
  Json fields = Json::object();
  if (expanded) fields["expanded"] = *expanded;
  return add_widget(WidgetKind::Folder, parent, label, std::move(fields));
}

WidgetId Scene::add_checkbox(WidgetId parent, const std::string& label, bool value) {
  return add_widget(WidgetKind::Checkbox, parent, label, {{"value", value}});
}

WidgetId Scene::add_slider(WidgetId parent, const std::string& label, double min, double max, double step,
                           double value) {
  return add_widget(WidgetKind::Slider, parent, label,
                    {{"min", min}, {"max", max}, {"step", step}, {"value", value}});
}

WidgetId Scene::add_number(WidgetId parent, const std::string& label, double value, double min, double max,
                           double step) {
  return add_widget(WidgetKind::Number, parent, label,
                    {{"min", min}, {"max", max}, {"step", step}, {"value", value}});
}

WidgetId Scene::add_text(WidgetId parent, const std::string& label, const std::string& text) {
  return add_widget(WidgetKind::Text, parent, label, {{"value", text}});
}

WidgetId Scene::add_button(WidgetId parent, const std::string& label) {
  return add_widget(WidgetKind::Button, parent, label, Json::object());
}

void Scene::on_update(WidgetId id, Callback callback) {
  std::lock_guard lock(mutex_);
  auto it = widgets_.find(id);
  if (it == widgets_.end()) throw std::out_of_range("Unknown widget " + std::to_string(id));
  it->second.callbacks.push_back(std::move(callback));
}

// Clicks share the update callback list; the widget's kind is not checked here.
void Scene::on_click(WidgetId id, Callback callback) { on_update(id, std::move(callback)); }

// Callers must already hold mutex_; an unknown id throws std::out_of_range.
const Scene::WidgetEntry& Scene::entry_locked(WidgetId id) const {
  auto it = widgets_.find(id);
  if (it == widgets_.end()) throw std::out_of_range("Unknown widget " + std::to_string(id));
  return it->second;
}

Json Scene::value(WidgetId id) const {
  std::lock_guard lock(mutex_);
  const Json& data = entry_locked(id).data;
  // Folders and buttons have no "value" field, so they yield a null Json.
  return data.contains("value") ? data.at("value") : Json();
}

double Scene::number(WidgetId id) const { return value(id).get<double>(); }

bool Scene::checked(WidgetId id) const { return value(id).get<bool>(); }

void Scene::set_value(WidgetId id, Json value) {
  std::lock_guard lock(mutex_);
  auto it = widgets_.find(id);
  if (it == widgets_.end()) throw std::out_of_range("Unknown widget " + std::to_string(id));
  // Neither the kind nor the range is checked and no origin is sent, unlike apply_client_value.
  it->second.data["value"] = value;
  broadcast_locked({{"type", "gui_value"}, {"id", id}, {"value", std::move(value)}});
}

void Scene::remove_widget(WidgetId id) {
  std::lock_guard lock(mutex_);
  if (!widgets_.contains(id)) return;
  // Collects the widget and all its descendants by parent id: for folder 2 holding folder 5
  // holding widget 7, the pass adds 5 and then 7.
  std::set<WidgetId> removed{id};
  // Children are always created after their folder, so one pass in creation order suffices.
  for (WidgetId w : widget_order_) {
    if (removed.contains(widgets_.at(w).data.at("parent").get<WidgetId>())) removed.insert(w);
  }
  for (WidgetId w : removed) widgets_.erase(w);
  std::erase_if(widget_order_, [&](WidgetId w) { return removed.contains(w); });
  broadcast_locked({{"type", "gui_remove"}, {"id", id}});
}

std::optional<Json> Scene::widget(WidgetId id) const {
  std::lock_guard lock(mutex_);
  auto it = widgets_.find(id);
  if (it == widgets_.end()) return std::nullopt;
  return it->second.data;
}

std::vector<Json> Scene::widgets() const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  for (WidgetId id : widget_order_) out.push_back(widgets_.at(id).data);
  return out;
}

// ---------------------------------------------------------------- client input

void Scene::apply_client_value(WidgetId id, const Json& value, std::uint64_t origin_client) {
  std::vector<Callback> callbacks;
  {
    std::lock_guard lock(mutex_);
    auto it = widgets_.find(id);
    if (it == widgets_.end()) throw std::out_of_range("Unknown widget " + std::to_string(id));
    Json& data = it->second.data;
    Json stored;
    // Non-numeric or non-finite input, and any kind other than checkbox, slider and number, throw
    // before anything is stored or sent.
    switch (kind_of(data)) {
      case WidgetKind::Checkbox:
        if (!value.is_boolean()) throw std::invalid_argument("A checkbox takes true or false");
        stored = value;
        break;
      case WidgetKind::Slider:
      case WidgetKind::Number: {
        if (!value.is_number()) throw std::invalid_argument("This widget takes a number");
        const double v = value.get<double>();
        if (!std::isfinite(v)) throw std::invalid_argument("This widget takes a finite number");
        // Keeps the stored value within the widget's range: with min 0 and max 10, 12.5 is stored
        // as 10 and -3 as 0.
        stored = std::clamp(v, data.at("min").get<double>(), data.at("max").get<double>());
        break;
      }
      default:
        // The message names the kind, e.g. "A text takes no value".
        throw std::invalid_argument(std::string("A ") + data.at("kind").get<std::string>() +
                                    " takes no value");
    }
    // Stored before the callbacks run, so a callback reading value(id) sees the new value.
    data["value"] = stored;
    // Unlike set_value, the message carries the id of the client that made the change.
    broadcast_locked({{"type", "gui_value"}, {"id", id}, {"value", stored}, {"origin", origin_client}});
    // Copied under the lock so the callbacks run unlocked over a list that on_update cannot alter
    // meanwhile.
    callbacks = it->second.callbacks;
  }
  for (const Callback& callback : callbacks) callback();
}

void Scene::apply_client_click(WidgetId id) {
  std::vector<Callback> callbacks;
  {
    std::lock_guard lock(mutex_);
    const WidgetEntry& entry = entry_locked(id);
    if (kind_of(entry.data) != WidgetKind::Button) throw std::invalid_argument("Only buttons can be clicked");
    callbacks = entry.callbacks;
  }
  // A click stores and broadcasts nothing; only the callbacks run.
  for (const Callback& callback : callbacks) callback();
}

// ---------------------------------------------------------------- clients

std::string to_text(const Json& message) {
  // Indent -1 gives compact text and ensure_ascii false keeps UTF-8 as it is; without the replace
  // handler, invalid UTF-8 would make dump throw.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::shared_ptr<Subscription> Scene::subscribe() {
  std::lock_guard lock(mutex_);
  // Client ids start at 1, so an origin of 0, the default of apply_client_value, matches no
  // subscription.
  auto subscription = std::make_shared<Subscription>(next_client_id_++);
  Json first = snapshot_locked();
  first["client_id"] = subscription->client_id();
  // Pushed before the subscription joins the list, under one lock, so no broadcast can reach the
  // queue ahead of the snapshot.
  subscription->push(to_text(first));
  subscriptions_.push_back(subscription);
  return subscription;
}

void Scene::unsubscribe(const std::shared_ptr<Subscription>& subscription) {
  // Closed before taking the lock; erasing matches by pointer, and a subscription not in the list
  // is only closed.
  subscription->close();
  std::lock_guard lock(mutex_);
  std::erase(subscriptions_, subscription);
}

std::size_t Scene::subscription_count() const {
  std::lock_guard lock(mutex_);
  return subscriptions_.size();
}

void Scene::close_subscriptions() {
  std::lock_guard lock(mutex_);
  for (auto& s : subscriptions_) s->close();
  subscriptions_.clear();
}

Json Scene::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_locked();
}

Json Scene::snapshot_locked() const {
  Json nodes = Json::array();
  // Built from the order vectors, so nodes and widgets appear in creation order, matching
  // node_paths() and widgets().
  for (const std::string& path : node_order_) nodes.push_back(nodes_.at(path));
  Json gui = Json::array();
  for (WidgetId id : widget_order_) gui.push_back(widgets_.at(id).data);
  return {{"type", "snapshot"}, {"dark", dark_mode_}, {"nodes", std::move(nodes)}, {"gui", std::move(gui)}};
}

void Scene::broadcast_locked(const Json& message) {
  // Skips serialization when no client listens; otherwise the message is dumped once and the same
  // text goes to each queue.
  if (subscriptions_.empty()) return;
  const std::string text = to_text(message);
  for (auto& s : subscriptions_) s->push(text);
}

}  // namespace plenix::platform::scene
