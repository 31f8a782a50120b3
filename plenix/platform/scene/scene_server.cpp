/*
 * Runs an HTTP server in front of a Scene. The constructor sizes the worker pool as worker threads
 * plus event streams, allows one request per connection, caps body size, installs routes and binds
 * a port. It then starts a listener thread and waits until that thread is serving or has ended.
 * Every request first passes a pre-routing check of its Host header and body headers. Each event
 * stream holds its own Subscription, polled with a one-second heartbeat. stop closes every
 * subscription before stopping the server, so streams blocked in pop wake up and end.
 */
#include "plenix/platform/scene/scene_server.hpp"

#include <httplib.h>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "plenix/platform/layout/share_directory.hpp"
#include "plenix/platform/scene/asset_catalog.hpp"
#include "plenix/platform/scene/connection_pool.hpp"
#include "plenix/platform/scene/gzip.hpp"

namespace plenix::platform::scene {

namespace fs = std::filesystem;

namespace {

// How long a stream waits for a message before it writes a ": ping" comment instead; the comment
// keeps the connection alive without giving the page an event.
constexpr auto kHeartbeat = std::chrono::milliseconds(1000);

// Sends a prepared body as it is: a body with a known length is never compressed again by
// the HTTP library.
void send_body(httplib::Response& res, std::shared_ptr<const ServedFile> served, bool gzip) {
  if (gzip) res.set_header("Content-Encoding", "gzip");
  res.set_header("Vary", "Accept-Encoding");
  res.set_header("Cache-Control", "no-cache");
  // The length is fixed here, from the gzip body or the plain body, and the provider below must
  // read from that same body.
  const std::size_t size = gzip ? served->gzip_body->size() : served->body.size();
  const std::string content_type = served->content_type;
  res.set_content_provider(size, content_type,
                           [served = std::move(served), gzip](std::size_t offset, std::size_t length,
                                                              httplib::DataSink& sink) {
                             const std::string& body = gzip ? *served->gzip_body : served->body;
                             return sink.write(body.data() + offset, length);
                           });
}

void send_error(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(message, "text/plain; charset=utf-8");
}

// Why binding host:port fails, in the system's words ("Address already in use"): the
// HTTP library reports only that it failed, so the bind is tried once more here.
std::string bind_failure_reason(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  // getaddrinfo may return several addresses (for example IPv4 and IPv6 for one name); each is
  // tried in turn below.
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int status = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
      status != 0) {
    return ::gai_strerror(status);
  }
  // Stays as this text when every address binds here, because the bind that failed may have failed
  // only inside the library.
  std::string reason = "the address cannot be used";
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) {
      reason = std::generic_category().message(errno);
      continue;
    }
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    const bool bound = ::bind(fd, address->ai_addr, address->ai_addrlen) == 0;
    if (!bound) reason = std::generic_category().message(errno);
    ::close(fd);
    // The first address that cannot be bound gives the reason; later addresses are not tried.
    if (!bound) break;
  }
  ::freeaddrinfo(found);
  return reason;
}

// Lets the HTTP library run each connection on a ConnectionPool sized by the constructor.
class PoolQueue : public httplib::TaskQueue {
 public:
  explicit PoolQueue(std::size_t max_threads) : pool_(max_threads) {}
  void enqueue(std::function<void()> fn) override { pool_.enqueue(std::move(fn)); }
  void shutdown() override { pool_.shutdown(); }

 private:
  ConnectionPool pool_;
};

