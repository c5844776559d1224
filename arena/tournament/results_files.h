// A fast run's --results: the tournament as one JSON file, and beside it one line per game.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace arena {

/// A file written line by line, every write checked; the first failure is said once on
/// standard error and nothing more is written.
class CheckedFile {
 public:
  /// Creates (or empties) the file; throws std::runtime_error naming it when it cannot.
  explicit CheckedFile(std::string path);
  ~CheckedFile();
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;

  void writeLine(const std::string& line);
  /// Closes the file; false when any write failed.
  bool close();
  const std::string& path() const { return path_; }

 private:
  void fail(int error);

  std::string path_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

class TournamentResults {
 public:
  /// The per-game file beside the results: results.json -> results.games.jsonl.
  static std::string gamesPathFor(const std::string& resultsPath);

  /// Creates both files, so that a path that takes none is known before any game is played;
  /// throws std::runtime_error naming the file when one cannot be created.
  explicit TournamentResults(const std::string& resultsPath);

  /// A game's line, as games end in whatever order: written once every game before it is.
  void addGame(int index, const nlohmann::json& line);
  /// Writes the tournament file and closes both; false when any write failed.
  bool finish(const nlohmann::json& tournament);

  const std::string& path() const { return summary_.path(); }
  const std::string& gamesPath() const { return games_.path(); }

 private:
  CheckedFile summary_;
  CheckedFile games_;
  int nextGame_ = 0;
  std::map<int, std::string> waiting_;  ///< lines of games that ended before an earlier one
};

}  // namespace arena
