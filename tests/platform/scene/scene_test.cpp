/*
 * Tests a Scene that keeps 3D nodes keyed by path and a tree of GUI widgets, and streams JSON text
 * messages to subscribers. A new subscription first receives a snapshot of the current state, then
 * one message for each later change. Program-side set_value notifies clients without running
 * callbacks, while apply_client_value and apply_client_click check the value's type, clamp it and
 * run the registered callbacks. An undrained subscriber whose queue overflows is closed, and
 * close_subscriptions stops delivery to every subscriber.
 */
#include "plenix/platform/scene/scene.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace plenix::platform::scene {
namespace {

// Parses each drained text message in order so assertions can index JSON fields; drain empties the
// queue, so a later call sees only newer messages.
std::vector<Json> messages(Subscription& s) {
  std::vector<Json> out;
  for (const std::string& text : s.drain()) out.push_back(Json::parse(text));
  return out;
}

TEST(Scene, NewSubscriptionStartsWithSnapshotThenChanges) {
  Scene scene;
  scene.set_dark_mode(false);
  scene.add_grid("/grid", 20.0, 20.0, Eigen::Vector3d(0, 0, -0.05));
  const WidgetId folder = scene.add_folder("Theme");
  scene.add_checkbox(folder, "Dark Theme", false);

  // Everything added before subscribing arrives inside the snapshot rather than as separate
  // messages, which is why exactly two messages are expected.
  auto sub = scene.subscribe();
  scene.add_box("/ground", Eigen::Vector3d(20, 20, 1e-6), Eigen::Vector3d(0, 0, -0.05), {80, 80, 80});

  const auto received = messages(*sub);
  ASSERT_EQ(received.size(), 2u);
  const Json& snapshot = received[0];
  EXPECT_EQ(snapshot["type"], "snapshot");
  EXPECT_EQ(snapshot["dark"], false);
  EXPECT_EQ(snapshot["client_id"], sub->client_id());
  // Only /grid is in the snapshot; the box added after subscribing arrives as its own "node"
  // message.
  ASSERT_EQ(snapshot["nodes"].size(), 1u);
  EXPECT_EQ(snapshot["nodes"][0]["path"], "/grid");
  EXPECT_EQ(snapshot["nodes"][0]["position"], Json::array({0.0, 0.0, -0.05}));
  // The gui list holds the folder and then the checkbox, whose parent is the folder's id.
  ASSERT_EQ(snapshot["gui"].size(), 2u);
  EXPECT_EQ(snapshot["gui"][1]["parent"], folder);
  EXPECT_EQ(snapshot["gui"][1]["value"], false);

  EXPECT_EQ(received[1]["type"], "node");
  EXPECT_EQ(received[1]["node"]["kind"], "box");
  EXPECT_EQ(received[1]["node"]["color"], Json::array({80, 80, 80}));
}

TEST(Scene, AddingAtAnExistingPathReplacesTheNode) {
  Scene scene;
  scene.add_frame("/L_frame", Eigen::Vector4d(1, 0, 0, 0), Eigen::Vector3d(1, 2, 3), 0.1, 0.005);
  scene.add_grid("/grid", 1.0, 1.0, Eigen::Vector3d::Zero());
  scene.add_frame("/L_frame", Eigen::Vector4d(1, 0, 0, 0), Eigen::Vector3d(4, 5, 6), 0.1, 0.005);

  // Re-adding keeps the node's original place, so /L_frame stays before /grid, while its position
  // becomes the new (4, 5, 6).
  EXPECT_EQ(scene.node_paths(), (std::vector<std::string>{"/L_frame", "/grid"}));
  EXPECT_EQ(scene.node("/L_frame")->at("position"), Json::array({4.0, 5.0, 6.0}));

  EXPECT_TRUE(scene.remove_node("/L_frame"));
  // The second remove reports false because the path is already gone.
  EXPECT_FALSE(scene.remove_node("/L_frame"));
  EXPECT_EQ(scene.node_paths(), (std::vector<std::string>{"/grid"}));
  // A path without the leading slash is rejected.
  EXPECT_THROW(scene.add_grid("grid", 1.0, 1.0, Eigen::Vector3d::Zero()), std::invalid_argument);
}

TEST(Scene, LineSegmentsKeepEveryEndPoint) {
  Scene scene;
  std::vector<Segment> segments{{Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 0, 0)},
                                {Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(1, 1, 0)}};
  scene.add_line_segments("/ee_line_L", segments, {0, 0, 255}, 3.0);
  const Json node = *scene.node("/ee_line_L");
  // Each segment becomes its own pair of points, so the shared end point (1, 0, 0) is kept twice
  // rather than merged.
  EXPECT_EQ(node["points"], Json::parse("[[[0,0,0],[1,0,0]],[[1,0,0],[1,1,0]]]"));
  EXPECT_EQ(node["line_width"], 3.0);
}

TEST(Scene, ProgramSetValueNotifiesClientsWithoutCallbacks) {
  Scene scene;
  const WidgetId slider = scene.add_slider(kRootPanel, "j1", -1.0, 1.0, 0.001, 0.0);
  int calls = 0;
  scene.on_update(slider, [&] { ++calls; });
  auto sub = scene.subscribe();
  // Discards the snapshot so that only the change made by set_value is counted.
  sub->drain();

  scene.set_value(slider, 0.5);
  // The on_update callback runs only for client changes; a program-side set_value skips it.
  EXPECT_EQ(calls, 0);
  EXPECT_DOUBLE_EQ(scene.number(slider), 0.5);
  const auto received = messages(*sub);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], Json({{"type", "gui_value"}, {"id", slider}, {"value", 0.5}}));
}

