// Whole lines over a blocking TCP socket, for test servers, test clients and the load tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

namespace test_support {

namespace asio = boost::asio;

using asio::ip::tcp;

/// Sends every byte; false once the peer is gone.
inline bool sendAll(tcp::socket& socket, std::string_view bytes) {
  boost::system::error_code error;
  asio::write(socket, asio::buffer(bytes.data(), bytes.size()), error);
  return !error;
}

/// The next line without its "\n", or nothing once the peer has closed. `pending` keeps
/// what arrived after that line, for the next call.
inline std::optional<std::string> receiveLine(tcp::socket& socket, std::string& pending) {
  for (;;) {
    const std::size_t end = pending.find('\n');
    if (end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return line;
    }
    char chunk[65536];
    boost::system::error_code error;
    const std::size_t received = socket.read_some(asio::buffer(chunk), error);
    if (error) return std::nullopt;
    pending.append(chunk, received);
  }
}

/// A TCP connection to 127.0.0.1:port, or an unconnected socket when nobody listens.
inline tcp::socket connectToLoopback(asio::io_context& io, std::uint16_t port) {
  tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
  if (error) socket.close(error);
  return socket;
}

/// A loopback port that was free a moment ago (bound, learnt, released).
inline std::uint16_t freeLoopbackPort() {
  asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();
}

}  // namespace test_support
