// One TCP connection: reads command lines, answers each, and holds back nothing from
// the other connections.
#pragma once

#include <array>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <asio.hpp>

namespace arena {

class Server;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(asio::ip::tcp::socket socket, Server& server);

  void start();
  /// Closes the connection at once (a client that misbehaved or left).
  void close();
  /// Closes the connection once every queued reply is written and the client has closed
  /// its end (game over, or a client cut off for sending nothing but garbage).
  void finish();

  std::optional<int> player() const { return player_; }
  /// Lockstep: this player has seen the current frame and asks for the next one.
  bool waitingForNextFrame() const { return waiting_; }
  /// Lockstep: answers a held GET_STATE with the frame just reached.
  void answerHeldState();

 private:
  void read();
  void processInput();
  void handleLine(const std::string& line);
  void answerState();
  void refuse(const std::string& reason);
  void drainAndClose();
  void send(std::string text);
  void write();
  void log(char direction, const std::string& text);

  asio::ip::tcp::socket socket_;
  Server& server_;
  int number_;
  std::array<char, 4096> chunk_{};
  std::string partial_;
  bool discarding_ = false;  ///< inside a line that was already refused as too long
  std::deque<std::string> outbox_;
  std::size_t outboxBytes_ = 0;
  bool reading_ = false;
  bool writing_ = false;
  bool closed_ = false;
  bool closeWhenFlushed_ = false;
  bool draining_ = false;
  std::optional<int> player_;
  long long lastSeenFrame_ = -1;
  bool waiting_ = false;
  int errorsInARow_ = 0;
  std::ofstream transcript_;
};

}  // namespace arena