// Refuses, before any body is read, what the server would otherwise buffer or inflate.
// The connection closes after the answer, so an unread body is never taken for a request.
std::optional<std::pair<int, std::string>> refuse_body(const httplib::Request& req) {
  const std::string encoding = req.get_header_value("Content-Encoding");
  // Any encoding other than identity is refused with 415, so no body is ever inflated.
  if (!encoding.empty() && encoding != "identity") return std::pair(415, "Compressed bodies are not accepted");
  // A chunked body has no length to check in advance, so it is answered 411.
  if (req.has_header("Transfer-Encoding")) return std::pair(411, "A body needs a Content-Length");
  // Requests without a body header, such as plain GETs, pass.
  if (!req.has_header("Content-Length")) return std::nullopt;
  const std::string length = req.get_header_value("Content-Length");
  std::size_t bytes = 0;
  // The whole header must be one decimal number: "12x" fails the end check and gives 400, and a
  // number too big for size_t gives 413 rather than 400.
  const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bytes);
  if (error == std::errc::result_out_of_range) return std::pair(413, "Request body too large");
  if (error != std::errc() || end != length.data() + length.size()) return std::pair(400, "Bad Content-Length");
  if (bytes > kMaxRequestBody) return std::pair(413, "Request body too large");
  return std::nullopt;
}

}  // namespace

fs::path default_asset_dir() {
  try {
    const fs::path share = layout::share_directory();
    // An empty share directory means no assets, and AssetCatalog is then built from an empty path.
    return share.empty() ? fs::path() : share / "web";
  } catch (const layout::UnknownBinaryError&) {
    return {};  // nothing can be found beside an unnamed binary
  }
}

struct SceneServer::Impl {
  explicit Impl(const SceneServerOptions& options)
      : host(options.host), asset_dir(options.asset_dir), catalog(options.asset_dir) {}

  std::string host;
  fs::path asset_dir;
  int port = 0;
  Scene scene;
  AssetCatalog catalog;
  httplib::Server http;
  std::thread listener;
  std::atomic<bool> stopping{false};
  // Set by the listener thread when listen_after_bind returns, so the constructor's wait ends even
  // when the server never reaches its running state.
  std::atomic<bool> listener_done{false};
  // Counts event streams that are open or being opened; serve_events raises it and the stream's
  // release callback lowers it.
  std::atomic<int> open_streams{0};
  int max_streams = 0;

  void routes();
  void send_file(const httplib::Request& req, httplib::Response& res, const std::optional<fs::path>& file) const;
  void bind(const SceneServerOptions& options);
  void serve_events(httplib::Response& res);
  void handle_gui(const httplib::Request& req, httplib::Response& res, bool click);
  bool host_allowed(const httplib::Request& req) const;
};

// On a loopback address only requests that name this server as their host are served,
// so a page of another site cannot reach it through a rebound DNS name.
bool SceneServer::Impl::host_allowed(const httplib::Request& req) const {
  // Any host other than these three loopback names is served without a Host check.
  if (host != "127.0.0.1" && host != "localhost" && host != "::1") return true;
  const std::string given = req.get_header_value("Host");
  const std::string p = ":" + std::to_string(port);
  return given == "127.0.0.1" + p || given == "localhost" + p || given == "[::1]" + p;
}

void SceneServer::Impl::routes() {
  // Runs before any route: a refused host or body is answered here, and the connection then closes
  // because each connection serves one request.
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!host_allowed(req)) {
      send_error(res, 403, "Forbidden host");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (const auto refusal = refuse_body(req)) {
      send_error(res, refusal->first, refusal->second);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
    if (const auto page = catalog.asset("index.html")) {
      send_file(req, res, page);
    } else {
      send_error(res, 404,
                 asset_dir.empty() ? std::string("No page to serve: no page directory was found")
                                   : "No page to serve: no index.html in '" + asset_dir.string() + "'");
    }
  });
  http.Get("/events", [this](const httplib::Request&, httplib::Response& res) { serve_events(res); });
  http.Get("/state", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(to_text(scene.snapshot()), "application/json");
  });
  // At most nine digits keeps the index well inside the range of stoul.
  http.Get(R"(/files/(\d{1,9}))", [this](const httplib::Request& req, httplib::Response& res) {
    send_file(req, res, catalog.file(std::stoul(req.matches[1].str())));
  });
  // At most eighteen digits keeps the id below the largest 64-bit value, so stoull cannot throw
  // for it.
  http.Post(R"(/gui/(\d{1,18})/value)", [this](const httplib::Request& req, httplib::Response& res) {
    handle_gui(req, res, false);
  });
  http.Post(R"(/gui/(\d{1,18})/click)", [this](const httplib::Request& req, httplib::Response& res) {
    handle_gui(req, res, true);
  });
  // Registered last so the earlier, more specific patterns are matched first; any other path is
  // looked up as a page asset.
  http.Get(R"(/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    send_file(req, res, catalog.asset(req.matches[1].str()));
  });
  // Any exception a handler lets through becomes a 500 carrying its message.
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      send_error(res, 500, e.what());
    } catch (...) {
      send_error(res, 500, "Internal error");
    }
  });
}

