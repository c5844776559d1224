/*
 * Compresses replay text into zstd frames and unpacks stored replays within a size limit. packWith
 * does the compression both for packStoredReplay, with a compressor made for the one call, and for
 * ReplayPacker, whose thread keeps one compressor for its whole life. pack queues a task and
 * returns its future; the queue and the stop flag are shared under mutex_, and wake_ tells the
 * thread of a change to either.
 */
#include "arena/ladder/stored_replay.h"

#include <zstd.h>

#include <memory>
#include <utility>
#include <stdexcept>

#include "arena/viewer/packed.h"

namespace arena::ladder {
namespace {

// zstd's level 19, its highest short of the "ultra" ones: a third of a gzip's bytes for a
// replay, in a second or so for a game of 200 decisions. Its tables cut to a 4 MiB window
// (2^22), chains of 2^21 and a hash of 2^20 take 20 MB where the level's own take 57 MB, for
// the same bytes within 0.1 % on a replay of 3 MB.
constexpr int kLevel = 19;
constexpr int kWindowLog = 22, kChainLog = 21, kHashLog = 20;

// Tells the two stored forms apart by a zstd frame's first four bytes. Base64 is plain ASCII, so
// it cannot hold 0xb5. The casts matter where char is signed and such a byte would compare as
// negative.
bool isZstd(std::string_view stored) {
  return stored.size() >= 4 && static_cast<unsigned char>(stored[0]) == 0x28 &&
         static_cast<unsigned char>(stored[1]) == 0xb5 && static_cast<unsigned char>(stored[2]) == 0x2f &&
         static_cast<unsigned char>(stored[3]) == 0xfd;
}

[[noreturn]] void tooLong(std::size_t most) {
  throw std::runtime_error("the replay unpacks to more than " + std::to_string(most >> 20) +
                           " MB, more than a page shows");
}

struct FreeCompressor {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

std::string packWith(ZSTD_CCtx* compressor, std::string_view text) {
  // Checked here rather than where the compressor is made, so that on the packing thread the
  // failure reaches each caller through its future.
  if (compressor == nullptr) throw std::runtime_error("cannot pack the replay: no memory");
  for (const auto& [parameter, value] :
       {std::pair{ZSTD_c_compressionLevel, kLevel}, std::pair{ZSTD_c_windowLog, kWindowLog},
        std::pair{ZSTD_c_chainLog, kChainLog}, std::pair{ZSTD_c_hashLog, kHashLog}}) {
    if (const std::size_t set = ZSTD_CCtx_setParameter(compressor, parameter, value); ZSTD_isError(set) != 0) {
      throw std::runtime_error(std::string("cannot pack the replay: ") + ZSTD_getErrorName(set));
    }
  }
  // Room for the worst case lets a single call finish the frame; the string is then cut to the
  // bytes written.
  std::string stored(ZSTD_compressBound(text.size()), '\0');
  const std::size_t size = ZSTD_compress2(compressor, stored.data(), stored.size(), text.data(), text.size());
  if (ZSTD_isError(size) != 0)
    throw std::runtime_error(std::string("cannot pack the replay: ") + ZSTD_getErrorName(size));
  stored.resize(size);
  return stored;
}

struct FreeDecompressor {
  void operator()(ZSTD_DStream* stream) const { ZSTD_freeDStream(stream); }
};

std::string unzstd(std::string_view stored, std::size_t most) {
  // The frame's own size, when it says one, is only a hint: the bound holds as the bytes come.
  const unsigned long long said = ZSTD_getFrameContentSize(stored.data(), stored.size());
  if (said != ZSTD_CONTENTSIZE_UNKNOWN && said != ZSTD_CONTENTSIZE_ERROR && said > most) tooLong(most);
  const std::unique_ptr<ZSTD_DStream, FreeDecompressor> stream(ZSTD_createDStream());
  if (!stream) throw std::runtime_error("cannot unpack the replay: no memory");
  std::string text;
  if (said != ZSTD_CONTENTSIZE_UNKNOWN && said != ZSTD_CONTENTSIZE_ERROR)
    text.reserve(static_cast<std::size_t>(said));  // <= most
  ZSTD_inBuffer in{stored.data(), stored.size(), 0};
  char buffer[1 << 16];
  std::size_t status = 1;
  // Status is 0 only once a frame is complete and written out, so the loop goes on while input is
  // left or output is still held back.
  while (in.pos < in.size || status != 0) {
    ZSTD_outBuffer out{buffer, sizeof buffer, 0};
    status = ZSTD_decompressStream(stream.get(), &out, &in);
    if (ZSTD_isError(status) != 0) {
      throw std::runtime_error(std::string("cannot unpack the replay: ") + ZSTD_getErrorName(status));
    }
    // Checked before appending, so the text never grows past the limit, whatever size the frame
    // claimed.
    if (text.size() + out.pos > most) tooLong(most);
    text.append(buffer, out.pos);
    // All input is taken, nothing came out and the frame is still open: its end is missing, and
    // further rounds would bring nothing.
    if (out.pos == 0 && in.pos == in.size && status != 0)
      throw std::runtime_error("cannot unpack the replay: cut short");
  }
  return text;
}

}  // namespace

std::string packStoredReplay(std::string_view text) {
  const std::unique_ptr<ZSTD_CCtx, FreeCompressor> compressor(ZSTD_createCCtx());
  return packWith(compressor.get(), text);
}

ReplayPacker::ReplayPacker() : thread_([this] { work(); }) {}

ReplayPacker::~ReplayPacker() {
  {
    // Setting the flag under the lock keeps the thread from missing the wake-up between testing
    // its condition and going to sleep.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();  // their futures hold a broken promise
  }
  wake_.notify_one();
  thread_.join();
}

std::future<std::string> ReplayPacker::pack(std::string text) {
  // The task owns the text, so the caller's string need not outlive the call.
  std::packaged_task<std::string(ZSTD_CCtx*)> task(
      [text = std::move(text)](ZSTD_CCtx* compressor) { return packWith(compressor, text); });
  std::future<std::string> packed = task.get_future();
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return packed;
}

void ReplayPacker::work() {
  const std::unique_ptr<ZSTD_CCtx, FreeCompressor> compressor(ZSTD_createCCtx());
  for (;;) {
    // Declared inside the loop, so each replay's text is freed before the thread waits for the
    // next.
    std::packaged_task<std::string(ZSTD_CCtx*)> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so pack can queue more meanwhile. The packaged task puts an exception
    // into the future, and the thread lives on.
    task(compressor.get());
  }
}

std::string unpackStoredReplay(std::string_view stored, std::size_t most) {
  if (isZstd(stored)) return unzstd(stored, most);
  return unpackFromPage(stored, most);
}

}  // namespace arena::ladder
