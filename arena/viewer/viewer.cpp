/*
 * Builds the replay page by filling markers in a template, and writes pages, charts and other text
 * to disk. The template is cut in two where the replay's data goes, so a caller can send the first
 * half, stream the data piece by piece, then send the second half. The last two functions do this
 * for a replay in memory: ReplayPictures makes the text and a TextFile takes it. A TextFile holds
 * back its errors until close(), so a writer has to end with that call to learn of a failure.
 */
#include "arena/viewer/viewer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "arena/record/page_arrays.h"
#include "arena/record/replay_format.h"
#include "arena/sim/limits.h"
#include "arena/viewer/viewer_page.h"
#include "game/protocol_words.h"

namespace arena {
namespace {

using nlohmann::json;

// Inside <script>, "</script>" or "<!--" in a player's name would end the data early:
// every '<' goes in as its JSON escape.
std::string scriptSafe(const std::string& jsonText) {
  std::string safe;
  safe.reserve(jsonText.size());
  for (const char c : jsonText) {
    if (c == '<') {
      safe += "\\u003c";
    } else {
      safe += c;
    }
  }
  return safe;
}

}  // namespace

// One pass over the input, so the '&' of an entity just added is not escaped again: "a<b" gives
// "a&lt;b". With both quotes replaced, the result also fits inside an attribute value.
std::string escapeMarkup(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

TextFile::TextFile(std::string what, std::string path)
    : what_(std::move(what)), path_(std::move(path)), file_(std::fopen(path_.c_str(), "wb")) {
  // A nonzero error_ is what marks the failure, hence EIO when errno says nothing. Nothing is
  // thrown until close().
  if (file_ == nullptr) error_ = errno != 0 ? errno : EIO;
}

TextFile::~TextFile() {
  // Reached with an open file only when close() was not called, for instance while an exception
  // unwinds; a failure here goes unreported.
  if (file_ != nullptr) std::fclose(file_);
}

void TextFile::write(std::string_view text) {
  // The first error stops all later writes, so its reason is the one reported. It also keeps a
  // file that never opened away from fwrite.
  if (error_ != 0 || text.empty()) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) error_ = errno != 0 ? errno : EIO;
}

void TextFile::close() {
  if (file_ != nullptr) {
    errno = 0;
    // A full disk may only show when the buffer goes out at the close.
    const bool closed = std::fclose(file_) == 0;
    // Cleared before the throw below, or the destructor would close the file a second time.
    file_ = nullptr;
    if (!closed && error_ == 0) error_ = errno != 0 ? errno : EIO;
  }
  if (error_ != 0) throw std::runtime_error("cannot write the " + what_ + " " + path_ + ": " + std::strerror(error_));
}

void writeFile(const std::string& what, const std::string& path, const std::string& text) {
  TextFile file(what, path);
  file.write(text);
  file.close();
}

json viewerData(const ReplayFile& replay) {
  std::string data;
  // Parsed from the same text the page is given, so the two cannot differ.
  ReplayPictures(replayInMemory(replay)).writeData([&data](std::string_view piece) { data += piece; });
  return json::parse(data);
}

namespace {

// What the page needs to read a replay file itself (a page that opens any replay): the
// words and places of the format and what a game can hold, as the reader above has them.
json replayWords() {
  using namespace replay;
  return {{"results", kResults},
          {"storm", kThunderstorm},
          {"rain", kRain},
          {"event", {{"join", kJoin}, {"leave", kLeave}, {"wind", kWind}, {"absorb", kAbsorb}, {"decision", kDecision}}},
          {"note", kNote},
          {"shapes", {{kLine, shapeNumbers(kLine)}, {kCircle, shapeNumbers(kCircle)}, {kCross, shapeNumbers(kCross)}}},
          {"colours", json::array_t(std::begin(game::kDrawColours), std::end(game::kDrawColours))},
          {"mostShapes", kMostShapes},
          {"mostNote", kMostNoteLength},
          {"mostPlayers", kMostPlayers},
          {"mostClouds", kMostClouds}};
}

std::pair<std::string, std::string> around(const char* form) {
  std::string text;
  // Joined before the search, so that a marker may lie across two parts.
  for (const char* part : kViewerPageParts) text += part;
  const auto put = [&text](const std::string& marker, const std::string& value) {
    // Only the first occurrence is replaced, and a marker the template lacks is passed over.
    if (const std::size_t at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), value);
  };
  put("/*PALETTE*/", json(kPalette).dump());
  put("/*ARRAYS*/", page::arraysJson().dump());
  put("/*FORMAT*/", std::string(replay::kPageFormat));
  put("/*WORDS*/", replayWords().dump());
  put("/*FORM*/", form);
  // Last: the data may hold anything, a marker's text among it.
  const std::string marker = "/*REPLAY*/";
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return {text, ""};
  return {text.substr(0, at), text.substr(at + marker.size())};
}

std::string pageWith(const char* form, const std::string& data) {
  const auto [before, after] = around(form);
  return before + data + after;
}

}  // namespace

std::pair<std::string, std::string> viewerPageAround(const char* form) { return around(form); }

// Plain JSON needs the escape; packed data is base64, which has no '<'.
std::string viewerPage(const std::string& data) { return pageWith("json", scriptSafe(data)); }

std::string openingViewerPage() { return pageWith("open", "null"); }

void writeViewerPage(const ReplayFile& replay, const std::string& pagePath) {
  TextFile page("viewer page", pagePath);
  ReplayPictures(replayInMemory(replay)).write(page.out(), nullptr);
  // Not reached if the reading throws: the destructor then closes the file, leaving what was
  // written so far.
  page.close();
}

void writeMassChart(const ReplayFile& replay, const std::string& svgPath) {
  TextFile chart("mass chart", svgPath);
  ReplayPictures(replayInMemory(replay)).write(nullptr, chart.out());
  chart.close();
}

}  // namespace arena
