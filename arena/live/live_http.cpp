#include "arena/live/live_http.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>

#include "arena/viewer/viewer.h"

namespace arena {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;  // NOLINT(readability-identifier-naming): asio's own name
using Clock = std::chrono::steady_clock;
using boost::system::error_code;
using namespace std::chrono_literals;

// What a request may be, and how long it may take. The page and the stream are asked for
// with a request line and a dozen headers, well under 2 KiB even with a browser's cookies.

// The request line and the header lines together, in bytes (what common servers allow for a
// single line). Nothing of a request is kept but its method, its route and a few flags, so a
// request costs this much memory at most, however its bytes are laid out.
constexpr std::size_t kHeaderBytes = std::size_t{8} * 1024;
// Header lines in a request: a browser sends about fifteen.
constexpr std::size_t kHeaderFields = 64;
// From the moment a request is waited for (the connection's accept, or the end of the reply
// before it), it must be in whole within this: one that drips byte after byte is cut off
// then, however steadily it drips. It is also how long a connection may idle between requests.
constexpr auto kRequestTime = 5s;
// Requests answered on one connection; a browser needs three (the page, the icon, the stream).
constexpr int kRequestsPerConnection = 100;
// Once the last reply is out, what the client still sends is read and dropped for at most
// this long before the connection is closed: closing with bytes unread would reset the
// connection and could lose the reply on its way.
constexpr auto kLingerTime = 2s;
// ... and for this many bytes at most: a client that goes on sending after it was refused
// is cut off, not read for the whole of that time.
constexpr std::size_t kLingerBytes = std::size_t{64} * 1024;
// Bytes read from a connection at a time.
constexpr std::size_t kReadChunk = 4096;
// An accept that fails for want of descriptors or memory is tried again after this rather
// than at once for ever; the connections wait in the listening backlog meanwhile.
constexpr auto kAcceptPause = 100ms;
// When the game tells nothing for this long (it waits for players, say), a comment goes out
// on each stream: a spectator that vanished without a word is found out by that write.
constexpr auto kHeartbeat = 1s;
// A page made elsewhere in the program (the league's) must be made within this, or the visitor is
// told the view is busy (its making goes on, and what it makes is dropped).
constexpr auto kPageTime = 10s;
// Pages asked for beyond those being made wait their turn, this many at most: beyond, a
// request is told the view is busy at once rather than wait behind a queue of any length.
constexpr std::size_t kPagesWaiting = 32;
// When the view stops, the streams are given this long to send what the feed still holds.
constexpr auto kStopGrace = 2s;
// The kernel's buffer for one stream (Linux doubles it for its own bookkeeping). Left to
// itself it grows to 4 MiB, hundreds of frames: a spectator that stopped reading would pin
// that much memory each and would be found out only once the game had made them all, and a
// slow one would be fed seconds-old frames from it before its queue told it to skip ahead.
constexpr int kStreamSendBuffer = 256 * 1024;

constexpr std::string_view kTextType = "text/plain; charset=utf-8";
constexpr std::string_view kEveryReply = "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
constexpr std::string_view kRetrySoon = "Retry-After: 1\r\n";
constexpr std::string_view kBusyWords = "the live view is busy: try again in a moment\n";

std::string refusalWords(http::status status) {
  return std::to_string(static_cast<unsigned>(status)) + ": the arena serves only / and /live\n";
}

// The head of every reply: its status line and headers, `extra` among them.
std::string replyHead(http::status status, std::string_view type, std::size_t bodyBytes, bool keepAlive,
                      std::string_view extra) {
  std::string head = "HTTP/1.1 " + std::to_string(static_cast<unsigned>(status)) + " ";
  head += http::obsolete_reason(status);
  head += "\r\n";
  if (status != http::status::no_content) {
    head += "Content-Type: ";
    head += type;
    head += "\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n";
  }
  head += kEveryReply;
  head += extra;
  if (!keepAlive) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

// A short reply whole, for a connection that is not kept.
std::string wholeReply(http::status status, std::string_view body, std::string_view extra = {}) {
  return replyHead(status, kTextType, body.size(), false, extra) + std::string(body);
}

// The replies said at once, without waiting for the socket: to a newcomer there is no room
// for, and to one whose request or page took too long.
const std::string& busyReply() {
  static const std::string reply = wholeReply(http::status::service_unavailable, kBusyWords, kRetrySoon);
  return reply;
}
const std::string& tooSlowReply() {
  static const std::string reply = wholeReply(http::status::request_timeout, "408: the request took too long\n");
  return reply;
}

// A handler of the view's whose failure is said, not let out of the loop that runs it: that
// loop may be the game server's too, and nothing of one connection is worth the game, nor
// the view (it is said and serving goes on).
template <typename Handler>
auto guarded(Handler handler) {
  return [handler = std::move(handler)](auto&&... args) mutable {
    try {
      handler(std::forward<decltype(args)>(args)...);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "arena: the live view: %s\n", error.what());
    }
  };
}

// A reply said at once to a connection that is not kept, as far as the socket takes it
// without waiting; then the connection is closed. What the client sent already is read
// first, so that closing does not reset the connection under the reply.
void sayAndClose(tcp::socket& socket, std::string_view reply, bool readFirst) {
  error_code ec;
  socket.non_blocking(true, ec);
  if (readFirst) {
    std::array<char, 2048> sink;
    for (int i = 0; i < 4 && !ec; ++i) socket.read_some(net::buffer(sink), ec);
    ec = {};
  }
  socket.write_some(net::buffer(reply.data(), reply.size()), ec);
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

// Connections are counted by the address they come from; an IPv6 host has a /64 of them.
std::string addressKey(const net::ip::address& address) {
  if (address.is_v6()) {
    const net::ip::address_v6 v6 = address.to_v6();
    if (!v6.is_v4_mapped()) {
      const auto bytes = v6.to_bytes();
      return std::string(bytes.begin(), bytes.begin() + 8);
    }
    return addressKey(net::ip::make_address_v4(net::ip::v4_mapped, v6));
  }
  const auto bytes = address.to_v4().to_bytes();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// The serving side's classes, in a namespace of their own: LiveHttp's server is one of them,
// and a class that is part of LiveHttp may not be made of types of an unnamed namespace.
namespace live_serving {

enum class Route { Other, Page, Icon, Stream };

// A request's head as it is parsed: what it asks for and whether it carries a body, nothing
// more; its header lines are counted and dropped.
class RequestHead : public http::basic_parser<true> {
 public:
  RequestHead() {
    header_limit(static_cast<std::uint32_t>(kHeaderBytes));
    body_limit(0);  // a request that says it has a body is refused before it is read
  }
  http::verb method() const { return method_; }
  Route route() const { return route_; }
  const std::string& path() const { return path_; }
  int version() const { return version_; }
  bool hasRequestLine() const { return requestLine_; }

 private:
  void on_request_impl(http::verb verb, beast::string_view, beast::string_view target, int httpVersion,
                       error_code&) override {
    method_ = verb;
    version_ = httpVersion;
    requestLine_ = true;
    // The path alone is looked at, exactly as written: "/live/../x" is not "/live".
    const beast::string_view path = target.substr(0, target.find('?'));
    path_.assign(path.data(), path.size());  // within the header's limit
    route_ = path == "/"              ? Route::Page
             : path == "/live"        ? Route::Stream
             : path == "/favicon.ico" ? Route::Icon
                                      : Route::Other;
  }
  void on_response_impl(int, beast::string_view, int, error_code&) override {}
  void on_field_impl(http::field, beast::string_view, beast::string_view, error_code& ec) override {
    if (++fields_ > kHeaderFields) ec = http::error::header_limit;
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(beast::string_view body, error_code&) override { return body.size(); }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, error_code&) override { return body.size(); }
  void on_finish_impl(error_code&) override {}

  http::verb method_ = http::verb::unknown;
  Route route_ = Route::Other;
  std::string path_;
  int version_ = 11;
  bool requestLine_ = false;
  std::size_t fields_ = 0;
};

class Connection;

// How the feed tells a stream's connection that it has something to send: from the feed's
// thread, a handler posted to the serving thread, one at a time (what comes while one is on
// its way is taken by it), and none once the connection is closed. A stream sleeps until then.
class Doorbell : public std::enable_shared_from_this<Doorbell> {
 public:
  Doorbell(net::io_context& io, std::weak_ptr<Connection> connection) : io_(io), connection_(std::move(connection)) {}
  /// From any thread.
  void ring();
  /// On the serving thread, as the connection closes: no ring reaches it after this.
  void disconnect() {
    const std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  void answer();

  net::io_context& io_;
  const std::weak_ptr<Connection> connection_;  ///< touched on the serving thread only
  std::mutex mutex_;
  bool open_ = true, rung_ = false;
};

// The listener and every connection, on one thread: which connections are kept, which may
// make room for a newcomer, and the streams that follow the feed.
class Hub {
 public:
  Hub(net::io_context& io, FeedSource feeds, const LiveHttpOptions& options);
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;
  std::uint16_t port() const { return port_; }
  /// From any thread: stops taking connections and ends the rest (the feed is closed first).
  void stop() {
    net::post(io_, guarded([this] { shutdown(); }));
  }
  /// The same, on the serving thread.
  void shutdown();

 private:
  friend class Connection;
  /// Makes the page of `path` on a page thread, then hands it to `connection` on the serving
  /// thread; false when too many wait already.
  bool makePage(std::shared_ptr<Connection> connection, std::string path);
  void accept();
  void admit(tcp::socket socket);
  void sweep();
  // What connections tell of themselves.
  void waiting(Connection& connection, bool first);
  void working(Connection& connection);
  void streaming(Connection& connection);
  void forget(Connection& connection);
  void uncount(Connection& connection);
  // Of the connections from `address` waiting for a request, the one that has waited longest.
  Connection* longestWaitingFrom(const std::string& address) const;

  const FeedSource feeds_;
  const std::string page_, noGameWhy_;
  const PageSource pages_;
  const std::size_t pageThreads_;
  std::size_t pagesAsked_ = 0;  ///< being made or waiting to be, as the serving thread counts them
  const std::chrono::seconds writeTimeout_;
  const std::size_t maxConnections_, perAddress_;
  std::uint16_t port_ = 0;
  bool stopping_ = false;
  std::list<Connection*> every_;
  std::list<Connection*> waiting_;  ///< waiting for a request or lingering: the longest-waiting first
  std::list<Connection*> streams_;
  std::unordered_map<std::string, std::size_t> fromAddress_;
  // Last, so that they go first (the io_context itself outlives the hub).
  net::io_context& io_;
  tcp::acceptor acceptor_{io_};
  net::steady_timer acceptPause_{io_}, stopTimer_{io_};
  // And first of all the page threads, which hand what they make to the serving thread.
  std::optional<net::thread_pool> pagers_;
};

// One connection: its requests one after another, each answered in full before the next is
// read, or the stream it asked for. A watchdog timer holds the deadline of whatever it is
// doing; nothing it does waits without one, but a stream waiting for the feed.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Hub& hub, tcp::socket socket, std::string from)
      : address(std::move(from)),
        hub_(hub),
        socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        heartbeat_(socket_.get_executor()) {}
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void start() {
    arm(Clock::time_point::max());
    awaitRequest();
  }

  /// Makes room for a newcomer: said "busy" if a request was on its way, else just closed.
  void evict() {
    if (phase_ == Phase::Request && received() > 0) sayAndClose(socket_, busyReply(), false);
    close();
  }

  bool isStream() const { return phase_ == Phase::Stream; }

  /// A stream takes the feed's next message, if it is not still writing the last one: when
  /// the feed rings, when a write is done, and when the heartbeat is due.
  void pump() {
    if (phase_ != Phase::Stream || writing_ || ending_) return;
    LiveMessage message;
    switch (spectator_->next(std::chrono::milliseconds(0), message)) {
      case LiveFeed::Spectator::Got::Message:
        sendChunk(std::move(message));
        return;
      case LiveFeed::Spectator::Got::Nothing:
        if (Clock::now() - lastWrite_ >= kHeartbeat) return sendChunk(heartbeat());
        awaitHeartbeat();
        return;
      case LiveFeed::Spectator::Got::End:
        ending_ = true;
        if (chunked_) {
          send("0\r\n\r\n", {}, {}, Then::Linger);
        } else {
          linger();
        }
        return;
    }
  }

  void close() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    error_code ec;
    socket_.close(ec);
    timer_.cancel();
    heartbeat_.cancel();
    if (doorbell_) doorbell_->disconnect();
    if (spectator_) {
      feed_->leave(spectator_);
      spectator_.reset();
      feed_.reset();
    }
    hub_.forget(*this);
  }

  // The hub's bookkeeping.
  const std::string address;
  std::list<Connection*>::iterator inEvery, inWaiting, inStreams;
  bool isWaiting = false, inStreamList = false, countedByAddress = true;

 private:
  enum class Phase { Request, Page, Reply, Stream, Linger, Closed };
  enum class Then { NextRequest, Linger, Pump };
  using Pieces = std::array<net::const_buffer, 3>;

  static const LiveMessage& heartbeat() {
    static const LiveMessage comment = std::make_shared<const std::string>(": still here\n\n");
    return comment;
  }

  std::size_t received() const { return headerBytes_ + buffer_.size(); }

  // The watchdog: one timer per connection, moved only when the deadline comes sooner.
  void setDeadline(Clock::time_point at) {
    deadline_ = at;
    if (at < armedAt_) arm(at);
  }
  void arm(Clock::time_point at) {
    armedAt_ = at;
    timer_.expires_at(at);  // a wait already set is cancelled, and its handler does nothing
    timer_.async_wait(guarded([self = shared_from_this()](error_code ec) {
      if (ec || self->phase_ == Phase::Closed) return;
      if (Clock::now() < self->deadline_) return self->arm(self->deadline_);
      // Too slow: a request not in yet is told so if any of it came, one whose page is not
      // made yet that the view is busy; anything else is dropped.
      if (self->phase_ == Phase::Request && self->received() > 0) sayAndClose(self->socket_, tooSlowReply(), false);
      if (self->phase_ == Phase::Page) sayAndClose(self->socket_, busyReply(), false);
      self->close();
    }));
  }

  void awaitRequest() {
    phase_ = Phase::Request;
    head_.emplace();
    headerBytes_ = 0;
    setDeadline(Clock::now() + kRequestTime);
    hub_.waiting(*this, false);
    parse();  // what a client sent ahead of its reply is the next request's beginning
  }

  void parse() {
    for (;;) {
      error_code ec = http::error::need_more;
      std::size_t used = 0;
      if (buffer_.size() > 0) {
        used = head_->put(buffer_.data(), ec);
        buffer_.consume(used);
        headerBytes_ += used;
      }
      if (!ec && head_->is_header_done()) return answer();
      if (ec && ec != http::error::need_more) return refuse(ec);
      if (ec || used == 0) break;
    }
    if (received() >= kHeaderBytes) return refuse(http::error::header_limit);
    const std::size_t room = std::min(kReadChunk, buffer_.max_size() - buffer_.size());
    socket_.async_read_some(buffer_.prepare(room), guarded([self = shared_from_this()](error_code ec, std::size_t n) {
                              if (self->phase_ == Phase::Closed) return;
                              if (ec) return self->close();  // hung up before the request was whole
                              self->buffer_.commit(n);
                              self->parse();
                            }));
  }

  void refuse(error_code ec) {
    hub_.working(*this);
    http::status status = http::status::bad_request;
    if (ec == http::error::header_limit) {
      status = head_->hasRequestLine() ? http::status::request_header_fields_too_large : http::status::uri_too_long;
    } else if (ec == http::error::body_limit) {
      status = http::status::payload_too_large;
    }
    reply(status, kTextType, refusalWords(status), false, false);
  }

  void answer() {
    hub_.working(*this);
    ++requests_;
    const RequestHead& head = *head_;
    if (head.chunked())
      return reply(http::status::payload_too_large, kTextType, refusalWords(http::status::payload_too_large), false,
                   false);
    const bool get = head.method() == http::verb::get, onlyHead = head.method() == http::verb::head;
    keepAlive_ = head.keep_alive() && head.version() >= 11 && requests_ < kRequestsPerConnection && !hub_.stopping_;
    onlyHead_ = onlyHead;
    if (!get && !onlyHead) {
      return reply(http::status::method_not_allowed, kTextType, refusalWords(http::status::method_not_allowed),
                   keepAlive_, false, "Allow: GET, HEAD\r\n");
    }
    if (hub_.pages_ && head.route() != Route::Stream) {
      if (!hub_.makePage(shared_from_this(), head.path())) {
        return reply(http::status::service_unavailable, kTextType, kBusyWords, false, false, kRetrySoon);
      }
      phase_ = Phase::Page;
      setDeadline(Clock::now() + kPageTime);
      return;
    }
    route();
  }

 public:
  /// The page made for the request (nothing: the view's own), or what its making threw.
  void paged(std::optional<ServedPage> page, const std::optional<std::string>& failure) {
    if (phase_ != Phase::Page) return;  // closed meanwhile
    phase_ = Phase::Request;
    if (failure) {
      return reply(http::status::internal_server_error, kTextType, "the page cannot be made: " + *failure + "\n",
                   keepAlive_, onlyHead_);
    }
    if (!page) return route();
    const http::status status = page->status == 404 ? http::status::not_found : http::status::ok;
    reply(status, page->type, page->body, keepAlive_, onlyHead_);
  }

 private:
  // The view's own answer to the request.
  void route() {
    const RequestHead& head = *head_;
    const bool keepAlive = keepAlive_, onlyHead = onlyHead_;
    switch (head.route()) {
      case Route::Page:
        return reply(http::status::ok, "text/html; charset=utf-8", hub_.page_, keepAlive, onlyHead);
      case Route::Icon:  // browsers ask for it unbidden; there is none
        return reply(http::status::no_content, {}, {}, keepAlive, onlyHead);
      case Route::Stream:
        return onlyHead ? send(streamHead(head.version() >= 11), {}, {}, Then::Linger) : startStream();
      case Route::Other:
        break;
    }
    reply(http::status::not_found, kTextType, refusalWords(http::status::not_found), keepAlive, onlyHead);
  }

  void reply(http::status status, std::string_view type, std::string_view body, bool keepAlive, bool onlyHead,
             std::string_view extra = {}) {
    // The words live as long as the reply is written; the page lives as long as the hub.
    if (body.data() != hub_.page_.data()) {
      words_ = body;
      body = words_;
    }
    out_ = replyHead(status, type, body.size(), keepAlive, extra);
    send(out_, onlyHead ? std::string_view() : body, {}, keepAlive ? Then::NextRequest : Then::Linger);
  }

  std::string_view streamHead(bool chunked) {
    out_ = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
    out_ += kEveryReply;
    out_ += "X-Accel-Buffering: no\r\n";
    if (chunked) out_ += "Transfer-Encoding: chunked\r\n";
    out_ += "Connection: close\r\n\r\n";
    return out_;
  }

  void startStream() {
    feed_ = hub_.feeds_();
    if (feed_) {
      doorbell_ = std::make_shared<Doorbell>(hub_.io_, weak_from_this());
      spectator_ = feed_->join([bell = doorbell_] { bell->ring(); });
    }
    if (!spectator_) {
      // A full view and a closing one both turn a spectator away; only one is worth a retry.
      const bool noGame = !feed_ || feed_->closed();
      feed_.reset();
      doorbell_.reset();
      return reply(http::status::service_unavailable, kTextType,
                   noGame ? hub_.noGameWhy_ : std::string("too many spectators: try again later\n"), false, false);
    }
    phase_ = Phase::Stream;
    chunked_ = head_->version() >= 11;
    error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);  // each message goes out in one write, at once
    socket_.set_option(net::socket_base::send_buffer_size(kStreamSendBuffer), ec);
    hub_.streaming(*this);
    discard();  // a spectator that hangs up is found out at once
    send(streamHead(chunked_), {}, {}, Then::Pump);
  }

  void sendChunk(LiveMessage message) {
    message_ = std::move(message);
    if (!chunked_) return send(*message_, {}, {}, Then::Pump);
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), message_->size(), 16).ptr;
    out_.assign(digits.data(), end);
    out_ += "\r\n";
    send(out_, *message_, "\r\n", Then::Pump);
  }

