/*
 * Runs a tournament without a window, or sums up one from a tally file, through a single path
 * ending in playTournament. Whatever can be refused up front (folders, the tally, player programs,
 * results files) is settled before the first game, and such a refusal returns kCouldNotStart.
 * Played and tallied games then go through one callback, which adds result lines, collects replays
 * and moves the progress line on. After the last game the table is printed, the replays are drawn
 * and the results are finished; from there on the exit status only reports lost output.
 */
#include "arena/app/fast_mode.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "arena/app/exit_status.h"
#include "arena/app/pictures.h"
#include "arena/app/program_games.h"
#include "arena/tournament/progress.h"
#include "arena/tournament/results_files.h"
#include "arena/tournament/seating.h"
#include "arena/tournament/tally.h"
#include "arena/tournament/tournament.h"
#include "arena/tournament/tournament_table.h"
#include "arena/net/player_clock.h"
#include "arena/protocol/transcript.h"
#include "arena/programs/host_game.h"
#include "arena/programs/isolation.h"
#include "arena/programs/program_tournament.h"
#include "arena/sim/rules.h"
#include "arena/system/output_file.h"
#include "arena/system/this_process.h"

namespace arena {
namespace {

TournamentSettings tournamentSettings(const TournamentOptions& o) {
  TournamentSettings t;
  t.game = o.game;
  t.opponents = o.bots;
  t.games = o.games;
  t.decisions = o.decisions;
  // hardware_concurrency may return 0 when the count is unknown, so at least one thread is used.
  // An explicit count above 0 is taken as it is.
  t.threads = o.threads > 0 ? o.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  t.replaySeeds = o.replaySeeds;
  t.replayDir = o.replayPath;
  t.stepsPerFrame = o.stepsPerFrame;
  return t;
}

std::string opponentsOrNobody(const std::vector<Controller>& opponents) {
  const std::string list = controllerNames(opponents);
  return list.empty() ? "nobody" : list;
}

std::string contestantList(const TournamentOptions& o) {
  if (o.programs.empty()) return kContestantName;
  std::string list;
  // The separator goes before every label but the first: labels a and b give "a, b".
  for (const PlayerProgram& p : o.programs) list += (list.empty() ? "" : ", ") + p.label;
  return list;
}

// Describes the tournament for the results file. Both seeds are inclusive: first seed 100 with 50
// games gives last_seed 149. The keys about programs are present only when player programs were
// given.
nlohmann::json settingsJson(const TournamentSettings& t, const TournamentOptions& o) {
  nlohmann::json opponents = nlohmann::json::array();
  for (const Controller c : t.opponents) opponents.push_back(controllerName(c));
  nlohmann::json settings = {{"first_seed", t.game.seed},
                             {"last_seed", t.game.seed + static_cast<std::uint64_t>(t.games) - 1},
                             {"games", t.games},
                             {"decisions", t.decisions},
                             {"game_seconds", gameSeconds(t.decisions)},
                             {"width", t.game.width},
                             {"height", t.game.height},
                             {"rain_clouds", t.game.rainClouds},
                             {"max_clouds", t.game.maxClouds},
                             {"player_mass", t.game.playerMass},
                             {"contestant", kContestantName},
                             {"opponents", opponents},
                             {"replay_seeds", t.replaySeeds}};
  if (o.programs.empty()) return settings;
  // Player programs are the contestants: how they were run.
  nlohmann::json programs = nlohmann::json::array();
  for (const PlayerProgram& p : o.programs) programs.push_back({{"label", p.label}, {"command", p.command}});
  // Replaces the fixed contestant name set above with the programs' own labels.
  settings["contestant"] = contestantList(o);
  settings["programs"] = programs;
  // The option counts simulation steps; the file gives the same span in seconds.
  settings["lockstep_seconds"] = static_cast<double>(o.lockstepSteps) * kStepSeconds;
  settings["join_timeout"] = o.bounds.joinTimeoutSeconds;
  settings["turn_timeout"] = o.bounds.turnTimeoutSeconds;
  return settings;
}

// Returns null when progressEvery gives no interval, so callers test the pointer before each use.
// The line goes to standard error and leaves standard output to the table and file names.
std::unique_ptr<ProgressLine> progressLine(const TournamentOptions& o) {
  const bool terminal = system::errorsGoToTerminal();
  const std::optional<double> every = progressEvery(terminal, o.progressAsked);
  if (!every) return nullptr;
  return std::make_unique<ProgressLine>(stderr, o.games, terminal, *every);
}

// Each replay as a real-time game's: named, then its page and chart beside it; in game order.
int drawReplays(std::vector<std::pair<int, std::string>> replays) {
  // Replays were collected in the order the games were reported; pairs compare by game number
  // first, which restores game order.
  std::sort(replays.begin(), replays.end());
  int status = kAllWell;
  for (const auto& [game, path] : replays) {
    std::printf("replay: %s\n", path.c_str());
    std::fflush(stdout);
    // The larger status is kept, so a replay drawn well (0) after one that failed (3) does not
    // hide the failure.
    status = std::max(status, writePictures(path, kOutputLost));
  }
  return status;
}

// The games of a tally, each checked to be one of this tournament's, played with its
// settings and players and placed by its rule, every seed once.
std::vector<nlohmann::json> readTallyFile(const TournamentOptions& o, const std::string& tallyPath) {
  std::ifstream in(tallyPath, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + tallyPath);
  // The rules come from this command line's options, so the tally must match what the same options
  // would have played.
  TallyRules rules{o.game.seed, o.games, o.decisions, o.game.playerMass, o.bots};
  for (const PlayerProgram& p : o.programs) rules.programs.push_back(p.label);
  return readTally(in, tallyPath, rules);
}

// Feeds tallied games to the same callback as played ones. A game's position in the vector becomes
// its number, and its replay stays empty, so nothing is drawn for it.
std::vector<std::vector<Outcome>> tallyGames(std::vector<nlohmann::json> games, const GameOver& gameOver) {
  std::vector<std::vector<Outcome>> outcomes;
  for (std::size_t i = 0; i < games.size(); ++i) {
    PlayedGame played;
    // The outcomes must be read before the next line moves the game's JSON away.
    played.outcomes = outcomesOf(games[i]);
    played.results = std::move(games[i]);
    gameOver(static_cast<int>(i), played);
    // Moved only after the callback has seen the whole game.
    outcomes.push_back(std::move(played.outcomes));
  }
  return outcomes;
}

// Completes the results with the settings and the table. The file names are printed only once
// finish has succeeded, so a name on standard output stands for a finished file.
int finishResults(TournamentResults& results, const TournamentSettings& t, const TournamentOptions& o,
                  const TournamentTable& table) {
  nlohmann::json tournament = {{"format", "arena-tournament"},
                               {"version", 1},
                               {"settings", settingsJson(t, o)},
                               {"games_file", std::filesystem::path(results.gamesPath()).filename().string()}};
  tournament.update(tableJson(table));
  if (!results.finish(tournament)) return kOutputLost;
  std::printf("results: %s\nresults: %s\n", results.path().c_str(), results.gamesPath().c_str());
  std::fflush(stdout);
  return kAllWell;
}

// The folder the tournament writes `what` into, made where missing and known to take files.
bool madeFolder(const std::string& folder, const char* what) {
  // The second check runs only if the folder could be made, so the first problem found is the one
  // reported.
  std::string problem = system::makeFolder(folder);
  if (problem.empty()) problem = transcriptDirProblem(folder);
  if (problem.empty()) return true;
  std::fprintf(stderr, "arena: cannot write %s into %s: %s\n", what, folder.c_str(), problem.c_str());
  return false;
}

// The tournament, played or (a tally path given) summed up.
int playTournament(const TournamentOptions& o, const std::string& tallyPath) {
  const TournamentSettings t = tournamentSettings(o);
  // The replay folder matters only if some seed's replay is wanted; otherwise a bad path does not
  // stop the tournament.
  if (!t.replaySeeds.empty() && !madeFolder(t.replayDir, "replays")) return kCouldNotStart;
  if (!o.programs.empty() && !o.programLogDir.empty() && !madeFolder(o.programLogDir, "the programs' logs")) {
    return kCouldNotStart;
  }
  // A tally is read, and player programs are known to be contained, before the results
  // files are made: a refusal leaves earlier files of the same name as they were.
  std::optional<ProgramTournament> programs;
  std::vector<nlohmann::json> tallied;
  std::string how;
  if (!tallyPath.empty()) {
    try {
      tallied = readTallyFile(o, tallyPath);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "arena: %s\n", error.what());
      return kCouldNotStart;  // a tally that does not add up is bad input
    }
    how = ", summed up from " + tallyPath;
  } else if (!o.programs.empty()) {
    try {
      programs = programTournament(o);
    } catch (const ProgramsRefused& refusal) {
      std::fprintf(stderr, "arena: %s\n", refusal.what());
      return kCouldNotStart;
    }
    how = programs->atOnce == 1 ? ", lockstep over TCP, one game at a time"
                                : ", lockstep over TCP, up to " + std::to_string(programs->atOnce) + " games at once";
  }
  // Stays empty without a results path; the callback and the end of this function both test it.
  std::optional<TournamentResults> results;
  if (!o.resultsPath.empty()) {
    try {
      results.emplace(o.resultsPath);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "arena: %s\n", error.what());
      return kCouldNotStart;
    }
  }
  // The casts match %llu, since std::uint64_t is not unsigned long long on every platform.
  std::printf(
      "arena --fast: seeds %llu..%llu, %d games of %d decisions (%g s), world %gx%g, %d rain clouds, "
      "%s against %s%s\n",
      static_cast<unsigned long long>(t.game.seed),
      static_cast<unsigned long long>(t.game.seed + static_cast<std::uint64_t>(t.games) - 1), t.games, t.decisions,
      gameSeconds(t.decisions), t.game.width, t.game.height, t.game.rainClouds, contestantList(o).c_str(),
      opponentsOrNobody(t.opponents).c_str(), how.c_str());
  std::fflush(stdout);