void SceneServer::Impl::send_file(const httplib::Request& req, httplib::Response& res,
                                  const std::optional<fs::path>& file) const {
  // A missing path and a path the catalog cannot serve both end as 404.
  std::shared_ptr<const ServedFile> served = file ? catalog.served(*file) : nullptr;
  if (!served) {
    send_error(res, 404, "Not found");
    return;
  }
  // The gzip body is sent only when the catalog prepared one and the client's Accept-Encoding
  // accepts gzip.
  const bool gzip = served->gzip_body && accepts_gzip(req.get_header_value("Accept-Encoding"));
  send_body(res, std::move(served), gzip);
}

void SceneServer::Impl::serve_events(httplib::Response& res) {
  // fetch_add returns the count before this stream, so with a limit of 128, a 129th stream sees
  // 128 and is refused; a limit of 0 refuses every stream.
  if (open_streams.fetch_add(1) >= max_streams) {
    open_streams.fetch_sub(1);
    send_error(res, 503, "Too many event streams");
    return;
  }
  std::shared_ptr<Subscription> subscription;
  try {
    subscription = scene.subscribe();
  } catch (...) {
    // Undoes the count before the exception reaches the exception handler, because no release
    // callback will run for this stream.
    open_streams.fetch_sub(1);
    throw;
  }
  // A stream opened while the server is stopping gets a closed subscription, so its provider ends
  // at once instead of waiting on it.
  if (stopping) subscription->close();
  res.set_header("Cache-Control", "no-cache");
  // Asks an intervening proxy not to buffer the stream, so events arrive as they are written.
  res.set_header("X-Accel-Buffering", "no");
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, subscription](std::size_t, httplib::DataSink& sink) {
        std::optional<std::string> message = subscription->pop(kHeartbeat);
        // Returning false ends the stream; a closed subscription still delivers the messages it
        // had queued before it stops.
        if (stopping || (!message && subscription->closed())) return false;
        // A message becomes one server-sent event; a time-out becomes a ": ping" comment line that
        // the page ignores.
        const std::string chunk = message ? "data: " + *message + "\n\n" : std::string(": ping\n\n");
        return sink.write(chunk.data(), chunk.size());
      },
      [this, subscription](bool) {
        // Runs once when the stream ends for any reason, and is the only place the subscription is
        // removed and the count lowered.
        scene.unsubscribe(subscription);
        open_streams.fetch_sub(1);
      });
}

void SceneServer::Impl::handle_gui(const httplib::Request& req, httplib::Response& res, bool click) {
  const WidgetId id = std::stoull(req.matches[1].str());
  // JSON bodies need a CORS preflight, which this server never grants to other sites.
  if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
    send_error(res, 415, "Expected application/json");
    return;
  }
  try {
    if (click) {
      scene.apply_client_click(id);
    } else {
      const Json body = Json::parse(req.body);
      if (!body.is_object() || !body.contains("value")) throw std::invalid_argument("Expected {\"value\": ...}");
      // Origin 0 is used when the body names no client.
      std::uint64_t origin = 0;
      if (const auto client = body.find("client"); client != body.end()) {
        if (!client->is_number_unsigned()) throw std::invalid_argument("\"client\" must be a client id");
        origin = client->get<std::uint64_t>();
      }
      scene.apply_client_value(id, body.at("value"), origin);
    }
    res.set_content("{}", "application/json");
  } catch (const Json::exception& e) {
    send_error(res, 400, e.what());
  } catch (const std::out_of_range& e) {
    send_error(res, 404, e.what());
  } catch (const std::invalid_argument& e) {
    send_error(res, 400, e.what());
  }
}

