#include "tests/support/fake_server.h"

#include <chrono>

#include <boost/asio/post.hpp>

#include "tests/support/socket_lines.h"

namespace test_support {

// A player that is gone makes the send fail quietly; the script's checks will tell.
void ServerSide::send(std::string_view bytes) { sendAll(peer_, bytes); }

std::string ServerSide::readLine() {
  std::optional<std::string> line = receiveLine(peer_, pending_);
  if (!line) closed_ = true;
  return line.value_or(std::string{});
}

void ServerSide::close() {
  boost::system::error_code ignored;
  peer_.close(ignored);
}

FakeServer::FakeServer(Script script, std::uint16_t port)
    : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), port)) {
  port_ = acceptor_.local_endpoint().port();
  acceptor_.async_accept([script = std::move(script)](boost::system::error_code error, tcp::socket peer) {
    if (error) return;
    ServerSide side(std::move(peer));
    script(side);
    side.close();
  });
  thread_ = std::thread([this] {
    io_.run();
    finished_.set_value();
  });
}

FakeServer::~FakeServer() {
  // A player that never came (a test that failed early) must not hang the suite:
  // after a generous wait, stop listening, which ends the pending accept.
  if (finished_.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    asio::post(io_, [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
    });
  }
  thread_.join();
}

}  // namespace test_support
