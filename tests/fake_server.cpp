#include "tests/fake_server.h"

#include <chrono>
#include <stdexcept>

void ServerSide::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const long sent = platform::sendBytes(peer_, bytes.data(), bytes.size());
    if (sent <= 0) return;  // the player is gone; the script's checks will tell
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::string ServerSide::readLine() {
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    char chunk[4096];
    const long received = platform::receiveBytes(peer_, chunk, sizeof chunk);
    if (received <= 0) {
      closed_ = true;
      return {};
    }
    pending_.append(chunk, static_cast<std::size_t>(received));
  }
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
