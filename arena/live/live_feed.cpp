#include "arena/live/live_feed.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>

#include "arena/record/page_arrays.h"
#include "arena/record/replay_format.h"

namespace arena {
namespace {

using nlohmann::json;

std::int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string newGameId() {
  std::random_device random;
  char id[17];
  std::snprintf(id, sizeof id, "%08x%08x", random(), random());
  return id;
}

// Names from the network reach the page only as JSON text; invalid UTF-8 is replaced.
LiveMessage message(const char* kind, const json& data) {
  return std::make_shared<const std::string>(
      std::string("event: ") + kind + "\ndata: " + data.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n");
}

}  // namespace

LiveFeed::LiveFeed(LiveLimits limits) : limits_(limits), gameId_(newGameId()), thread_([this] { run(); }) {}

LiveFeed::~LiveFeed() {
  {
    const std::lock_guard lock(inboxMutex_);
    stopping_ = true;
  }
  inboxReady_.notify_all();
  thread_.join();
  close();
}

void LiveFeed::replayLine(const std::string& line) {
  {
    const std::lock_guard lock(inboxMutex_);
    if (stopping_ || gaveUp_) return;
    if (inboxBytes_ + line.size() > limits_.inboxBytes) {
      // Telling cannot keep up with the game: stop following it rather than grow.
      inbox_.clear();
      inboxBytes_ = 0;
      gaveUp_ = true;
      // Said last: a frame being told now is not sent after it, and a newcomer's hello says it.
      std::vector<std::shared_ptr<Spectator>> woken;
      {
        const std::lock_guard told(mutex_);
        publishLocked(message("gone", {{"why", "the live view fell behind the game and stopped following it"}}), woken);
        counts_.gaveUp = true;
        snapshot_.reset();
        closeLocked();
      }
      wake(woken);
      return;
    }
    inbox_.push_back({line, wallMs()});
    inboxBytes_ += line.size();
  }
  inboxReady_.notify_one();
}

void LiveFeed::run() {
  for (;;) {
    Line line;
    {
      std::unique_lock lock(inboxMutex_);
      telling_ = false;
      inboxReady_.notify_all();  // drain() waits for an empty inbox with nothing being told
      inboxReady_.wait(lock, [this] { return stopping_ || !inbox_.empty(); });
      if (inbox_.empty()) return;
      line = std::move(inbox_.front());
      inbox_.pop_front();
      inboxBytes_ -= line.text.size();
      telling_ = true;
    }
    tell(line);
  }
}

// One replay line into the story and out to the spectators.
void LiveFeed::tell(const Line& line) {
  json value = json::parse(line.text, nullptr, false);
  if (!value.is_object()) return;
  std::unique_lock lock(mutex_);
  snapshot_.reset();
  if (!teller_) {
    header_ = value;
    teller_.emplace(value);
    decoder_.emplace(value);
    // Whoever came before the game's first line was told a game of no seed and no size:
    // each is told the game again, now with them.
    std::vector<std::shared_ptr<Spectator>> woken(spectators_.begin(), spectators_.end());
    for (const std::shared_ptr<Spectator>& s : woken) {
      s->queue_.clear();
      s->needsHello_ = true;
    }
    lock.unlock();
    wake(woken);
    return;
  }
  // What is told is published under the same lock that changes the story: a newcomer's hello
  // holds either all of a message or none of it, and so is never followed by what it holds.
  std::vector<std::shared_ptr<Spectator>> woken;
  if (value.size() == 1 && value.contains(replay::kResults)) {
    results_ = value[replay::kResults];
    publishLocked(message("results", {{"results", results_}, {"sent", line.madeMs}}), woken);
    lock.unlock();
    wake(woken);
    return;
  }
  // The lines are this arena's own, or those of a replay another is writing: after one that
  // does not follow from the frames before, no frame would show the right clouds.
  if (broken_) return;
  try {
    value = decoder_->frame(std::move(value));
  } catch (const std::exception&) {
    broken_ = true;
    return;
  }
  StoryTeller::News news = teller_->add(value);
  const std::size_t k = teller_->frames() - 1;
  for (const json& e : news.events) {
    if (e["type"] == replay::kWind) {
      winds_.push_back(e);
    } else {
      events_.push_back(e);
    }
  }
  keepWinds(winds_);
  for (const json& d : news.decisions) lastDecision_[d["player"].get<int>()] = d;
  remember(k, news.frame);
  lastFrame_ = {{"k", k}, {"f", news.frame}};
  ++counts_.frames;
  json data = {{"k", k},
               {"f", std::move(news.frame)},
               {"events", std::move(news.events)},
               {"decisions", std::move(news.decisions)},
               {"sent", line.madeMs}};
  if (news.playersChanged) data["players"] = teller_->players();
  publishLocked(message("frame", data), woken);
  lock.unlock();
  wake(woken);
}

// The strongest winds, twice as many allowed before trimming so that trimming is rare.
void LiveFeed::keepWinds(json& winds) {
  if (winds.size() <= 2 * limits_.windsTold) return;
  std::stable_sort(winds.begin(), winds.end(),
                   [](const json& a, const json& b) { return a.value("size", 0.0) > b.value("size", 0.0); });
  winds.erase(winds.begin() + static_cast<std::ptrdiff_t>(limits_.windsTold), winds.end());
  std::stable_sort(winds.begin(), winds.end(),
                   [](const json& a, const json& b) { return a["i"].get<std::size_t>() < b["i"].get<std::size_t>(); });
}

// Each player's mass at frame k, if k is on the stride. A player is followed by its storm's
// id, which it keeps for life (and which stays the one it left behind if it left).
void LiveFeed::remember(std::size_t k, const json& frame) {
  if (k % historyStride_ != 0) return;
  std::map<std::uint32_t, double> storms;
  for (const json& c : frame[page::kFrameClouds]) {
    if (c[page::kCloudKind] == replay::kThunderstorm)
      storms[c[page::kCloudId].get<std::uint32_t>()] = c[page::kCloudMass].get<double>();
  }
  json masses = json::array();
  for (const std::optional<std::uint32_t>& cloud : teller_->clouds()) {
    if (!cloud) {
      masses.push_back(nullptr);
      continue;
    }
    const auto storm = storms.find(*cloud);
    masses.push_back(storm != storms.end() ? storm->second : 0.0);
  }
  history_.push_back({k, frame[page::kFrameTime], std::move(masses)});
  if (history_.size() < 2 * limits_.historyPoints) return;
  // Every other point goes, and from now on every other frame: the points stay spread
  // evenly over the whole game, however long it is.
  json kept = json::array();
  for (std::size_t i = 0; i < history_.size(); i += 2) kept.push_back(std::move(history_[i]));
  history_ = std::move(kept);
  historyStride_ *= 2;
}

// Into every spectator's queue; those to wake are woken by wake() once the lock is let go,
// so that they do not wake only to wait for it. Nothing follows the word that the view gave up.
void LiveFeed::publishLocked(const LiveMessage& next, std::vector<std::shared_ptr<Spectator>>& woken) {
  if (counts_.gaveUp) return;
  woken.reserve(spectators_.size());
  for (const std::shared_ptr<Spectator>& s : spectators_) {
    if (s->needsHello_) continue;  // its hello will tell this too
    if (s->queue_.size() >= limits_.queuedMessages) {
      // Behind by a whole queue: what it holds is stale; it starts again from the present.
      s->queue_.clear();
      s->needsHello_ = true;
      ++counts_.skips;
    } else {
      s->queue_.push_back(next);
    }
    woken.push_back(s);
  }
}

void LiveFeed::wake(const std::vector<std::shared_ptr<Spectator>>& woken) {
  for (const std::shared_ptr<Spectator>& s : woken) s->wake();
}

void LiveFeed::Spectator::wake() {
  ready_.notify_one();
  if (woken_) woken_();
}

// The game so far, for a newcomer or one that skipped: everything but the frames before
// the present one, and only the decision each player has in force.
LiveMessage LiveFeed::snapshotLocked() {
  if (snapshot_) return snapshot_;
  json hello = {
      {"game", gameId_},     {"players", json::array()}, {"events", json::array()}, {"decisions", json::array()},
      {"frame", lastFrame_}, {"results", results_},      {"gone", counts_.gaveUp},  {"sent", wallMs()}};
  if (teller_) {
    for (const char* key : {"seed", "width", "height", "step_seconds", "steps_per_frame", "duration"})
      hello[key] = header_.value(key, json());
    hello["players"] = teller_->players();
    json events = events_;
    json winds = winds_;
    std::stable_sort(winds.begin(), winds.end(),
                     [](const json& x, const json& y) { return x.value("size", 0.0) > y.value("size", 0.0); });
    if (winds.size() > limits_.windsTold)
      winds.erase(winds.begin() + static_cast<std::ptrdiff_t>(limits_.windsTold), winds.end());
    for (json& w : winds) events.push_back(std::move(w));
    std::stable_sort(events.begin(), events.end(),
                     [](const json& a, const json& b) { return a["i"].get<std::size_t>() < b["i"].get<std::size_t>(); });
    hello["events"] = std::move(events);
    hello["history"] = history_;
    for (const auto& [player, decision] : lastDecision_) hello["decisions"].push_back(decision);
  }
  snapshot_ = message("hello", hello);
  return snapshot_;
}

std::shared_ptr<LiveFeed::Spectator> LiveFeed::join(std::function<void()> woken) {
  const std::lock_guard lock(mutex_);
  if (closed_ || spectators_.size() >= limits_.maxSpectators) return nullptr;
  std::shared_ptr<Spectator> spectator(new Spectator(*this, std::move(woken)));
  spectators_.insert(spectator);
  counts_.spectators = spectators_.size();
  return spectator;
}

void LiveFeed::leave(const std::shared_ptr<Spectator>& spectator) {
  const std::lock_guard lock(mutex_);
  spectators_.erase(spectator);
  counts_.spectators = spectators_.size();
  drained_.notify_all();
}

LiveFeed::Spectator::Got LiveFeed::Spectator::next(std::chrono::milliseconds wait, LiveMessage& out) {
  LiveFeed& feed = feed_;
  std::unique_lock lock(feed.mutex_);
  ready_.wait_for(lock, wait, [&] { return needsHello_ || !queue_.empty() || feed.closed_; });
  // Also after the view closed: one that never heard the game is told how it ended.
  if (needsHello_) {
    needsHello_ = false;
    queue_.clear();
    out = feed.snapshotLocked();
    feed.drained_.notify_all();
    return Got::Message;
  }
  if (!queue_.empty()) {
    out = std::move(queue_.front());
    queue_.pop_front();
    if (queue_.empty()) feed.drained_.notify_all();
    return Got::Message;
  }
  return feed.closed_ ? Got::End : Got::Nothing;
}

void LiveFeed::drain(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  {
    std::unique_lock lock(inboxMutex_);
    inboxReady_.wait_until(lock, deadline, [this] { return inbox_.empty() && !telling_; });
  }
  std::unique_lock lock(mutex_);
  drained_.wait_until(lock, deadline, [this] {
    return std::all_of(spectators_.begin(), spectators_.end(),
                       [](const std::shared_ptr<Spectator>& s) { return s->queue_.empty() && !s->needsHello_; });
  });
}

void LiveFeed::close() {
  const std::lock_guard lock(mutex_);
  closeLocked();
}

bool LiveFeed::closed() const {
  const std::lock_guard lock(mutex_);
  return closed_;
}

void LiveFeed::closeLocked() {
  closed_ = true;
  for (const std::shared_ptr<Spectator>& s : spectators_) s->wake();
}

LiveFeed::Counts LiveFeed::counts() const {
  const std::lock_guard lock(mutex_);
  return counts_;
}

}  // namespace arena
