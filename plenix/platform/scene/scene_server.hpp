#pragma once

// HTTP front of a Scene: serves the page and its assets, a server-sent-events stream
// of scene messages (GET /events: snapshot first, then changes), GUI input (POST
// /gui/{id}/value, POST /gui/{id}/click, run on the server's worker threads) and
// registered files by index (GET /files/{index}). Bodies are limited in size and never
// decompressed; every connection serves one request.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "plenix/platform/scene/scene.hpp"

namespace plenix::platform::scene {

/// Ports tried first, in turn, when no port is given.
inline constexpr int kFirstDefaultPort = 8080;
inline constexpr int kLastDefaultPort = 8099;

/// The page's assets beside the library binary that holds this code (share/plenix/web,
/// installed or in the build tree); empty when not found.
std::filesystem::path default_asset_dir();

struct SceneServerOptions {
  std::string host = "127.0.0.1";
  /// Empty: the first free port of 8080..8099, else any free port; 0: any free port.
  std::optional<int> port{};
  std::filesystem::path asset_dir = default_asset_dir();
  /// Threads for requests other than event streams (each open stream has its own).
  int worker_threads = 32;
  /// Open event streams at most; one more is answered 503.
  int max_event_streams = 128;
  /// What the user can do when no port can be bound, added to the error (empty: the server's
  /// own advice).
  std::string bind_advice{};
};

/// Largest request body accepted (GUI posts are tiny); a larger one is answered 413.
inline constexpr std::size_t kMaxRequestBody = 64 * 1024;

class SceneServer {
 public:
  /// Binds and starts serving; throws std::runtime_error when no port can be bound:
  /// "Could not start the scene server on {host}:{port}: {reason}. {advice}".
  explicit SceneServer(SceneServerOptions options = {});
  ~SceneServer();
  SceneServer(const SceneServer&) = delete;
  SceneServer& operator=(const SceneServer&) = delete;

  const std::string& host() const;
  int port() const;
  /// "http://{host}:{port}", with "localhost" for a wildcard host.
  std::string url() const;

  Scene& scene();
  const Scene& scene() const;

  /// Makes a file available at the returned URL ("/files/{index}").
  std::string register_file(const std::filesystem::path& file);

  /// Closes the event streams and stops serving; waits for the worker threads. Idempotent.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plenix::platform::scene
