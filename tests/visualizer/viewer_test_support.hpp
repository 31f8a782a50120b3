/*
 * Helpers shared by the viewer tests. The environment flags are set once during static
 * initialization, before any test builds a RobotVisualizer. GuiDriver and Recorder both reach the
 * viewer through its server. GuiDriver resolves labels to ids from the scene's widget list and
 * then posts to the HTTP routes a browser would use. Recorder subscribes to scene messages so a
 * test can count what an action broadcast. A FakeClock is handed to a viewer as its clock, so
 * tests choose the time that playback sees.
 */
#pragma once

// Shared parts of the viewer tests: a quiet environment (any free port, no browser),
// a settable clock, and a GUI driver that acts through the server's HTTP interface.

// Eigen before httplib: the resolver header that httplib pulls in defines `_res`.
#include <Eigen/Dense>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "plenix/visualizer/visualizer.hpp"

namespace plenix::visualizer::testing_support {

using platform::scene::Json;

// Runs during static initialization, before any test body. The last argument of setenv, 1,
// overwrites values already present in the environment.
inline const bool kQuietEnvironment = [] {
  ::setenv(PORT_ENV, "0", 1);
  ::setenv(NO_BROWSER_ENV, "1", 1);
  return true;
}();

inline std::string fixture_urdf() {
  return (std::filesystem::path(PLENIX_SOURCE_DIR) / "tests/fixtures/viewer/two_arm.urdf").string();
}

/// Joint order of the fixture robot.
inline const std::vector<std::string> kFixtureJoints{"torso_lift", "L_j1", "L_j2", "R_j1", "R_j2", "L_grip", "wheel_j"};

class FakeClock {
 public:
  explicit FakeClock(double start = 1000.0) : now_(start) {}
  // The returned function captures this, so the FakeClock must outlive whatever holds the
  // function. The value is atomic because the viewer's animation thread may read it while the test
  // sets it.
  std::function<double()> function() {
    return [this] { return now_.load(); };
  }
  void set(double t) { now_ = t; }
  double now() const { return now_; }

 private:
  std::atomic<double> now_;
};

/// Finds widgets by label and acts on them as a browser would.
class GuiDriver {
 public:
  explicit GuiDriver(RobotVisualizer& viewer) : viewer_(viewer), client_("127.0.0.1", viewer.server().port()) {}

  // With a folder, the parent id comes from the last folder widget bearing that label, and nullopt
  // is returned if there is none. The method then returns the first widget with the label,
  // restricted to that parent when one was found.
  std::optional<Json> find(const std::string& label, const std::optional<std::string>& folder = std::nullopt) {
    const auto widgets = viewer_.server().scene().widgets();
    std::optional<std::uint64_t> parent;
    if (folder) {
      for (const Json& w : widgets) {
        if (w["kind"] == "folder" && w["label"] == *folder) parent = w["id"].get<std::uint64_t>();
      }
      if (!parent) return std::nullopt;
    }
    for (const Json& w : widgets) {
      if (w["label"] == label && (!parent || w["parent"] == *parent)) return w;
    }
    return std::nullopt;
  }

  // Throws std::runtime_error when no widget matches, so a missing label fails the test loudly.
  WidgetId id(const std::string& label, const std::optional<std::string>& folder = std::nullopt) {
    const auto w = find(label, folder);
    if (!w) throw std::runtime_error("no widget " + label);
    return (*w)["id"].get<WidgetId>();
  }

  // The folder itself is looked up by label alone, and the children come back in the scene's
  // widget order.
  std::vector<Json> children(const std::string& folder) {
    std::vector<Json> out;
    const WidgetId parent = id(folder);
    for (const Json& w : viewer_.server().scene().widgets()) {
      if (w["parent"] == parent) out.push_back(w);
    }
    return out;
  }

  int click(const std::string& label, const std::optional<std::string>& folder = std::nullopt) {
    return post("/gui/" + std::to_string(id(label, folder)) + "/click", "{}");
  }

  // Sends a JSON object whose value field holds value, as a browser edit would.
  int set(const std::string& label, const Json& value, const std::optional<std::string>& folder = std::nullopt) {
    return post("/gui/" + std::to_string(id(label, folder)) + "/value", Json({{"value", value}}).dump());
  }

 private:
  // Returns the HTTP status, or -1 when the request got no response at all.
  int post(const std::string& path, const std::string& body) {
    auto res = client_.Post(path.c_str(), body, "application/json");
    return res ? res->status : -1;
  }

  RobotVisualizer& viewer_;
  httplib::Client client_;
};

/// Records the scene messages sent after it was made (the snapshot is dropped).
class Recorder {
 public:
  // The first drain discards what is queued at subscription, so take returns only messages sent
  // later.
  explicit Recorder(RobotVisualizer& viewer) : subscription_(viewer.server().scene().subscribe()) {
    subscription_->drain();
  }
  std::vector<Json> take() {
    std::vector<Json> out;
    for (const std::string& text : subscription_->drain()) out.push_back(Json::parse(text));
    return out;
  }
  static std::size_t count(const std::vector<Json>& messages, const std::string& type) {
    return static_cast<std::size_t>(
        std::count_if(messages.begin(), messages.end(), [&](const Json& m) { return m["type"] == type; }));
  }

 private:
  std::shared_ptr<platform::scene::Subscription> subscription_;
};

// Reads each joint slider's current value from the scene, in slider_handles order.
inline Eigen::VectorXd slider_values(RobotVisualizer& viewer) {
  Eigen::VectorXd q(static_cast<Eigen::Index>(viewer.slider_handles().size()));
  for (std::size_t i = 0; i < viewer.slider_handles().size(); ++i) {
    q[static_cast<Eigen::Index>(i)] = viewer.server().scene().number(viewer.slider_handles()[i]);
  }
  return q;
}

}  // namespace plenix::visualizer::testing_support
