#include "arena/viewer/replay_pictures.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "arena/record/story.h"
#include "arena/viewer/mass_chart.h"
#include "arena/viewer/packed.h"
#include "arena/viewer/viewer.h"

namespace arena {
namespace {

using nlohmann::json;

// A value's text as the page is given it: the JSON library's compact dump, any byte that is
// not UTF-8 replaced.
std::string text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

ReplaySource replayInFile(const std::string& path) {
  return [path](ReplayVisitor& visitor) { return readReplay(path, visitor); };
}

ReplaySource replayInStream(std::istream& in, const std::string& name) {
  return [&in, name](ReplayVisitor& visitor) {
    in.clear();
    in.seekg(0);
    return readReplay(in, name, visitor);
  };
}

ReplaySource replayInMemory(const ReplayFile& replay) {
  return [&replay](ReplayVisitor& visitor) {
    visitor.header(replay.header);
    for (const json& frame : replay.frames) {
      if (!visitor.frame(frame)) break;
    }
    return ReplayRead{replay.path, replay.header, replay.results, replay.warning, replay.cutLine, replay.frames.size()};
  };
}

// The first reading: the story as the page tells it, kept as the text it goes in as.
class ReplayPictures::StoryReading : public ReplayVisitor {
 public:
  explicit StoryReading(ReplayPictures& pictures) : pictures_(pictures) {}

  void header(const json& header) override { teller_.emplace(header); }

  bool frame(json frame) override {
    StoryTeller::News news = teller_->add(frame, false);
    for (const json& e : news.events) {
      if (!pictures_.events_.empty()) pictures_.events_ += ',';
      pictures_.events_ += text(e);
    }
    for (const json& d : news.decisions) {
      const std::string entry = text(d);
      pictures_.order_.push_back({d["i"].get<std::size_t>(), pictures_.decisions_.size(), entry.size()});
      pictures_.decisions_ += entry;
    }
    return true;
  }

  const StoryTeller& teller() const { return *teller_; }

 private:
  ReplayPictures& pictures_;
  std::optional<StoryTeller> teller_;
};

ReplayPictures::ReplayPictures(ReplaySource source) : source_(std::move(source)) {
  StoryReading story(*this);
  read_ = source_(story);
  players_ = story.teller().players();
  clouds_ = story.teller().clouds();
  // A decision worked out away from the game comes a frame or two after the world it
  // looked at: in the page they stand in the order of those worlds.
  std::stable_sort(order_.begin(), order_.end(), [](const Decision& a, const Decision& b) { return a.frame < b.frame; });
  events_.shrink_to_fit();
  decisions_.shrink_to_fit();
}

// The second reading: each frame into the page's data and the chart, up to the last frame
// the first reading had.
class ReplayPictures::FramesReading : public ReplayVisitor {
 public:
  FramesReading(const ReplayPictures& pictures, const TextOut& data, const TextOut& chart)
      : frames_(pictures.read_.frames), data_(data) {
    if (data_) teller_.emplace(pictures.read_.header, frames_);
    if (chart) chart_.emplace(pictures.players_, pictures.clouds_, frames_);
  }

  void header(const json& /*header*/) override {}

  bool frame(json frame) override {
    if (read_ == frames_) return false;
    if (teller_) {
      std::string piece(read_ == 0 ? "" : ",");
      piece += text(teller_->add(frame).frame);
      data_(piece);
    }
    if (chart_) chart_->add(frame);
    return ++read_ < frames_;
  }

  std::size_t read() const { return read_; }
  const std::optional<MassChart>& chart() const { return chart_; }

 private:
  std::size_t read_ = 0;
  const std::size_t frames_;
  const TextOut& data_;
  std::optional<StoryTeller> teller_;
  std::optional<MassChart> chart_;
};

// The data's text is the JSON library's compact dump of viewerData's object, whose keys go
// in their sorted order: "cut", "decisions", "events", then "frames", then the rest.
std::string ReplayPictures::dataBeforeFrames() const {
  json cut = nullptr;
  if (read_.cutLine != 0) {
    cut = {{"line", read_.cutLine}, {"frame", static_cast<std::int64_t>(read_.frames) - 1}};
  }
  std::string before = "{\"cut\":" + text(cut) + ",\"decisions\":[";
  before.reserve(before.size() + decisions_.size() + order_.size() + events_.size() + 32);
  for (const Decision& d : order_) {
    if (&d != order_.data()) before += ',';
    before.append(decisions_, d.at, d.size);
  }
  return before + "],\"events\":[" + events_ + "],\"frames\":[";
}

std::string ReplayPictures::dataAfterFrames() const {
  const json& header = read_.header;
  const json stepSeconds =
      header.contains("step_seconds") && header["step_seconds"].is_number() ? header["step_seconds"] : json();
  return "],\"height\":" + text(header["height"]) + ",\"players\":" + text(players_) +
         ",\"results\":" + text(read_.results) + ",\"seed\":" + text(header["seed"]) +
         ",\"step_seconds\":" + text(stepSeconds) + ",\"width\":" + text(header["width"]) + "}";
}

void ReplayPictures::readFrames(const TextOut& data, const TextOut& chart) const {
  if (data) data(dataBeforeFrames());
  FramesReading frames(*this, data, chart);
  source_(frames);
  if (frames.read() < read_.frames) {
    throw std::runtime_error(read_.path + " changed while its pictures were made: " + std::to_string(frames.read()) +
                             " frames, where it had " + std::to_string(read_.frames));
  }
  if (data) data(dataAfterFrames());
  if (chart) frames.chart()->write(read_.header["seed"], chart);
}

void ReplayPictures::writeData(const TextOut& data) const { readFrames(data, nullptr); }

void ReplayPictures::write(const TextOut& page, const TextOut& chart) const {
  if (!page) {
    readFrames(nullptr, chart);
    return;
  }
  std::string after;
  {
    auto [before, rest] = viewerPageAround("gzip-base64");
    page(before);
    after = std::move(rest);
  }
  PagePacker packer(page);
  readFrames([&packer](std::string_view piece) { packer.add(piece); }, chart);
  packer.finish();
  page(after);
}

}  // namespace arena