  // Writes the pieces in full, then goes on as told; a client that takes nothing of them for
  // the write timeout is dropped.
  void send(std::string_view a, std::string_view b, std::string_view c, Then then) {
    if (phase_ == Phase::Request) phase_ = Phase::Reply;
    pending_ = beast::buffers_suffix<Pieces>(
        Pieces{net::buffer(a.data(), a.size()), net::buffer(b.data(), b.size()), net::buffer(c.data(), c.size())});
    then_ = then;
    writing_ = true;
    writeSome();
  }

  void writeSome() {
    setDeadline(Clock::now() + hub_.writeTimeout_);
    socket_.async_write_some(pending_, guarded([self = shared_from_this()](error_code ec, std::size_t n) {
                               if (self->phase_ == Phase::Closed) return;
                               if (ec) return self->close();
                               self->pending_.consume(n);
                               if (beast::buffer_bytes(self->pending_) > 0) return self->writeSome();
                               self->wrote();
                             }));
  }

  void wrote() {
    writing_ = false;
    message_.reset();
    switch (then_) {
      case Then::NextRequest:
        return hub_.stopping_ ? close() : awaitRequest();
      case Then::Linger:
        return linger();
      case Then::Pump:
        lastWrite_ = Clock::now();
        setDeadline(Clock::time_point::max());  // the feed may be quiet for long
        return pump();
    }
  }

