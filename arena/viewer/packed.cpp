#include "arena/viewer/packed.h"

#include <zlib.h>

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/transform_width.hpp>
#include <stdexcept>
#include <string>

namespace arena {
namespace {

using boost::archive::iterators::base64_from_binary;
using boost::archive::iterators::binary_from_base64;
using boost::archive::iterators::transform_width;

// zlib's windowBits: the largest window, written and read with a gzip header.
constexpr int kGzipWindow = 15 + 16;

std::string gzip(std::string_view text) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("cannot pack the page's data: zlib would not start");
  }
  // The header names no system (zlib writes the one it was built for), so that a page is the
  // same byte for byte whichever system made it.
  gz_header header{};
  header.os = 255;  // "unknown" in the gzip format
  if (deflateSetHeader(&stream, &header) != Z_OK) {
    deflateEnd(&stream);
    throw std::runtime_error("cannot pack the page's data: zlib took no header");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("cannot pack the page's data: zlib stopped short");
  return out;
}

std::string gunzip(std::string_view packed, std::size_t most) {
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindow) != Z_OK) throw std::runtime_error("cannot unpack: zlib would not start");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  char buffer[1 << 16];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t got = sizeof buffer - stream.avail_out;
    if (out.size() + got > most) {
      inflateEnd(&stream);
      throw std::runtime_error("cannot unpack: more than " + std::to_string(most) + " bytes");
    }
    out.append(buffer, got);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("cannot unpack: not whole gzip data");
  return out;
}

}  // namespace

std::string packForPage(std::string_view text) {
  if (text.size() > UINT32_MAX / 2) throw std::runtime_error("cannot pack the page's data: more than 2 GB");
  const std::string bytes = gzip(text);
  using Encoder = base64_from_binary<transform_width<std::string::const_iterator, 6, 8>>;
  std::string encoded(Encoder(bytes.begin()), Encoder(bytes.end()));
  encoded.append((3 - bytes.size() % 3) % 3, '=');
  return encoded;
}

std::string unpackFromPage(std::string_view packed, std::size_t most) {
  while (!packed.empty() && packed.back() == '=') packed.remove_suffix(1);
  using Decoder = transform_width<binary_from_base64<std::string_view::const_iterator>, 8, 6>;
  std::string bytes;
  try {
    bytes.assign(Decoder(packed.begin()), Decoder(packed.end()));
  } catch (const std::exception&) {
    throw std::runtime_error("cannot unpack: not base64");
  }
  return gunzip(bytes, most);
}

}  // namespace arena
