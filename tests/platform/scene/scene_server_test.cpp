/*
 * Tests SceneServer end to end over loopback HTTP. It covers asset and registered-file serving and
 * Host-header checks. It covers the /events stream (snapshot first, then changes, drop on
 * disconnect, the stream limit, stop) and GUI POST validation with callbacks run before the reply.
 * It also covers gzip negotiation, bind-failure messages and malformed raw requests. EventStream
 * keeps one streaming GET on a background thread and hands parsed events to the test through a
 * buffer guarded by a mutex and condition variable. raw_status writes bytes straight to a socket
 * to send requests that an HTTP client would not form.
 */
#include "plenix/platform/scene/scene_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "plenix/platform/scene/asset_catalog.hpp"
#include "plenix/platform/scene/scene_robot.hpp"
#include "tests/support/scratch_directory.hpp"

namespace plenix::platform::scene {
namespace {

namespace fs = std::filesystem;

// Reads a server's event stream on its own thread and hands out parsed events.
class EventStream {
 public:
  // The reader thread runs one GET for the stream's whole life. Each chunk is appended under the
  // lock and waiters are woken, and returning true keeps the transfer going. When the GET returns,
  // because the server closed the stream or the client was stopped, ended_ is set.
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
  // stop() must come first: it makes the reader's blocking GET return, and without it join would
  // wait for the server to close the stream.
  ~EventStream() {
    client_.stop();
    reader_.join();
  }

  /// Next "data:" event, skipping heartbeats; empty when the stream ended or nothing came.
  std::optional<Json> next() {
    std::unique_lock lock(mutex_);
    while (true) {
      // Events are separated by a blank line. A partial event stays in the buffer until the rest
      // of it arrives.
      const auto end = buffer_.find("\n\n");
      if (end != std::string::npos) {
        std::string event = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        // Only "data: " events are returned, with the six-character prefix stripped; heartbeats
        // and other lines are dropped and the loop looks for the next event.
        if (event.rfind("data: ", 0) == 0) return Json::parse(event.substr(6));
        continue;
      }
      // ended_ is checked only when no complete event is buffered, so events that arrived before
      // the close are still delivered.
      if (ended_) return std::nullopt;
      // The 10 s limit turns a silent server into a failed assertion instead of a hung test.
      if (!ready_.wait_for(lock, std::chrono::seconds(10),
                           [this] { return ended_ || buffer_.find("\n\n") != std::string::npos; })) {
        return std::nullopt;
      }
    }
  }