  // The feed rings when it has something; a comment goes out if it has nothing for long.
  void awaitHeartbeat() {
    if (beating_) return;
    beating_ = true;
    heartbeat_.expires_at(lastWrite_ + kHeartbeat);
    heartbeat_.async_wait(guarded([self = shared_from_this()](error_code ec) {
      self->beating_ = false;
      if (!ec) self->pump();
    }));
  }

  void linger() {
    phase_ = Phase::Linger;
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    if (ec || hub_.stopping_) return close();
    setDeadline(Clock::now() + kLingerTime);
    hub_.waiting(*this, true);
    if (!reading_) discard();
  }

  // Reads and drops whatever the client sends until it hangs up.
  void discard() {
    reading_ = true;
    socket_.async_read_some(net::buffer(scratch_), guarded([self = shared_from_this()](error_code ec, std::size_t n) {
                              self->reading_ = false;
                              if (self->phase_ == Phase::Closed) return;
                              if (self->phase_ == Phase::Linger) self->lingered_ += n;
                              if (ec || self->lingered_ > kLingerBytes) return self->close();
                              self->discard();
                            }));
  }

  Hub& hub_;
  tcp::socket socket_;
  net::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max(), armedAt_ = Clock::time_point::max();
  Phase phase_ = Phase::Request;
  // The request being read.
  beast::flat_buffer buffer_{kHeaderBytes};
  std::optional<RequestHead> head_;
  std::size_t headerBytes_ = 0;  ///< of this request, parsed (the rest is in buffer_)
  int requests_ = 0;
  bool keepAlive_ = false, onlyHead_ = false;  ///< of the request being answered
  // What is being written.
  std::string out_, words_;
  beast::buffers_suffix<Pieces> pending_;
  Then then_ = Then::NextRequest;
  bool writing_ = false;
  bool reading_ = false;
  std::size_t lingered_ = 0;  ///< bytes dropped since the last reply
  std::array<char, 2048> scratch_{};
  // The stream, and the game it follows.
  std::shared_ptr<LiveFeed> feed_;
  std::shared_ptr<Doorbell> doorbell_;  ///< rung by the feed when there is something to send
  std::shared_ptr<LiveFeed::Spectator> spectator_;
  net::steady_timer heartbeat_;  ///< set while the stream has nothing to send
  bool beating_ = false;
  LiveMessage message_;  ///< the one being written
  bool chunked_ = true, ending_ = false;
  Clock::time_point lastWrite_{};
};

