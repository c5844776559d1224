#include "arena/net/session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

namespace arena {

Session::Session(asio::ip::tcp::socket socket, SessionSetup setup)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      idleTimeout_(setup.idleTimeout),
      closed_(std::move(setup.closed)),
      transcript_(std::move(setup.transcript)),
      conversation_(std::move(setup.host), transcript_.get()) {}

void Session::start() {
  boost::system::error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  note('+', "connected");
  lastLineAt_ = std::chrono::steady_clock::now();  // one that waited to be let in was not idle
  watchIdle();
  read();
}

// One read at a time, and none while a GET_STATE is held: the client's further commands
// stay in the socket until their turn.
void Session::read() {
  if (state_ == State::Closed || reading_ || waitingForNextFrame()) return;
  reading_ = true;
  socket_.async_read_some(asio::buffer(chunk_),
                          [this, self = shared_from_this()](boost::system::error_code error, std::size_t bytes) {
                            reading_ = false;
                            if (state_ == State::Closed) return;
                            if (error) {
                              if (state_ != State::Draining) note('-', "disconnected");
                              close();
                              return;
                            }
                            if (state_ == State::Draining) {
                              // Our last reply is out: drop what still comes, within bounds.
                              drained_ += bytes;
                              if (drained_ > kDrainBytes) return close();
                              return read();
                            }
                            conversation_.receive({chunk_.data(), bytes});
                            afterConversation();
                            read();
                          });
}

void Session::answerHeldState() {
  if (!conversation_.answerHeldState()) return;
  afterConversation();
  // Commands that came in behind the held request are handled on the next turn of the loop.
  asio::post(socket_.get_executor(), [this, self = shared_from_this()] {
    if (state_ == State::Closed) return;
    conversation_.resume();
    afterConversation();
    read();
  });
}

// Queues what the conversation answered. A client that does not read is closed at once;
// a conversation over for any other reason ends once its last reply is out.
void Session::afterConversation() {
  if (state_ == State::Closed) return;
  std::string replies = conversation_.takeReplies();
  if (!replies.empty()) {
    outbox_.push_back(std::move(replies));
    if (!writing_) write();
  }
  if (conversation_.ending() == Conversation::Ending::DoesNotRead) {
    note('-', "cut off: does not read its replies");
    close();
  } else if (conversation_.phase() == Conversation::Phase::Over) {
    finish();
  }
}

void Session::write() {
  writing_ = true;
  asio::async_write(socket_, asio::buffer(outbox_.front()),
                    [this, self = shared_from_this()](boost::system::error_code error, std::size_t) {
                      writing_ = false;
                      if (state_ == State::Closed) return;
                      conversation_.written(outbox_.front().size());
                      outbox_.pop_front();
                      if (error) {
                        close();
                        return;
                      }
                      if (!outbox_.empty()) {
                        write();
                      } else if (state_ == State::Flushing) {
                        drainAndClose();
                      }
                    });
}

void Session::finish() {
  conversation_.end();
  if (state_ != State::Open) return;
  state_ = State::Flushing;
  if (!writing_) drainAndClose();
}

// Closing a socket with unread input makes the system reset the connection, and a reset
// can destroy replies the client has not read yet. So: send our end of the stream, read
// and drop whatever still comes, and close once the client has closed too, or once the
// drain has taken long enough or read enough.
void Session::drainAndClose() {
  if (state_ == State::Draining || state_ == State::Closed) return;
  state_ = State::Draining;
  boost::system::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  timer_.expires_after(kDrainTime);
  timer_.async_wait([this, self = shared_from_this()](boost::system::error_code error) {
    if (!error) close();
  });
  read();
}

// A connection that sends no complete line for the idle time is told so and closed (looked
// at every quarter of it); a player waiting for a lockstep frame is not idle, the game is.
void Session::watchIdle() {
  if (idleTimeout_ == std::chrono::steady_clock::duration::zero()) return;
  const auto now = std::chrono::steady_clock::now();
  const long long lines = conversation_.linesHandled();
  if (lines != linesAtLastWatch_ || waitingForNextFrame()) {
    linesAtLastWatch_ = lines;
    lastLineAt_ = now;
  }
  if (now - lastLineAt_ >= idleTimeout_) {
    note('-', "idle too long");
    conversation_.idle();
    afterConversation();
    return;
  }
  timer_.expires_after(idleTimeout_ / 4);
  timer_.async_wait([this, self = shared_from_this()](boost::system::error_code error) {
    if (!error && state_ == State::Open) watchIdle();
  });
}

void Session::close() {
  if (state_ == State::Closed) return;
  state_ = State::Closed;
  note('-', "closed");
  timer_.cancel();
  conversation_.forgetUnread();
  boost::system::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  closed_(shared_from_this());
}

void Session::note(char direction, const char* text) {
  if (transcript_) transcript_->note(direction, text);
}

}  // namespace arena