  // Waits up to 10 s for the reader to see the stream close, then reports whether it did.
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
  // Declared last so that it is constructed after the client, mutex, condition variable and buffer
  // that its thread uses.
  std::thread reader_;
};

class SceneServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "assets" / "vendor");
    write(root_ / "assets" / "index.html", "<html>page</html>");
    write(root_ / "assets" / "vendor" / "lib.js", "export const x = 1;");
    write(root_ / "secret.txt", "secret");
    write(root_ / "mesh.stl", "solid m\nendsolid m\n");
    // Only "assets" is served, so secret.txt and mesh.stl lie outside the served tree; the mesh
    // can be reached only through register_file.
    server_ = std::make_unique<SceneServer>(SceneServerOptions{.port = 0, .asset_dir = root_ / "assets"});
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }
  void TearDown() override {
    // The client is released before the server it talks to.
    client_.reset();
    server_.reset();
  }
  static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

  const test_support::ScratchDirectory scratch_{"scene_server_test"};
  // Initialized after scratch_ because it is declared after it.
  const fs::path root_ = scratch_.path();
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
  // "/" is answered with index.html from the asset directory.
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");

  auto script = client_->Get("/vendor/lib.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");

  const std::string url = server_->register_file(root_ / "mesh.stl");
  EXPECT_EQ(url, "/files/0");
  // A path spelled differently but naming the same file gets the same URL, so registration does
  // not hand out a second index.
  EXPECT_EQ(server_->register_file(root_ / "." / "mesh.stl"), url);
  auto mesh = client_->Get(url.c_str());
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->status, 200);
  EXPECT_EQ(mesh->body, "solid m\nendsolid m\n");

  // Covers plain and percent-encoded traversal, an unregistered index, a negative index, a
  // directory and a missing file. None of them may succeed or leak the secret file's contents.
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
  // A foreign name, the right address with the wrong port, and a name without a port are all
  // refused; only loopback names with the server's exact port are accepted.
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
  // The grid is added before subscribing, so it must arrive inside the first snapshot rather than
  // as a change.
  server_->scene().add_grid("/grid", 20.0, 20.0, Eigen::Vector3d(0, 0, -0.6));
  EventStream stream(server_->port());
  auto snapshot = stream.next();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ((*snapshot)["type"], "snapshot");
  EXPECT_EQ((*snapshot)["nodes"][0]["position"][2], -0.6);

  // A change made after subscribing arrives as its own event.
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
  // Atomics are used because callbacks may run on a server thread while the test reads them.
  std::atomic<std::thread::id> callback_thread;
  scene.on_update(slider, [&] { ++updates; });
  scene.on_click(button, [&] { callback_thread = std::this_thread::get_id(); });

  auto res = client_->Post(("/gui/" + std::to_string(slider) + "/value").c_str(), R"({"value": 0.4, "client": 3})",
                           "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The callback has already run when the POST returns, so no waiting is needed.
  EXPECT_EQ(updates, 1);
  EXPECT_DOUBLE_EQ(scene.number(slider), 0.4);

  res = client_->Post(("/gui/" + std::to_string(button) + "/click").c_str(), "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Click callbacks run on a server thread, not the test's thread.
  EXPECT_NE(callback_thread.load(), std::this_thread::get_id());

  struct Case {
    std::string path;
    std::string body;
    int status;
    std::string type = "application/json";
  };
  const std::string s = std::to_string(slider);
  // Non-JSON, a missing value and a non-numeric value give 400; a non-JSON content type gives 415.
  // Clicking a slider gives 400, and an unknown widget gives 404.
  for (const Case& c : {Case{"/gui/" + s + "/value", "not json", 400}, Case{"/gui/" + s + "/value", "{}", 400},
                        Case{"/gui/" + s + "/value", R"({"value": "x"})", 400},
                        Case{"/gui/" + s + "/value", R"({"value": 0.1})", 415, "text/plain"},
                        Case{"/gui/" + s + "/click", "{}", 400}, Case{"/gui/999/value", R"({"value": 1})", 404}}) {
    auto bad = client_->Post(c.path.c_str(), c.body, c.type.c_str());
    ASSERT_TRUE(bad) << c.path;
    EXPECT_EQ(bad->status, c.status) << c.path << " " << c.body;
  }
  // None of the rejected posts reached the slider's callback.
  EXPECT_EQ(updates, 1);
}

TEST_F(SceneServerTest, FailingCallbackAnswersWithItsError) {
  const WidgetId button = server_->scene().add_button(kRootPanel, "Boom");
  // The exception's message becomes the body of a 500 response.
  server_->scene().on_click(button, [] { throw std::runtime_error("callback failed"); });
  auto res = client_->Post(("/gui/" + std::to_string(button) + "/click").c_str(), "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, "callback failed");
}

TEST_F(SceneServerTest, ClosedBrowserStreamsAreDropped) {
  {
    // Leaving this scope runs EventStream's destructor, which closes the connection from the
    // client side.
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
  // A second stop on an already stopped server must return without error.
  server_->stop();
}

TEST_F(SceneServerTest, TextIsCompressedOnceAndDecodes) {
  std::string script;
  // 4000 similar lines make a large, highly repetitive script that gzip shrinks well below a
  // quarter of its size.
  for (int i = 0; i < 4000; ++i) script += "export const value" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  write(root_ / "assets" / "vendor" / "big.js", script);
  SceneServer server(SceneServerOptions{.port = 0, .asset_dir = root_ / "assets"});
  httplib::Client client("127.0.0.1", server.port());
  struct Case {
    const char* accept_encoding;
    bool gzip;
  };
  // gzip is chosen when it is listed with a positive weight, or through a wildcard. An explicit
  // gzip;q=0 overrides the wildcard, and identity or an empty header gets the plain body.
  const Case cases[] = {{"gzip, deflate, br", true}, {"br;q=1.0, gzip;q=0.5", true}, {"*", true},
                        {"identity", false},        {"gzip;q=0, *", false},           {"", false}};
  for (const Case& c : cases) {
    // Raw bytes: with gzip they must be the compressed form, and smaller.
    client.set_decompress(false);
    const auto raw = client.Get("/vendor/big.js", {{"Accept-Encoding", c.accept_encoding}});
    ASSERT_TRUE(raw) << c.accept_encoding;
    EXPECT_EQ(raw->status, 200);
    EXPECT_EQ(raw->get_header_value("Content-Encoding"), c.gzip ? "gzip" : "") << c.accept_encoding;
    EXPECT_EQ(raw->body.size() < script.size() / 4, c.gzip) << c.accept_encoding;
    EXPECT_EQ(raw->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    client.set_decompress(true);
    const auto decoded = client.Get("/vendor/big.js", {{"Accept-Encoding", c.accept_encoding}});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->body, script) << c.accept_encoding;
  }
}

TEST_F(SceneServerTest, CatalogPreparesEachFileOnce) {
  AssetCatalog catalog(root_ / "assets");
  const fs::path script = root_ / "assets" / "vendor" / "lib.js";
  // served returns a shared pointer. Getting the same pointer on the second call shows the file
  // was read and prepared only once.
  const auto first = catalog.served(script);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->body, "export const x = 1;");
  EXPECT_EQ(catalog.served(script), first);
  // A failed lookup is not cached and does not count as prepared, so a file created later is read
  // on the next call.
  EXPECT_EQ(catalog.served(root_ / "missing.js"), nullptr);
  EXPECT_EQ(catalog.prepared_count(), 1u);
  // A file that appears later is read then.
  write(root_ / "missing.js", "late");
  ASSERT_NE(catalog.served(root_ / "missing.js"), nullptr);
  EXPECT_EQ(catalog.prepared_count(), 2u);
}

TEST_F(SceneServerTest, MissingPageSaysWhereItWasLookedFor) {
  // A missing asset directory does not stop the server from starting; only page requests fail.
  SceneServer server(SceneServerOptions{.port = 0, .asset_dir = root_ / "nowhere"});
  httplib::Client client("127.0.0.1", server.port());
  const auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 404);
  EXPECT_NE(page->body.find("no index.html in '" + (root_ / "nowhere").string() + "'"), std::string::npos)
      << page->body;
}

TEST(SceneServer, DefaultPortsAreNeverShared) {
  std::vector<std::unique_ptr<SceneServer>> servers;
  std::set<int> ports;
  for (int i = 0; i < 3; ++i) {
    // Options without a port still give each server its own port.
    servers.push_back(std::make_unique<SceneServer>(SceneServerOptions{.asset_dir = {}}));
    ports.insert(servers.back()->port());
  }
  EXPECT_EQ(ports.size(), 3u);
}

TEST(SceneServer, BindFailureGivesTheReasonAndWhatToDo) {
  // first holds a port, so binding the same port again must fail with the OS reason plus advice.
  // The advice is either the default text or the caller's bind_advice.
  SceneServer first(SceneServerOptions{.port = 0, .asset_dir = {}});
  const std::string busy = "127.0.0.1:" + std::to_string(first.port());
  struct Case {
    SceneServerOptions options;
    std::string message;
  };
  const Case cases[] = {
      {{.port = first.port(), .asset_dir = {}},
       "Could not start the scene server on " + busy + ": Address already in use. Choose another port, or 0 for any "
       "free port."},
      {{.port = first.port(), .asset_dir = {}, .bind_advice = "Set SOME_PORT to a free port."},
       "Could not start the scene server on " + busy + ": Address already in use. Set SOME_PORT to a free port."},
      {{.host = "203.0.113.7", .port = 0, .asset_dir = {}},
       "Could not start the scene server on 203.0.113.7:any port: Cannot assign requested address. Check the host "
       "address."},
  };
  for (const Case& c : cases) {
    try {
      SceneServer second(c.options);
      // Reaching this line means the bind unexpectedly succeeded.
      ADD_FAILURE() << "bound: " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Sends `request` as it stands on a fresh connection; the status line of the answer
// (empty when the server answered nothing within 5 s).
std::string raw_status(int port, const std::string& request) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // SO_RCVTIMEO makes recv fail after 5 s of silence, which ends the read loop.
  timeval timeout{5, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string answer;
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(sock, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    ssize_t n = 0;
    // Reading stops at the first CRLF, which ends the status line; the rest of the response is
    // ignored.
    while (answer.find("\r\n") == std::string::npos && (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(sock);
  // Without a CRLF, whatever arrived is returned whole, or an empty string if nothing did.
  return answer.substr(0, answer.find("\r\n"));
}

TEST_F(SceneServerTest, HostileRequestsGetAClearAnswer) {
  const WidgetId slider = server_->scene().add_slider(kRootPanel, "j1", -1.0, 1.0, 0.001, 0.0);
  const std::string value = "/gui/" + std::to_string(slider) + "/value";
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  const auto post = [&](const std::string& body) {
    return "POST " + value + " HTTP/1.1\r\n" + host + json + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  struct Case {
    std::string label;
    std::string request;
    std::string status;
  };
  // A declared 1 GiB body gets 413 without waiting for the bytes, even on a missing route. An
  // encoded body gets 415 and a chunked body without a length gets 411. Client ids must fit an
  // unsigned 64-bit integer: 2^64, −1 and a float are refused, while 2^64 − 1 is accepted.
  const std::vector<Case> cases = {
      {"1 GiB body, only its start sent", "POST " + value + " HTTP/1.1\r\n" + host + json +
                                             "Content-Length: 1073741824\r\n\r\n{\"value\": 0.1, ",
       "HTTP/1.1 413 Payload Too Large"},
      {"1 GiB body to a missing route", "POST /nothing HTTP/1.1\r\n" + host + "Content-Length: 1073741824\r\n\r\nxxxx",
       "HTTP/1.1 413 Payload Too Large"},
      {"gzip body", "POST " + value + " HTTP/1.1\r\n" + host + json +
                        "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd",
       "HTTP/1.1 415 Unsupported Media Type"},
      {"chunked body", "POST " + value + " HTTP/1.1\r\n" + host + json +
                           "Transfer-Encoding: chunked\r\n\r\n4\r\n{}{}\r\n",
       "HTTP/1.1 411 Length Required"},
      {"client id above 64 bits", post(R"({"value": 0.1, "client": 18446744073709551616})"), "HTTP/1.1 400 Bad Request"},
      {"negative client id", post(R"({"value": 0.1, "client": -1})"), "HTTP/1.1 400 Bad Request"},
      {"client id in floating point", post(R"({"value": 0.1, "client": 1e30})"), "HTTP/1.1 400 Bad Request"},
      {"largest client id", post(R"({"value": 0.2, "client": 18446744073709551615})"), "HTTP/1.1 200 OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(raw_status(server_->port(), c.request), c.status);
  }
  // Only the last case was applied, so the slider holds its 0.2 and none of the rejected 0.1
  // values.
  EXPECT_DOUBLE_EQ(server_->scene().number(slider), 0.2);
  // The server still answers normal requests after the hostile ones.
  auto state = client_->Get("/state");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
}

TEST_F(SceneServerTest, StateAnswersWhileAHundredStreamsAreOpen) {
  std::vector<std::unique_ptr<EventStream>> streams;
  for (int i = 0; i < 100; ++i) streams.push_back(std::make_unique<EventStream>(server_->port()));
  for (auto& stream : streams) ASSERT_TRUE(stream->next());
  EXPECT_EQ(server_->scene().subscription_count(), 100u);
  httplib::Client client("127.0.0.1", server_->port());
  // One-second limits: the open streams must not hold up an ordinary request.
  client.set_connection_timeout(1, 0);
  client.set_read_timeout(1, 0);
  auto state = client.Get("/state");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
}

TEST(SceneServer, StreamsBeyondTheLimitAreRefused) {
  // With at most two streams, a third /events request gets 503 while other routes keep working.
  SceneServer server(SceneServerOptions{.port = 0, .asset_dir = {}, .worker_threads = 4, .max_event_streams = 2});
  EventStream first(server.port()), second(server.port());
  ASSERT_TRUE(first.next());
  ASSERT_TRUE(second.next());
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(5, 0);
  auto refused = client.Get("/events");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  auto state = client.Get("/state");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
}

TEST(SceneServer, NamesThatAreNotUtf8AreSentReplaced) {
  SceneServer server(SceneServerOptions{.port = 0, .asset_dir = {}});
  auto model = std::make_shared<UrdfModel>(
      UrdfModel::load(fs::path(PLENIX_SOURCE_DIR) / "tests/fixtures/hostile/latin1_names.urdf", false));
  SceneRobot robot(server, model);
  EventStream stream(server.port());
  const auto snapshot = stream.next();
  ASSERT_TRUE(snapshot);
  httplib::Client client("127.0.0.1", server.port());
  auto state = client.Get("/state");
  ASSERT_TRUE(state);
  ASSERT_EQ(state->status, 200);
  const Json parsed = Json::parse(state->body);
  // The byte that is not valid UTF-8 is replaced by U+FFFD (EF BF BD in UTF-8) rather than sent
  // raw or dropped.
  EXPECT_EQ(parsed["nodes"][0]["links"][0]["name"], "caf\xef\xbf\xbd");
  // The stream snapshot and /state carry identical nodes.
  EXPECT_EQ((*snapshot)["nodes"], parsed["nodes"]);
}

}  // namespace
}  // namespace plenix::platform::scene
