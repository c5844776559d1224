#include "arena/net/session.h"

namespace arena {

Session::Session(asio::ip::tcp::socket socket, SessionSetup setup)
    : socket_(std::move(socket)),
      outputLimit_(setup.outputLimit),
      closed_(std::move(setup.closed)),
      transcript_(std::move(setup.transcript)),
      conversation_(std::move(setup.host), transcript_.get()) {}

void Session::start() {
  asio::error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  note('+', "connected");
  read();
}

// One read at a time, and none while a GET_STATE is held: the client's further commands
// stay in the socket until their turn.
void Session::read() {
  if (state_ == State::Closed || reading_ || waitingForNextFrame()) return;
  reading_ = true;
  socket_.async_read_some(asio::buffer(chunk_), [this, self = shared_from_this()](asio::error_code error,
                                                                                   std::size_t bytes) {
    reading_ = false;
    if (state_ == State::Closed) return;
    if (error) {
      if (state_ != State::Draining) note('-', "disconnected");
      close();
      return;
    }
    if (state_ == State::Draining) return read();  // our last reply is out: discard until the client closes
    conversation_.receive({chunk_.data(), bytes});
    sendReplies();
    if (state_ == State::Closed) return;
    if (outboxBytes_ > outputLimit_) {
      note('-', "cut off: does not read its replies");
      close();
      return;
    }
    read();
  });
}

void Session::answerHeldState() {
  if (!conversation_.answerHeldState()) return;
  sendReplies();
  // Commands that came in behind the held request are handled on the next turn of the loop.
  asio::post(socket_.get_executor(), [this, self = shared_from_this()] {
    if (state_ == State::Closed) return;
    conversation_.resume();
    sendReplies();
    read();
  });
}

// Queues what the conversation answered; a conversation that is over ends the connection
// once its last reply is out.
void Session::sendReplies() {
  std::string replies = conversation_.takeReplies();
  if (!replies.empty() && state_ != State::Closed) {
    outboxBytes_ += replies.size();
    outbox_.push_back(std::move(replies));
    if (!writing_) write();
  }
  if (conversation_.phase() == Conversation::Phase::Over) finish();
}

void Session::write() {
  writing_ = true;
  asio::async_write(socket_, asio::buffer(outbox_.front()),
                    [this, self = shared_from_this()](asio::error_code error, std::size_t) {
                      writing_ = false;
                      if (state_ == State::Closed) return;
                      outboxBytes_ -= outbox_.front().size();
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
// and drop whatever still comes, and close once the client has closed too.
void Session::drainAndClose() {
  if (state_ == State::Draining || state_ == State::Closed) return;
  state_ = State::Draining;
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  read();
}

void Session::close() {
  if (state_ == State::Closed) return;
  state_ = State::Closed;
  note('-', "closed");
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  closed_(shared_from_this());
}

void Session::note(char direction, const char* text) {
  if (transcript_) transcript_->note(direction, text);
}

}  // namespace arena
