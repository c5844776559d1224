#include "arena/live/live_http.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <httplib.h>
#include <sys/socket.h>

#include "arena/viewer/viewer.h"
#include "arena/viewer/viewer_page.h"

namespace arena {
namespace {

// A spectator that hung up is only found out by writing to it: when the game tells nothing
// for this long (it waits for players, say), a comment goes out instead. The view's closing
// wakes every stream at once; nothing else needs a stream to look before then.
constexpr std::chrono::seconds kHeartbeat{1};

// Set while a connection is served on the accepting thread because every thread and
// waiting place is taken: it is answered "503" without being routed.
thread_local bool overflowing = false;

// Threads made as they are needed, up to a bound; a bounded number of connections wait
// for one. Beyond that, a connection is served at once on the accepting thread with a
// refusal, so that no queue grows with the number of clients.
class BoundedPool : public httplib::TaskQueue {
 public:
  BoundedPool(std::size_t threads, std::size_t waiting) : maxThreads_(threads), maxWaiting_(waiting) {}
  ~BoundedPool() override { shutdown(); }

  void enqueue(std::function<void()> job) override {
    {
      std::unique_lock lock(mutex_);
      const bool threadFree = idle_ > jobs_.size() || threads_.size() < maxThreads_;
      if (threadFree || jobs_.size() < maxWaiting_) {
        jobs_.push_back(std::move(job));
        if (idle_ < jobs_.size() && threads_.size() < maxThreads_) threads_.emplace_back([this] { work(); });
        lock.unlock();
        ready_.notify_one();
        return;
      }
    }
    overflowing = true;
    job();
    overflowing = false;
  }

  void shutdown() override {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  const std::size_t maxThreads_, maxWaiting_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

class LiveHttp::Server : public httplib::Server {};

std::string LiveHttp::livePage() {
  std::string page = kViewerPage;
  const std::string palette = "/*PALETTE*/";
  if (const std::size_t at = page.find(palette); at != std::string::npos) {
    page.replace(at, palette.size(), nlohmann::json(kPalette).dump());
  }
  const std::string marker = "/*REPLAY*/";
  page.replace(page.find(marker), marker.size(), "null");
  return page;
}

LiveHttp::LiveHttp(LiveFeed& feed, LiveHttpOptions options) : feed_(feed), server_(std::make_unique<Server>()) {
  Server& http = *server_;
  const std::size_t threads = LiveLimits{}.maxSpectators + options.spareThreads;
  http.new_task_queue = [threads, waiting = options.waitingConnections] { return new BoundedPool(threads, waiting); };
  http.set_keep_alive_max_count(20);
  http.set_keep_alive_timeout(2);
  http.set_read_timeout(5);
  http.set_write_timeout(options.writeTimeoutSeconds);
  http.set_payload_max_length(1024);  // requests carry no bodies
  // The library would also share the port with any other program that asks (SO_REUSEPORT):
  // a second arena on the same port must be told it is taken instead.
  http.set_socket_options([](int sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});

  http.set_pre_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (!overflowing) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 503;
    res.set_content("the live view is busy: try again in a moment\n", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // The library's own refusals (404 for any other path, 414 for a request too long, ...)
    // say what is served; refusals of ours have their own words.
    if (!res.body.empty()) return;
    res.set_content(std::to_string(res.status) + ": the arena serves only / and /live\n", "text/plain; charset=utf-8");
  });

  const std::string page = livePage();
  http.Get("/", [page](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html; charset=utf-8");
  });
  // Browsers ask for it unbidden; there is none.
  http.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  http.Get("/live", [this](const httplib::Request&, httplib::Response& res) {
    std::shared_ptr<LiveFeed::Spectator> spectator = feed_.join();
    if (!spectator) {
      res.status = 503;
      res.set_content("too many spectators: try again later\n", "text/plain; charset=utf-8");
      return;
    }
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [spectator](std::size_t, httplib::DataSink& sink) {
          LiveMessage message;
          switch (spectator->next(kHeartbeat, message)) {
            case LiveFeed::Spectator::Got::Message:
              return sink.write(message->data(), message->size());
            case LiveFeed::Spectator::Got::Nothing: {
              static constexpr char kComment[] = ": still here\n\n";
              return sink.write(kComment, sizeof kComment - 1);
            }
            case LiveFeed::Spectator::Got::End: break;
          }
          sink.done();
          return true;
        },
        [this, spectator](bool) { feed_.leave(spectator); });
  });

  const int port = options.port == 0 ? http.bind_to_any_port(options.bindAddress)
                                     : (http.bind_to_port(options.bindAddress, options.port) ? options.port : -1);
  if (port <= 0) {
    throw std::runtime_error("cannot serve the live view on " + options.bindAddress + ":" +
                             std::to_string(options.port) + " (is the port taken?)");
  }
  port_ = static_cast<std::uint16_t>(port);
  thread_ = std::thread([this, &http] {
    http.listen_after_bind();
    listenEnded_ = true;
  });
}

LiveHttp::~LiveHttp() { stop(); }

void LiveHttp::stop() {
  if (!thread_.joinable()) return;
  feed_.close();
  // The library stops only a listening loop that has begun: one stopped before its thread
  // got there would wait for a connection for ever. A moment at most, once.
  while (!server_->is_running() && !listenEnded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
  thread_.join();
}

}  // namespace arena