  const std::unique_ptr<ProgressLine> progress = progressLine(o);
  if (progress) progress->start();
  std::vector<std::pair<int, std::string>> replays;
  bool replayLost = false;
  std::set<std::string> slowClocksTold;
  // Called once for each finished game, whichever source it comes from. It changes the locals
  // above through references and takes no lock, so calls must not overlap, and none may come after
  // this function returns.
  const auto gameOver = [&](int game, const PlayedGame& played) {
    warnOfSlowClocks(slowClocksTold, played.slowClocks);
    if (results) {
      nlohmann::json line = played.results;
      // Games count from 0 in the code and from 1 in the file: game 0 is written as 1. The line is
      // a copy because the played game is const.
      line["game"] = game + 1;
      results->addGame(game, line);
    }
    if (!played.replay.empty()) replays.emplace_back(game, played.replay);
    replayLost = replayLost || played.replayLost;
    if (progress) progress->gameDone();
  };
  std::vector<std::vector<Outcome>> games;
  try {
    if (!tallyPath.empty()) {
      games = tallyGames(std::move(tallied), gameOver);
    } else if (programs) {
      games = runProgramTournament(*programs, gameOver);
    } else {
      games = runTournament(t, gameOver);
    }
  } catch (const NoRoom& error) {
    // The progress line shares standard error with the message, so it is interrupted first. Having
    // no room for a player counts as a failed start (2); other exceptions at this point mean a
    // failed game (4).
    if (progress) progress->interrupt();
    std::fprintf(stderr, "arena: %s\n", error.what());
    return kCouldNotStart;
  } catch (const std::exception& error) {
    if (progress) progress->interrupt();
    std::fprintf(stderr, "arena: %s\n", error.what());
    return kGameFailed;
  }
  // Ended before the table is printed, as both may appear on the same terminal.
  if (progress) progress->finish();

  const TournamentTable table = summarize(games);
  std::fputs(tableText(table).c_str(), stdout);
  std::fflush(stdout);
  // The table is already flushed by now, so it can be read while the pictures are drawn.
  int status = drawReplays(replays);
  if (replayLost) status = kOutputLost;
  if (results) status = std::max(status, finishResults(*results, t, o, table));
  return status;
}

}  // namespace

int runFast(const TournamentOptions& options) { return playTournament(options, ""); }

// The same options give both the tally's path and the settings its games are checked against.
int runTally(const TallyOptions& options) { return playTournament(options, options.tallyPath); }

}  // namespace arena