void SceneServer::Impl::bind(const SceneServerOptions& options) {
  if (options.port && *options.port == 0) {
    // bind_to_any_port returns the chosen port, or a value of 0 or below on failure, which falls
    // through to the error.
    port = http.bind_to_any_port(host);
    if (port > 0) return;
  } else if (options.port) {
    if (http.bind_to_port(host, *options.port)) {
      port = *options.port;
      return;
    }
  } else {
    // With no port given, 8080 to 8099 are tried in turn, and only then any free port.
    for (int candidate = kFirstDefaultPort; candidate <= kLastDefaultPort; ++candidate) {
      if (http.bind_to_port(host, candidate)) {
        port = candidate;
        return;
      }
    }
    port = http.bind_to_any_port(host);
    if (port > 0) return;
  }
  // A fixed port means one that is given and not 0; only then does the message name the number and
  // advise another port.
  const bool fixed_port = options.port && *options.port != 0;
  const std::string wanted = fixed_port ? std::to_string(*options.port) : std::string("any port");
  std::string advice = options.bind_advice;
  if (advice.empty()) advice = fixed_port ? "Choose another port, or 0 for any free port." : "Check the host address.";
  throw std::runtime_error("Could not start the scene server on " + host + ":" + wanted + ": " +
                           bind_failure_reason(host, options.port.value_or(0)) + ". " + advice);
}

SceneServer::SceneServer(SceneServerOptions options) : impl_(std::make_unique<Impl>(options)) {
  // At least four workers whatever is asked; with the defaults, 32 workers plus 128 streams give a
  // pool of 160 threads.
  const int workers = std::max(4, options.worker_threads);
  impl_->max_streams = std::max(0, options.max_event_streams);
  const auto threads = static_cast<std::size_t>(workers + impl_->max_streams);
  // The library calls this factory to create its task queue, so each connection runs on the
  // PoolQueue.
  impl_->http.new_task_queue = [threads] { return new PoolQueue(threads); };
  // One request per connection: a refused body is never read as the next request.
  impl_->http.set_keep_alive_max_count(1);
  // Backs refuse_body's Content-Length check with the library's own limit on what it reads.
  impl_->http.set_payload_max_length(kMaxRequestBody);
  // The library's default adds SO_REUSEPORT, which lets two servers share a port.
  impl_->http.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof(yes));
  });
  impl_->routes();
  // Routes are installed before binding, so no request can arrive while the server has no
  // handlers.
  impl_->bind(options);
  impl_->listener = std::thread([impl = impl_.get()] {
    impl->http.listen_after_bind();
    impl->listener_done = true;
  });
  // A stop before the server runs would be lost, so wait until it does.
  while (!impl_->http.is_running() && !impl_->listener_done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

SceneServer::~SceneServer() { stop(); }

void SceneServer::stop() {
  // exchange lets only the first caller do the shutdown; a second caller, or the destructor after
  // an explicit stop, only waits for the listener.
  if (impl_->stopping.exchange(true)) {
    if (impl_->listener.joinable()) impl_->listener.join();
    return;
  }
  // Closing subscriptions first wakes every stream blocked in pop, so the stream threads can
  // finish while the server stops.
  impl_->scene.close_subscriptions();
  impl_->http.stop();
  if (impl_->listener.joinable()) impl_->listener.join();
}

const std::string& SceneServer::host() const { return impl_->host; }

int SceneServer::port() const { return impl_->port; }

std::string SceneServer::url() const {
  const std::string& h = impl_->host;
  const bool wildcard = h.empty() || h == "0.0.0.0" || h == "::";
  return "http://" + (wildcard ? std::string("localhost") : h) + ":" + std::to_string(impl_->port);
}

Scene& SceneServer::scene() { return impl_->scene; }

const Scene& SceneServer::scene() const { return impl_->scene; }

std::string SceneServer::register_file(const fs::path& file) {
  // The catalog's index goes into the path matched by the /files route.
  return "/files/" + std::to_string(impl_->catalog.register_file(file));
}

}  // namespace plenix::platform::scene