void Doorbell::ring() {
  const std::lock_guard lock(mutex_);
  if (!open_ || rung_) return;
  rung_ = true;
  net::post(io_, guarded([self = shared_from_this()] { self->answer(); }));
}

void Doorbell::answer() {
  {
    // Let go of first: a message that comes while the stream takes what it has rings again.
    const std::lock_guard lock(mutex_);
    rung_ = false;
  }
  if (const std::shared_ptr<Connection> connection = connection_.lock()) connection->pump();
}

Hub::Hub(net::io_context& io, FeedSource feeds, const LiveHttpOptions& options)
    : feeds_(std::move(feeds)),
      page_(LiveHttp::livePage()),
      noGameWhy_(options.noGameWhy),
      pages_(options.pages),
      pageThreads_(std::max<std::size_t>(1, options.pageThreads)),
      writeTimeout_(options.writeTimeoutSeconds),
      maxConnections_(LiveLimits{}.maxSpectators + options.spareConnections),
      perAddress_(options.connectionsPerAddress),
      io_(io) {
  error_code ec;
  const net::ip::address address = net::ip::make_address(options.bindAddress, ec);
  const tcp::endpoint endpoint(address, options.port);
  if (!ec) acceptor_.open(endpoint.protocol(), ec);
  // SO_REUSEADDR only, never SO_REUSEPORT: a second arena on the same port must be told it
  // is taken rather than share it.
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (!ec) port_ = acceptor_.local_endpoint(ec).port();
  if (ec) {
    throw std::runtime_error("cannot serve the live view on " + options.bindAddress + ":" +
                             std::to_string(options.port) + " (is the port taken?)");
  }
  if (pages_) pagers_.emplace(pageThreads_);
  accept();
}

