#include "tests/fake_server.h"

#include <chrono>
#include <stdexcept>

#include "tools/socket_lines.h"

// A player that is gone makes the send fail quietly; the script's checks will tell.
void ServerSide::send(std::string_view bytes) { sendAll(peer_, bytes); }

std::string ServerSide::readLine() {
  std::optional<std::string> line = receiveLine(peer_, pending_);
  if (!line) closed_ = true;
  return line.value_or(std::string{});
}

void ServerSide::close() {
  if (peer_ == platform::kInvalidSocket) return;
  platform::closeSocket(peer_);
  peer_ = platform::kInvalidSocket;
}

FakeServer::FakeServer(Script script, std::uint16_t port)
    : listener_(platform::listenOnLoopback(port)) {
  if (listener_ == platform::kInvalidSocket) throw std::runtime_error("fake server: cannot listen");
  port_ = platform::localPort(listener_);
  thread_ = std::thread([this, script = std::move(script)] {
    const platform::SocketHandle peer = platform::acceptPeer(listener_);
    if (peer != platform::kInvalidSocket) {
      ServerSide side(peer);
      script(side);
      side.close();
    }
    finished_.set_value();
  });
}

FakeServer::~FakeServer() {
  // A player that never came (a test that failed early) must not hang the suite:
  // after a generous wait, wake the pending accept.
  if (finished_.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    platform::shutdownSocket(listener_);
  }
  thread_.join();
  platform::closeSocket(listener_);
}
