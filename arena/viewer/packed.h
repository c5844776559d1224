// The replay page's data travels packed: gzip, then base64, so that a long game's page is a
// fifth of its size and the browser reads a fifth of the text before it can draw. The page
// unpacks it with the browser's own DecompressionStream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace arena {

/// Text packed as it is given, a piece at a time, each piece of base64 handed to `out` as
/// soon as it is made: neither the text nor its packing need ever be whole in memory. The
/// packing is the same, byte for byte, however the text is cut into pieces.
class PagePacker {
 public:
  using Out = std::function<void(std::string_view)>;
  explicit PagePacker(Out out);
  ~PagePacker();
  PagePacker(const PagePacker&) = delete;
  PagePacker& operator=(const PagePacker&) = delete;

  /// The next piece of the text; throws std::runtime_error when zlib fails, or past 2 GB.
  void add(std::string_view text);
  /// The end of the text: the rest of the packing goes out, padded.
  void finish();

 private:
  struct Zlib;
  void deflateInto(int flush);
  void encode(bool last);

  Out out_;
  std::unique_ptr<Zlib> zlib_;
  std::string bytes_;  ///< gzip bytes not yet in base64: never a whole group of 3 between calls
  std::size_t taken_ = 0;
};

/// `text` gzip-compressed and base64-encoded (with padding, no line breaks).
std::string packForPage(std::string_view text);

/// The reverse of packForPage; throws std::runtime_error on anything it did not make, and on
/// data that unpacks to more than `most` bytes (having unpacked no more than that).
std::string unpackFromPage(std::string_view packed, std::size_t most = SIZE_MAX);

}  // namespace arena