// The serving thread has ended (or the view was stopped on it): whatever connection is left
// (none, once its loop ran out) is closed before the handlers that hold it are dropped, so
// that none of them touches the hub after it.
Hub::~Hub() {
  std::vector<std::shared_ptr<Connection>> rest;
  for (Connection* c : every_) rest.push_back(c->shared_from_this());
  for (const auto& c : rest) c->close();
}

bool Hub::makePage(std::shared_ptr<Connection> connection, std::string path) {
  if (pagesAsked_ >= pageThreads_ + kPagesWaiting) return false;
  ++pagesAsked_;
  net::post(*pagers_, [this, connection = std::move(connection), path = std::move(path)]() mutable {
    std::optional<ServedPage> page;
    std::optional<std::string> failure;
    try {
      page = pages_(path);
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "an unknown error";
    }
    // The connection goes back to the serving thread with the page: it is only ever
    // touched, and let go of, there.
    net::post(io_, guarded([this, connection = std::move(connection), page = std::move(page),
                            failure = std::move(failure)]() mutable {
                --pagesAsked_;
                connection->paged(std::move(page), failure);
              }));
  });
  return true;
}

void Hub::accept() {
  acceptor_.async_accept(guarded([this](error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || stopping_) return;
    if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory ||
        (ec.category() == boost::system::system_category() && ec.value() == ENFILE)) {
      // Out of descriptors: the connection that has waited longest for a request gives its
      // own up to the next in the backlog, as when the view is full; with none, a pause.
      if (!waiting_.empty()) {
        waiting_.front()->evict();
        accept();
        return;
      }
      acceptPause_.expires_after(kAcceptPause);
      acceptPause_.async_wait(guarded([this](error_code waited) {
        if (!waited && !stopping_) accept();
      }));
      return;
    }
    if (!ec) admit(std::move(socket));
    accept();
  }));
}

