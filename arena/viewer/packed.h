// The replay page's data travels packed: gzip, then base64, so that a long game's page is a
// fifth of its size and the browser reads a fifth of the text before it can draw. The page
// unpacks it with the browser's own DecompressionStream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace arena {

/// `text` gzip-compressed and base64-encoded (with padding, no line breaks).
std::string packForPage(std::string_view text);

/// The reverse of packForPage; throws std::runtime_error on anything it did not make, and on
/// data that unpacks to more than `most` bytes (having unpacked no more than that).
std::string unpackFromPage(std::string_view packed, std::size_t most = SIZE_MAX);

}  // namespace arena
