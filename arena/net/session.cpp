#include "arena/net/session.h"

#include <cstdio>

#include "arena/net/command.h"
#include "game/protocol.h"
#include "arena/net/server.h"
#include "arena/net/state_block.h"

namespace arena {
namespace {

// A client that sends nothing but nonsense this many times running is cut off.
constexpr int kMaxErrorsInARow = 64;

// Transcripts show what came in, but never let a client write raw bytes into them.
std::string printable(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c >= ' ' && c <= '~') {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      shown += escaped;
    }
  }
  return shown;
}

}  // namespace

Session::Session(asio::ip::tcp::socket socket, Server& server)
    : socket_(std::move(socket)), server_(server), number_(server.nextConnectionNumber()) {
  const std::string& dir = server.options().transcriptDir;
  if (!dir.empty()) transcript_.open(dir + "/connection-" + std::to_string(number_) + ".log");
}

void Session::start() {
  asio::error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  log('+', "connected");
  read();
}

void Session::read() {
  if (closed_ || reading_ || waiting_) return;
  reading_ = true;
  socket_.async_read_some(asio::buffer(chunk_), [this, self = shared_from_this()](asio::error_code error,
                                                                                   std::size_t bytes) {
    reading_ = false;
    if (closed_) return;
    if (error) {
      if (!draining_) log('-', "disconnected");
      close();
      return;
    }
    if (draining_) return read();  // our last reply is out: discard until the client closes
    partial_.append(chunk_.data(), bytes);
    processInput();
    if (closed_) return;
    if (outboxBytes_ > server_.options().outputLimit) {
      log('-', "cut off: does not read its replies");
      close();
      return;
    }
    read();
  });
}

// Handles every complete line that is buffered, in order. A GET_STATE held back for the
// next lockstep frame pauses this: replies must keep the order of the commands.
void Session::processInput() {
  while (!closed_ && !waiting_ && !closeWhenFlushed_) {
    const std::size_t end = partial_.find('\n');
    if (discarding_) {
      partial_.erase(0, end == std::string::npos ? partial_.size() : end + 1);
      if (end == std::string::npos) return;
      discarding_ = false;
      continue;
    }
    if (end == std::string::npos) {
      if (partial_.size() > game::kMaxCommandLength) {
        partial_.clear();
        discarding_ = true;
        refuse("line too long");
      }
      return;
    }
    if (end > game::kMaxCommandLength) {
      refuse("line too long");
    } else {
      handleLine(partial_.substr(0, end));
    }
    partial_.erase(0, end + 1);
  }
}

void Session::handleLine(const std::string& line) {
  log('<', line);
  const Command command = parseCommand(line);
  if (command.kind != Command::Kind::Invalid) errorsInARow_ = 0;
  Game& game = server_.game();
  switch (command.kind) {
    case Command::Kind::Empty:
      return;
    case Command::Kind::Invalid:
      return refuse(command.error);
    case Command::Kind::Name: {
      if (player_) return send("ERROR already named\n");
      const std::optional<int> joined = game.join(command.name, Controller::Network);
      if (!joined) return send("ERROR no room\n");
      player_ = joined;
      server_.onJoined();
      return send("OK\n");
    }
    case Command::Kind::Wind: {
      if (!player_) return send("ERROR NAME first\n");
      if (const auto refusal = game.wind(*player_, command.wind)) return send("ERROR " + *refusal + "\n");
      return send("OK\n");
    }
    case Command::Kind::GetState:
      if (server_.options().lockstep && player_ && game.players()[static_cast<std::size_t>(*player_)].alive &&
          lastSeenFrame_ == game.frame()) {
        waiting_ = true;
        server_.onStateAsked();
        return;
      }
      return answerState();
  }
}

// Garbage gets an error line and the connection stays, unless garbage is all it sends.
void Session::refuse(const std::string& reason) {
  if (++errorsInARow_ >= kMaxErrorsInARow) {
    send("ERROR too many errors\n");
    finish();
    return;
  }
  send("ERROR " + reason + "\n");
}

void Session::answerState() {
  Game& game = server_.game();
  lastSeenFrame_ = game.frame();
  send(formatStateBlock(game.world(), game.frame(), player_ ? game.ownIndex(*player_) : -1));
}

void Session::answerHeldState() {
  if (!waiting_) return;
  waiting_ = false;
  answerState();
  // Commands that came in behind the held request are handled on the next turn of the loop.
  asio::post(socket_.get_executor(), [this, self = shared_from_this()] {
    processInput();
    read();
  });
}

void Session::send(std::string text) {
  if (closed_) return;
  log('>', text);
  outboxBytes_ += text.size();
  outbox_.push_back(std::move(text));
  if (!writing_) write();
}

void Session::write() {
  writing_ = true;
  asio::async_write(socket_, asio::buffer(outbox_.front()),
                    [this, self = shared_from_this()](asio::error_code error, std::size_t) {
                      writing_ = false;
                      if (closed_) return;
                      outboxBytes_ -= outbox_.front().size();
                      outbox_.pop_front();
                      if (error) {
                        close();
                        return;
                      }
                      if (!outbox_.empty()) {
                        write();
                      } else if (closeWhenFlushed_) {
                        drainAndClose();
                      }
                    });
}

void Session::finish() {
  closeWhenFlushed_ = true;
  waiting_ = false;
  if (!writing_) drainAndClose();
}

// Closing a socket with unread input makes the system reset the connection, and a reset
// can destroy replies the client has not read yet. So: send our end of the stream, read
// and drop whatever still comes, and close once the client has closed too.
void Session::drainAndClose() {
  if (closed_ || draining_) return;
  draining_ = true;
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  read();
}

void Session::close() {
  if (closed_) return;
  closed_ = true;
  log('-', "closed");
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  server_.onClosed(shared_from_this());
}

void Session::log(char direction, const std::string& text) {
  if (!transcript_.is_open()) return;
  const double time = server_.game().time();
  std::size_t start = 0;
  do {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start || start == 0) {
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "%10.3f %c ", time, direction);
      transcript_ << stamp << printable(text.substr(start, end - start)) << '\n';
    }
    start = end + 1;
  } while (start < text.size());
  transcript_.flush();
}

}  // namespace arena