void Hub::admit(tcp::socket socket) {
  error_code ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) return;  // gone already
  std::string key = addressKey(remote.address());
  // Full, for its address or in all: the connection that has waited longest for a request
  // (of that address, or of any) makes room. A visitor's request comes at once; one still on
  // its way after all the others came is not worth a newcomer's place, and every visitor of
  // one address would otherwise be kept out by a few that drip. With none waiting, the
  // newcomer is told to come back.
  const auto counted = fromAddress_.find(key);
  if (counted != fromAddress_.end() && counted->second >= perAddress_) {
    Connection* const oldest = longestWaitingFrom(key);
    if (oldest == nullptr) return sayAndClose(socket, busyReply(), true);
    oldest->evict();  // one fewer in all too
  }
  if (every_.size() >= maxConnections_) {
    if (waiting_.empty()) return sayAndClose(socket, busyReply(), true);
    waiting_.front()->evict();
  }
  auto connection = std::make_shared<Connection>(*this, std::move(socket), std::move(key));
  every_.push_back(connection.get());
  connection->inEvery = std::prev(every_.end());
  ++fromAddress_[connection->address];
  connection->start();
}

void Hub::shutdown() {
  stopping_ = true;
  error_code ec;
  acceptor_.close(ec);
  acceptPause_.cancel();
  // Streams send what the feed still holds and its end; every other connection ends now.
  std::vector<std::shared_ptr<Connection>> each;
  for (Connection* c : every_) each.push_back(c->shared_from_this());
  for (const auto& c : each) {
    if (!c->isStream()) c->close();
  }
  sweep();
  if (every_.empty()) return;
  stopTimer_.expires_after(kStopGrace);
  stopTimer_.async_wait(guarded([this](error_code waited) {
    if (waited) return;
    std::vector<std::shared_ptr<Connection>> rest;
    for (Connection* c : every_) rest.push_back(c->shared_from_this());
    for (const auto& c : rest) c->close();
  }));
}

