#include "plenix/platform/scene/scene_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace plenix::platform::scene {
namespace {

namespace fs = std::filesystem;

// Reads a server's event stream on its own thread and hands out parsed events.
class EventStream {
 public:
  explicit EventStream(int port) : client_("127.0.0.1", port) {
    client_.set_read_timeout(30, 0);
    reader_ = std::thread([this] {
      client_.Get("/events", [this](const char* data, std::size_t size) {
        std::lock_guard lock(mutex_);
        buffer_.append(data, size);
        ready_.notify_all();
        return true;
      });
      std::lock_guard lock(mutex_);
      ended_ = true;
      ready_.notify_all();
    });
  }
  ~EventStream() {
    client_.stop();
    reader_.join();
  }

  /// Next "data:" event, skipping heartbeats; empty when the stream ended or nothing came.
  std::optional<Json> next() {
    std::unique_lock lock(mutex_);
    while (true) {
      const auto end = buffer_.find("\n\n");
      if (end != std::string::npos) {
        std::string event = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        if (event.rfind("data: ", 0) == 0) return Json::parse(event.substr(6));
        continue;
      }
      if (ended_) return std::nullopt;
      if (!ready_.wait_for(lock, std::chrono::seconds(10),
                           [this] { return ended_ || buffer_.find("\n\n") != std::string::npos; })) {
        return std::nullopt;
      }
    }
  }

  bool ended() {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, std::chrono::seconds(10), [this] { return ended_; });
    return ended_;
  }

 private:
  httplib::Client client_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::string buffer_;
  bool ended_ = false;
  std::thread reader_;
};

class SceneServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("scene_server_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(root_ / "assets" / "vendor");
    write(root_ / "assets" / "index.html", "<html>page</html>");
    write(root_ / "assets" / "vendor" / "lib.js", "export const x = 1;");
    write(root_ / "secret.txt", "secret");
    write(root_ / "mesh.stl", "solid m\nendsolid m\n");
    server_ = std::make_unique<SceneServer>(SceneServerOptions{.port = 0, .asset_dir = root_ / "assets"});
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }
  void TearDown() override {
    client_.reset();
    server_.reset();
    fs::remove_all(root_);
  }
  static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

  fs::path root_;
  std::unique_ptr<SceneServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(SceneServerTest, ServesOnlyListedAssetsAndRegisteredFiles) {
  EXPECT_GT(server_->port(), 0);
  EXPECT_EQ(server_->url(), "http://127.0.0.1:" + std::to_string(server_->port()));

  auto page = client_->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<html>page</html>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");

  auto script = client_->Get("/vendor/lib.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");

  const std::string url = server_->register_file(root_ / "mesh.stl");
  EXPECT_EQ(url, "/files/0");
  EXPECT_EQ(server_->register_file(root_ / "." / "mesh.stl"), url);
  auto mesh = client_->Get(url.c_str());
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->status, 200);
  EXPECT_EQ(mesh->body, "solid m\nendsolid m\n");

  for (const char* path : {"/../secret.txt", "/vendor/../../secret.txt", "/%2e%2e/secret.txt", "/files/1",
                           "/files/-1", "/vendor", "/nothing.js"}) {
    auto res = client_->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_NE(res->status, 200) << path;
    EXPECT_EQ(res->body.find("secret"), std::string::npos) << path;
  }
}

TEST_F(SceneServerTest, RequestsForOtherHostNamesAreRefused) {
  const std::string port = std::to_string(server_->port());
  for (const std::string& host : {"evil.example:" + port, std::string("127.0.0.1:1"), std::string("evil.example")}) {
    auto res = client_->Get("/state", {{"Host", host}});
    ASSERT_TRUE(res) << host;
    EXPECT_EQ(res->status, 403) << host;
  }
  for (const std::string& host : {"127.0.0.1:" + port, "localhost:" + port}) {
    auto res = client_->Get("/state", {{"Host", host}});
    ASSERT_TRUE(res) << host;
    EXPECT_EQ(res->status, 200) << host;
  }
}

