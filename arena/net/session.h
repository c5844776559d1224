// One TCP connection: carries a conversation's bytes in and its replies out, and holds
// back nothing from the other connections.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "arena/protocol/conversation.h"
#include "arena/protocol/transcript.h"

namespace arena {

namespace asio = boost::asio;

class Session;

/// What a session is given by the server that accepted it.
struct SessionSetup {
  ConversationHost host;
  /// A connection that sends no complete line for this long is closed (zero: never).
  std::chrono::steady_clock::duration idleTimeout{};
  std::function<void(const std::shared_ptr<Session>&)> closed;
  std::unique_ptr<Transcript> transcript;  ///< may be null
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  /// After its last reply, a connection that is being closed drains the client's input
  /// for at most this long, and this much of it, before it closes regardless.
  static constexpr std::chrono::seconds kDrainTime{2};
  static constexpr std::size_t kDrainBytes = std::size_t{64} * 1024;

  Session(asio::ip::tcp::socket socket, SessionSetup setup);

  void start();
  /// Closes the connection at once (a client that misbehaved or left).
  void close();
  /// Closes the connection once every queued reply is written and the client has closed
  /// its end, or the drain is over (game over, or a client cut off for refusals).
  void finish();

  std::optional<int> player() const { return conversation_.player(); }
  /// Still in the game: not cut off, not finishing.
  bool talking() const { return conversation_.phase() != Conversation::Phase::Over; }
  /// Lockstep: this player has seen the current frame and asks for the next one.
  bool waitingForNextFrame() const { return conversation_.phase() == Conversation::Phase::Holding; }
  /// Lockstep: answers a held GET_STATE with the frame just reached.
  void answerHeldState();

 private:
  /// Open: talking. Flushing: the last replies are being written. Draining: our end is
  /// shut and whatever still comes is dropped until the client closes or the drain ends.
  /// Closed: gone.
  enum class State { Open, Flushing, Draining, Closed };

  void read();
  void afterConversation();
  void write();
  void drainAndClose();
  void watchIdle();
  void note(char direction, const char* text);

  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;  ///< the idle watch while open, the drain's end while draining
  std::chrono::steady_clock::duration idleTimeout_;
  std::function<void(const std::shared_ptr<Session>&)> closed_;
  std::unique_ptr<Transcript> transcript_;
  Conversation conversation_;
  State state_ = State::Open;
  std::array<char, 4096> chunk_{};
  std::deque<std::string> outbox_;
  bool reading_ = false;
  bool writing_ = false;
  std::size_t drained_ = 0;
  long long linesAtLastWatch_ = 0;
  std::chrono::steady_clock::time_point lastLineAt_ = std::chrono::steady_clock::now();  ///< or the connection's start
};

}  // namespace arena
