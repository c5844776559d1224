#include "arena/tournament/results_files.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "arena/record/replay_reader.h"

namespace arena {
namespace {

std::string dumped(const nlohmann::json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

CheckedFile::CheckedFile(std::string path) : path_(std::move(path)), file_(std::fopen(path_.c_str(), "wb")) {
  if (file_ == nullptr) {
    throw std::runtime_error("cannot write the results to " + path_ + ": " + std::strerror(errno));
  }
}

CheckedFile::~CheckedFile() { close(); }

void CheckedFile::writeLine(const std::string& line) {
  if (file_ == nullptr || failed_) return;
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fputc('\n', file_) == EOF) fail(errno);
}

bool CheckedFile::close() {
  if (file_ != nullptr) {
    // A full disk may only show when the buffer goes out at the close.
    const bool closed = std::fclose(file_) == 0;
    const int error = errno;
    file_ = nullptr;
    if (!closed && !failed_) fail(error);
  }
  return !failed_;
}

void CheckedFile::fail(int error) {
  failed_ = true;
  std::fprintf(stderr, "arena: cannot write the results to %s: %s\n", path_.c_str(), std::strerror(error));
}

std::string TournamentResults::gamesPathFor(const std::string& resultsPath) {
  return besideReplay(resultsPath, ".games.jsonl");
}

TournamentResults::TournamentResults(const std::string& resultsPath)
    : summary_(resultsPath), games_(gamesPathFor(resultsPath)) {}

void TournamentResults::addGame(int index, const nlohmann::json& line) {
  waiting_.emplace(index, dumped(line, -1));
  for (auto next = waiting_.find(nextGame_); next != waiting_.end(); next = waiting_.find(nextGame_)) {
    games_.writeLine(next->second);
    waiting_.erase(next);
    ++nextGame_;
  }
}

bool TournamentResults::finish(const nlohmann::json& tournament) {
  summary_.writeLine(dumped(tournament, 2));
  const bool summaryWritten = summary_.close();
  return games_.close() && summaryWritten;
}

}  // namespace arena
