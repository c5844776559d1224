#include "arena/viewer/packed.h"

#include <zlib.h>

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/transform_width.hpp>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace arena {
namespace {

using boost::archive::iterators::base64_from_binary;
using boost::archive::iterators::binary_from_base64;
using boost::archive::iterators::transform_width;

// zlib's windowBits: the largest window, written and read with a gzip header.
constexpr int kGzipWindow = 15 + 16;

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

struct PagePacker::Zlib {
  z_stream stream{};
  // The header names no system (zlib writes the one it was built for), so that a page is the
  // same byte for byte whichever system made it. zlib reads it as it writes the first bytes.
  gz_header header{};
  Zlib() { header.os = 255; }  // "unknown" in the gzip format
  ~Zlib() { deflateEnd(&stream); }
  Zlib(const Zlib&) = delete;
  Zlib& operator=(const Zlib&) = delete;
};

PagePacker::PagePacker(Out out) : out_(std::move(out)), zlib_(std::make_unique<Zlib>()) {
  if (deflateInit2(&zlib_->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("cannot pack the page's data: zlib would not start");
  }
  if (deflateSetHeader(&zlib_->stream, &zlib_->header) != Z_OK) {
    throw std::runtime_error("cannot pack the page's data: zlib took no header");
  }
}

PagePacker::~PagePacker() = default;

void PagePacker::add(std::string_view text) {
  taken_ += text.size();
  if (taken_ > UINT32_MAX / 2) throw std::runtime_error("cannot pack the page's data: more than 2 GB");
  zlib_->stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zlib_->stream.avail_in = static_cast<uInt>(text.size());
  deflateInto(Z_NO_FLUSH);
  encode(false);
}

void PagePacker::finish() {
  deflateInto(Z_FINISH);
  encode(true);
}

// Deflates all the input given, into bytes_; with Z_FINISH, to the end of the gzip data.
void PagePacker::deflateInto(int flush) {
  char buffer[1 << 16];
  z_stream& stream = zlib_->stream;
  int status = Z_OK;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = deflate(&stream, flush);
    if (status == Z_STREAM_ERROR) throw std::runtime_error("cannot pack the page's data: zlib stopped short");
    bytes_.append(buffer, sizeof buffer - stream.avail_out);
  } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
}

// The bytes so far in base64, but for the last one or two of a group of 3 that is not whole
// yet: groups of 3 bytes are 4 characters each, whatever came before them.
void PagePacker::encode(bool last) {
  const std::size_t whole = last ? bytes_.size() : bytes_.size() - bytes_.size() % 3;
  using Encoder = base64_from_binary<transform_width<std::string::const_iterator, 6, 8>>;
  const auto end = bytes_.cbegin() + static_cast<std::ptrdiff_t>(whole);
  std::string encoded(Encoder(bytes_.cbegin()), Encoder(end));
  if (last) encoded.append((3 - whole % 3) % 3, '=');
  bytes_.erase(0, whole);
  if (!encoded.empty()) out_(encoded);
}

std::string packForPage(std::string_view text) {
  std::string encoded;
  PagePacker packer([&encoded](std::string_view piece) { encoded += piece; });
  packer.add(text);
  packer.finish();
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