TEST_F(SceneServerTest, EventStreamSendsSnapshotThenChanges) {
  server_->scene().add_grid("/grid", 20.0, 20.0, Eigen::Vector3d(0, 0, -0.6));
  EventStream stream(server_->port());
  auto snapshot = stream.next();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ((*snapshot)["type"], "snapshot");
  EXPECT_EQ((*snapshot)["nodes"][0]["position"][2], -0.6);

  server_->scene().set_dark_mode(false);
  auto theme = stream.next();
  ASSERT_TRUE(theme);
  EXPECT_EQ(*theme, Json({{"type", "theme"}, {"dark", false}}));
}

TEST_F(SceneServerTest, GuiPostsRunCallbacksBeforeAnswering) {
  Scene& scene = server_->scene();
  const WidgetId slider = scene.add_slider(kRootPanel, "j1", -1.0, 1.0, 0.001, 0.0);
  const WidgetId button = scene.add_button(kRootPanel, "Zero Position");
  std::atomic<int> updates = 0;
  std::atomic<std::thread::id> callback_thread;
  scene.on_update(slider, [&] { ++updates; });
  scene.on_click(button, [&] { callback_thread = std::this_thread::get_id(); });

  auto res = client_->Post(("/gui/" + std::to_string(slider) + "/value").c_str(), R"({"value": 0.4, "client": 3})",
                           "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(updates, 1);
  EXPECT_DOUBLE_EQ(scene.number(slider), 0.4);

  res = client_->Post(("/gui/" + std::to_string(button) + "/click").c_str(), "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(callback_thread.load(), std::this_thread::get_id());

  struct Case {
    std::string path;
    std::string body;
    int status;
    std::string type = "application/json";
  };
  const std::string s = std::to_string(slider);
  for (const Case& c : {Case{"/gui/" + s + "/value", "not json", 400}, Case{"/gui/" + s + "/value", "{}", 400},
                        Case{"/gui/" + s + "/value", R"({"value": "x"})", 400},
                        Case{"/gui/" + s + "/value", R"({"value": 0.1})", 415, "text/plain"},
                        Case{"/gui/" + s + "/click", "{}", 400}, Case{"/gui/999/value", R"({"value": 1})", 404}}) {
    auto bad = client_->Post(c.path.c_str(), c.body, c.type.c_str());
    ASSERT_TRUE(bad) << c.path;
    EXPECT_EQ(bad->status, c.status) << c.path << " " << c.body;
  }
  EXPECT_EQ(updates, 1);
}

TEST_F(SceneServerTest, FailingCallbackAnswersWithItsError) {
  const WidgetId button = server_->scene().add_button(kRootPanel, "Boom");
  server_->scene().on_click(button, [] { throw std::runtime_error("callback failed"); });
  auto res = client_->Post(("/gui/" + std::to_string(button) + "/click").c_str(), "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, "callback failed");
}

TEST_F(SceneServerTest, ClosedBrowserStreamsAreDropped) {
  {
    EventStream stream(server_->port());
    ASSERT_TRUE(stream.next());
    EXPECT_EQ(server_->scene().subscription_count(), 1u);
  }
  // The next heartbeat finds the connection gone.
  for (int i = 0; i < 1000 && server_->scene().subscription_count() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(server_->scene().subscription_count(), 0u);
}

TEST_F(SceneServerTest, StopEndsOpenStreams) {
  EventStream first(server_->port());
  EventStream second(server_->port());
  ASSERT_TRUE(first.next());
  ASSERT_TRUE(second.next());
  server_->stop();
  EXPECT_TRUE(first.ended());
  EXPECT_TRUE(second.ended());
  server_->stop();
}

TEST(SceneServer, DefaultPortsAreNeverShared) {
  std::vector<std::unique_ptr<SceneServer>> servers;
  std::set<int> ports;
  for (int i = 0; i < 3; ++i) {
    servers.push_back(std::make_unique<SceneServer>(SceneServerOptions{.asset_dir = {}}));
    ports.insert(servers.back()->port());
  }
  EXPECT_EQ(ports.size(), 3u);
}

TEST(SceneServer, BusyPortIsReported) {
  SceneServer first(SceneServerOptions{.port = 0, .asset_dir = {}});
  try {
    SceneServer second(SceneServerOptions{.port = first.port(), .asset_dir = {}});
    FAIL() << "bound a busy port";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Could not start the scene server on 127.0.0.1:" + std::to_string(first.port()));
  }
}

}  // namespace
}  // namespace plenix::platform::scene
