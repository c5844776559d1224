// The league on disk: one SQLite database file (WAL, foreign keys on), its schema versioned
// and migrated forward on opening, every write in a transaction of its own, so that a kill
// at any moment leaves either the whole game recorded or none of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "arena/ladder/glicko.h"
#include "arena/ladder/replay_keeping.h"

struct sqlite3;

namespace arena::ladder {

/// The disk (or the file-size limit) refused a write: nothing of it was kept, and the league
/// waits rather than loses games.
class StoreFull : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class EntryState { Active, Paused, Retired };
const char* stateName(EntryState state);

struct Entry {
  int id = 0;
  std::string label;
  bool program = true;        ///< a player program; else a built-in opponent
  std::string command;        ///< the program's command, or the built-in's name
  std::optional<int> parent;  ///< the entry it is a new version of
  EntryState state = EntryState::Active;
  Rating rating;
  int games = 0;
  int wins = 0;                ///< games placed first
  double meanPlace = 0;        ///< over its games; 0 without any
  std::string pausedWhy = {};  ///< why it is paused, when the league paused it
};

/// What a program printed in one game: its last bytes, and how many before them were not kept.
struct ProgramOutput {
  int entry = 0;
  std::string text;
  std::uint64_t dropped = 0;
  int game = 0;  ///< the recorded game's id, when read back
};

/// The bytes of a program's output kept for each game, its last ones, and for how many of
/// its newest games.
inline constexpr std::size_t kOutputKept = std::size_t{64} * 1024;
inline constexpr std::size_t kOutputsKept = 20;

/// Where a new version of an entry starts: its parent's rating, the deviation widened by
/// this much (in quadrature), at most a newcomer's: the new code is like the old, not the same.
inline constexpr double kNewVersionSpread = 150;
Rating newVersionRating(const Rating& parent);

/// One placed player of a finished game.
struct Placed {
  int entry = 0;
  int place = 1;  ///< 1 is best; ties share a place
  double finalMass = 0;
  std::string forfeit;  ///< why it lost by default, if it did
  Rating before, after;
};

struct GameRecord {
  std::uint64_t seed = 0;
  std::string results;  ///< the game's results, as JSON
  std::string replay;   ///< its replay, packed; may be empty
  std::vector<Placed> placed;
  std::vector<ProgramOutput> outputs = {};  ///< what each program printed
};

/// One entry's part in one recorded game.
struct EntryGame {
  int game = 0;
  std::uint64_t seed = 0;
  int place = 1;
  int seats = 0;  ///< players in that game
  double finalMass = 0;
  std::string forfeit;
  Rating before, after;  ///< rating and deviation (the volatility is not kept per game)
};

/// A recorded game as it is kept.
struct StoredGame {
  int id = 0;
  std::uint64_t seed = 0;
  std::string results;
  std::string replay;          ///< packed; may be empty
  std::vector<Placed> placed;  ///< best place first
};

/// One recorded game's entries, best first, and their places (a shared place is a tie).
struct FinishingOrder {
  int game = 0;  ///< the recorded game's id
  std::vector<int> entries;
  std::vector<int> places;
};

/// What pruning replays did.
struct Pruned {
  int replays = 0;          ///< games whose replays were let go
  std::uint64_t bytes = 0;  ///< their bytes
};

/// What the league's replays take.
struct KeptReplays {
  int replays = 0;
  std::uint64_t bytes = 0;
};

/// The write-ahead log is cut back to this once folded into the file.
inline constexpr std::int64_t kMostLogBytes = std::int64_t{64} << 20;

enum class Access {
  ReadWrite,  ///< made when missing, its schema brought up to date
  ReadOnly,   ///< read only, as it is (also on a read-only mount)
};

class LadderStore {
 public:
  /// Opens the database (read-write: creates it and brings its schema up to date). Throws
  /// std::runtime_error when the file is no league's, is newer than this program, or, read
  /// only, is missing or older than this program.
  explicit LadderStore(const std::string& path, Access access = Access::ReadWrite);
  ~LadderStore();
  LadderStore(const LadderStore&) = delete;
  LadderStore& operator=(const LadderStore&) = delete;

  /// The schema's version, and the newest this program knows.
  int schemaVersion();
  static int newestSchema();

  /// Registers an entry, rated `start` (a newcomer's 1500 ± 350 when none); throws
  /// std::invalid_argument when the label is taken.
  int addEntry(const std::string& label, bool program, const std::string& command, std::optional<int> parent = {},
               const std::optional<Rating>& start = {});
  /// Throws std::invalid_argument when no entry has the label. `why`: the league's reason
  /// for pausing it, shown with it; resumed, its forfeits in a row count afresh.
  void setState(const std::string& label, EntryState state, const std::string& why = "");
  /// The games the entry lost by default since the last it played out (or was resumed).
  int forfeitsInARow(int entry);
  std::vector<Entry> entries();
  std::optional<Entry> entry(const std::string& label);

  /// Records a finished game and its players' new ratings at once. Returns its id; a game
  /// of a seed recorded already is not recorded twice (its id is returned).
  int recordGame(const GameRecord& game);
  int games();
  /// Every recorded game's line of the games file, by seed: what --tally reads.
  std::vector<std::string> gameLines();
  /// The entry's newest `newest` games (all with 0), oldest first; `onlyForfeits`: only the
  /// games it lost by default.
  std::vector<EntryGame> gamesOf(int entry, std::size_t newest, bool onlyForfeits = false);
  std::optional<StoredGame> game(int id);
  /// What the programs of a recorded game printed, by entry; none once pruned (each
  /// program's newest kOutputsKept games are kept).
  std::vector<ProgramOutput> outputsOf(int game);
  /// The entry's newest outputs, newest first.
  std::vector<ProgramOutput> outputsOfEntry(int entry, std::size_t newest);
  /// Every recorded game's entries, best place first (a shared place in entry order), by
  /// id; only those of the games after `afterGame` (ids grow as games are recorded).
  std::vector<FinishingOrder> finishingOrders(int afterGame = 0);
  /// The seed after the last one recorded (or handed out), from which new games draw theirs.
  std::uint64_t nextSeed();

  /// SQLite's own check of the whole file: "ok" when sound.
  std::string integrityCheck();

  /// Lets go of the replays `keeping` no longer keeps, as of `now`, at most `most` of them
  /// (so that a league that kept more before is pruned a little at a time, game by game).
  /// Their games' results stay; the file reuses their pages for the games to come.
  Pruned pruneReplays(const ReplayKeeping& keeping, std::chrono::system_clock::time_point now, std::size_t most = 64);
  KeptReplays keptReplays();

 private:
  void execute(const std::string& sql);
  void openReadOnly();
  void checkSchema();
  void migrate();
  void tallyNewGames();
  void keepOutput(int game, const ProgramOutput& output);
  int gameOfSeed(std::uint64_t seed);

  sqlite3* db_ = nullptr;
  std::string path_;
  // Each entry's games, wins and places summed, over the games up to talliedTo_: kept, so
  // that entries() reads only the placings recorded since (a league's every placing would
  // take it a quarter of a second at 100,000 games).
  struct Tally {
    int games = 0, wins = 0;
    std::int64_t places = 0;
  };
  std::map<int, Tally> tally_;
  int talliedTo_ = 0;
};

}  // namespace arena::ladder