// Looked for only when an address is full, among the connections kept (a few hundred at most).
// A stream's connection lingering after its end holds none of its address's places: it would
// make no room.
Connection* Hub::longestWaitingFrom(const std::string& address) const {
  const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                  [&](const Connection* c) { return c->countedByAddress && c->address == address; });
  return found == waiting_.end() ? nullptr : *found;
}

void Hub::waiting(Connection& c, bool first) {
  if (c.isWaiting) waiting_.erase(c.inWaiting);
  c.inWaiting = first ? waiting_.insert(waiting_.begin(), &c) : waiting_.insert(waiting_.end(), &c);
  c.isWaiting = true;
}

void Hub::working(Connection& c) {
  if (c.isWaiting) waiting_.erase(c.inWaiting);
  c.isWaiting = false;
}

// A stream no longer counts against its address: streams are bounded by the feed's number
// of spectators, and each is dropped once it stops taking what it is sent; what one address
// may not hold by the dozen are connections that cost nothing to open and keep waiting.
void Hub::streaming(Connection& c) {
  uncount(c);
  streams_.push_back(&c);
  c.inStreams = std::prev(streams_.end());
  c.inStreamList = true;
}

void Hub::forget(Connection& c) {
  working(c);
  if (c.inStreamList) streams_.erase(c.inStreams);
  c.inStreamList = false;
  every_.erase(c.inEvery);
  uncount(c);
  if (stopping_ && every_.empty()) stopTimer_.cancel();
}

