// One TCP connection: carries a conversation's bytes in and its replies out, and holds
// back nothing from the other connections.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio.hpp>

#include "arena/net/conversation.h"
#include "arena/net/transcript.h"

namespace arena {

class Session;

/// What a session is given by the server that accepted it.
struct SessionSetup {
  ConversationHost host;
  std::size_t outputLimit = 0;  ///< a client with more unread replies than this is cut off
  std::function<void(const std::shared_ptr<Session>&)> closed;
  std::unique_ptr<Transcript> transcript;  ///< may be null
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(asio::ip::tcp::socket socket, SessionSetup setup);

  void start();
  /// Closes the connection at once (a client that misbehaved or left).
  void close();
  /// Closes the connection once every queued reply is written and the client has closed
  /// its end (game over, or a client cut off for sending nothing but garbage).
  void finish();

  std::optional<int> player() const { return conversation_.player(); }
  /// Lockstep: this player has seen the current frame and asks for the next one.
  bool waitingForNextFrame() const { return conversation_.phase() == Conversation::Phase::Holding; }
  /// Lockstep: answers a held GET_STATE with the frame just reached.
  void answerHeldState();

 private:
  /// Open: talking. Flushing: the last replies are being written. Draining: our end is
  /// shut and whatever still comes is dropped until the client closes. Closed: gone.
  enum class State { Open, Flushing, Draining, Closed };

  void read();
  void sendReplies();
  void write();
  void drainAndClose();
  void note(char direction, const char* text);

  asio::ip::tcp::socket socket_;
  std::size_t outputLimit_;
  std::function<void(const std::shared_ptr<Session>&)> closed_;
  std::unique_ptr<Transcript> transcript_;
  Conversation conversation_;
  State state_ = State::Open;
  std::array<char, 4096> chunk_{};
  std::deque<std::string> outbox_;
  std::size_t outboxBytes_ = 0;
  bool reading_ = false;
  bool writing_ = false;
};

}  // namespace arena
