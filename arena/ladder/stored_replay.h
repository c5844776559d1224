// A game's replay as the league keeps it: the replay's text compressed by zstd at a high
// level (a replay is written once and read seldom, so its bytes on disk matter more than the
// second it takes), unpacked again within a bound. Leagues of older arenas kept replays as
// the page's packing (base64 of a gzip); those are read too.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

struct ZSTD_CCtx_s;

namespace arena::ladder {

/// The most a stored replay unpacks to: a page that unpacks more is refused, and the league
/// keeps no replay longer (a game of 200 decisions among 8 players is 3 MB).
inline constexpr std::size_t kMostReplayText = std::size_t{64} << 20;

/// `text` as kept in the league's file.
std::string packStoredReplay(std::string_view text);

/// Packs replays one after another on a thread of its own, so that the league goes on
/// playing meanwhile, with one compressor kept for all (its tens of MB taken once).
class ReplayPacker {
 public:
  ReplayPacker();
  /// Waits for the replay being packed; those not begun are dropped (their futures say so).
  ~ReplayPacker();
  ReplayPacker(const ReplayPacker&) = delete;
  ReplayPacker& operator=(const ReplayPacker&) = delete;

  /// The packed replay, once packed; holds std::runtime_error when it cannot be.
  std::future<std::string> pack(std::string text);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<std::string(ZSTD_CCtx_s*)>> queue_;
  bool stopping_ = false;
  std::thread thread_;  // last: it uses the others
};

/// The replay's text; throws std::runtime_error when `stored` is neither form, is cut short,
/// or unpacks to more than `most` bytes (then without unpacking more than that).
std::string unpackStoredReplay(std::string_view stored, std::size_t most = kMostReplayText);

}  // namespace arena::ladder