TEST(Scene, ClientValuesAreCheckedClampedAndRunCallbacks) {
  Scene scene;
  const WidgetId slider = scene.add_slider(kRootPanel, "j1", -1.0, 1.0, 0.001, 0.0);
  const WidgetId box = scene.add_checkbox(kRootPanel, "Dark Theme", true);
  const WidgetId text = scene.add_text(kRootPanel, "Steps", "11");
  const WidgetId button = scene.add_button(kRootPanel, "Reset");
  std::vector<double> seen;
  scene.on_update(slider, [&] { seen.push_back(scene.number(slider)); });
  int clicks = 0;
  scene.on_click(button, [&] { ++clicks; });

  // 5.0 lies above the slider's maximum of 1.0 and is clamped to 1.0 before the callback reads it,
  // so seen starts with 1.0.
  scene.apply_client_value(slider, 5.0, 7);
  scene.apply_client_value(slider, -0.25);
  EXPECT_EQ(seen, (std::vector<double>{1.0, -0.25}));
  scene.apply_client_value(box, false);
  EXPECT_FALSE(scene.checked(box));
  scene.apply_client_click(button);
  EXPECT_EQ(clicks, 1);

  struct Bad {
    WidgetId id;
    Json value;
  };
  // Each value mismatches its widget: a string or null for a slider, a number for a checkbox, and
  // any value for a button. The text widget also rejects "12".
  for (const Bad& bad : {Bad{slider, "x"}, Bad{slider, Json()}, Bad{box, 1}, Bad{text, "12"}, Bad{button, 1}}) {
    EXPECT_THROW(scene.apply_client_value(bad.id, bad.value), std::invalid_argument) << bad.value;
  }
  EXPECT_THROW(scene.apply_client_click(slider), std::invalid_argument);
  // An unknown widget id throws out_of_range, not invalid_argument.
  EXPECT_THROW(scene.apply_client_value(999, 1.0), std::out_of_range);
  // Rejected values leave the state unchanged: the slider keeps -0.25 and the text keeps "11".
  EXPECT_DOUBLE_EQ(scene.number(slider), -0.25);
  EXPECT_EQ(scene.value(text), "11");
}

TEST(Scene, CallbacksMayCallBackIntoTheScene) {
  Scene scene;
  const WidgetId button = scene.add_button(kRootPanel, "Zero Position");
  const WidgetId slider = scene.add_slider(kRootPanel, "j1", -1.0, 1.0, 0.001, 0.3);
  // The click callback changes the scene again while it is being handled; both changes must be
  // visible afterwards.
  scene.on_click(button, [&] {
    scene.set_value(slider, 0.0);
    scene.add_grid("/grid", 1.0, 1.0, Eigen::Vector3d::Zero());
  });
  scene.apply_client_click(button);
  EXPECT_DOUBLE_EQ(scene.number(slider), 0.0);
  EXPECT_TRUE(scene.node("/grid").has_value());
}

TEST(Scene, RemovingAFolderRemovesEverythingInside) {
  Scene scene;
  const WidgetId keep = scene.add_folder("Joint Control", false);
  const WidgetId plan = scene.add_folder("Motion Plan", true);
  // std::nullopt leaves the expanded flag unset. inner is nested inside plan, so removing plan
  // must remove it too.
  const WidgetId inner = scene.add_folder("Inner", std::nullopt, plan);
  scene.add_button(plan, "Play/Pause");
  scene.add_text(inner, "Steps", "3");
  scene.add_slider(keep, "j1", 0, 1, 0.1, 0);

  // Removes plan, its button, the inner folder and that folder's text; only keep and its slider
  // remain, in insertion order.
  scene.remove_widget(plan);
  const auto left = scene.widgets();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0]["label"], "Joint Control");
  EXPECT_EQ(left[0]["expanded"], false);
  EXPECT_EQ(left[1]["label"], "j1");
  EXPECT_FALSE(scene.widget(inner).has_value());
  // The removed folder's id can no longer be used as a parent.
  EXPECT_THROW(scene.add_button(plan, "late"), std::invalid_argument);
  // Folders carry no "value" field.
  EXPECT_FALSE(scene.widgets()[0].contains("value"));
}

TEST(Scene, ClientsThatFallTooFarBehindAreDropped) {
  Scene scene;
  auto slow = scene.subscribe();
  // slow is never drained, so its snapshot plus these kMaxQueued messages overflow its queue and
  // the subscription is closed.
  for (std::size_t i = 0; i < Subscription::kMaxQueued; ++i) scene.set_dark_mode(i % 2 == 0);
  EXPECT_TRUE(slow->closed());
  // A dropped subscription also discards what it had queued, so pop returns nothing even without
  // waiting.
  EXPECT_FALSE(slow->pop(std::chrono::milliseconds(0)).has_value());
  // A new subscriber is unaffected by the dropped one and still begins with a snapshot.
  auto fresh = scene.subscribe();
  EXPECT_EQ(Json::parse(*fresh->pop(std::chrono::milliseconds(0)))["type"], "snapshot");
}

TEST(Scene, ClosedSubscriptionsReceiveNothing) {
  Scene scene;
  auto sub = scene.subscribe();
  scene.close_subscriptions();
  // Clears anything queued before the close, so the checks below see only what came after it.
  sub->drain();
  // This change comes after the close, so nothing new may be delivered.
  scene.add_grid("/grid", 1.0, 1.0, Eigen::Vector3d::Zero());
  EXPECT_TRUE(sub->closed());
  EXPECT_TRUE(sub->drain().empty());
  EXPECT_FALSE(sub->pop(std::chrono::milliseconds(0)).has_value());
}

}  // namespace
}  // namespace plenix::platform::scene