void Hub::uncount(Connection& c) {
  if (!c.countedByAddress) return;
  c.countedByAddress = false;
  const auto counted = fromAddress_.find(c.address);
  if (counted != fromAddress_.end() && --counted->second == 0) fromAddress_.erase(counted);
}

void Hub::sweep() {
  std::vector<std::shared_ptr<Connection>> each;
  each.reserve(streams_.size());
  for (Connection* c : streams_) each.push_back(c->shared_from_this());
  for (const auto& c : each) c->pump();
}

}  // namespace live_serving

class LiveHttp::Server : public live_serving::Hub {
 public:
  using Hub::Hub;
};

std::string LiveHttp::livePage() { return viewerPage("null"); }

namespace {

// The arena's one game, owned by its caller: a handle that owns nothing.
FeedSource oneGame(LiveFeed& feed) {
  return [game = std::shared_ptr<LiveFeed>(std::shared_ptr<LiveFeed>(), &feed)] { return game; };
}

}  // namespace

LiveHttp::LiveHttp(LiveFeed& feed, const LiveHttpOptions& options) : LiveHttp(oneGame(feed), options) {}

LiveHttp::LiveHttp(FeedSource feeds, const LiveHttpOptions& options)
    : feeds_(std::move(feeds)),
      ownLoop_(std::make_unique<boost::asio::io_context>(1)),
      server_(std::make_unique<Server>(*ownLoop_, feeds_, options)),
      port_(server_->port()) {
  thread_ = std::thread([this] { ownLoop_->run(); });
}

LiveHttp::LiveHttp(boost::asio::io_context& io, LiveFeed& feed, const LiveHttpOptions& options)
    : feeds_(oneGame(feed)), server_(std::make_unique<Server>(io, feeds_, options)), port_(server_->port()) {}

LiveHttp::~LiveHttp() { stop(); }

void LiveHttp::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (const std::shared_ptr<LiveFeed> feed = feeds_()) feed->close();
  if (!ownLoop_) return server_->shutdown();  // on the thread that runs the caller's loop
  server_->stop();
  thread_.join();
}

}  // namespace arena
