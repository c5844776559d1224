#include "arena/app/fast_mode.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

#include "arena/app/exit_status.h"
#include "arena/app/pictures.h"
#include "arena/app/progress.h"
#include "arena/app/results_files.h"
#include "arena/app/seating.h"
#include "arena/app/tournament.h"
#include "arena/app/tournament_table.h"
#include "arena/net/transcript.h"

namespace arena {
namespace {

TournamentSettings tournamentSettings(const ArenaOptions& o) {
  TournamentSettings t;
  t.game = o.game;
  t.opponents = o.bots;
  t.games = o.games;
  t.decisions = o.decisions;
  t.threads = o.threads > 0 ? o.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  t.replaySeeds = o.replaySeeds;
  t.replayDir = o.replayPath;
  t.stepsPerFrame = o.stepsPerFrame;
  return t;
}

std::string opponentList(const std::vector<Controller>& opponents) {
  const std::string list = controllerNames(opponents);
  return list.empty() ? "nobody" : list;
}

nlohmann::json settingsJson(const TournamentSettings& t) {
  nlohmann::json opponents = nlohmann::json::array();
  for (const Controller c : t.opponents) opponents.push_back(controllerName(c));
  return {{"first_seed", t.game.seed},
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
}

std::unique_ptr<ProgressLine> progressLine(const ArenaOptions& o) {
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  const std::optional<double> every = progressEvery(terminal, o.progressAsked);
  if (!every) return nullptr;
  return std::make_unique<ProgressLine>(stderr, o.games, terminal, *every);
}

// Each replay as a real-time game's: named, then its page and chart beside it; in game order.
int drawReplays(std::vector<std::pair<int, std::string>> replays) {
  std::sort(replays.begin(), replays.end());
  int status = kAllWell;
  for (const auto& [game, path] : replays) {
    std::printf("replay: %s\n", path.c_str());
    std::fflush(stdout);
    status = std::max(status, writePictures(path, kOutputLost));
  }
  return status;
}

int finishResults(TournamentResults& results, const TournamentSettings& t, const TournamentTable& table) {
  nlohmann::json tournament = {{"format", "arena-tournament"},
                               {"version", 1},
                               {"settings", settingsJson(t)},
                               {"games_file", std::filesystem::path(results.gamesPath()).filename().string()}};
  tournament.update(tableJson(table));
  if (!results.finish(tournament)) return kOutputLost;
  std::printf("results: %s\nresults: %s\n", results.path().c_str(), results.gamesPath().c_str());
  std::fflush(stdout);
  return kAllWell;
}

}  // namespace

int runFast(const ArenaOptions& o) {
  const TournamentSettings t = tournamentSettings(o);
  if (!t.replaySeeds.empty()) {
    const std::string problem = transcriptDirProblem(t.replayDir);
    if (!problem.empty()) {
      std::fprintf(stderr, "arena: cannot write replays into %s: %s\n", t.replayDir.c_str(), problem.c_str());
      return kCouldNotStart;
    }
  }
  std::optional<TournamentResults> results;
  if (!o.resultsPath.empty()) {
    try {
      results.emplace(o.resultsPath);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "arena: %s\n", error.what());
      return kCouldNotStart;
    }
  }
  std::printf("arena --fast: seeds %llu..%llu, %d games of %d decisions (%g s), world %gx%g, %d rain clouds, "
              "zephy against %s\n",
              static_cast<unsigned long long>(t.game.seed),
              static_cast<unsigned long long>(t.game.seed + static_cast<std::uint64_t>(t.games) - 1), t.games,
              t.decisions, gameSeconds(t.decisions), t.game.width, t.game.height, t.game.rainClouds,
              opponentList(t.opponents).c_str());
  std::fflush(stdout);

  const std::unique_ptr<ProgressLine> progress = progressLine(o);
  if (progress) progress->start();
  std::vector<std::pair<int, std::string>> replays;
  bool replayLost = false;
  const auto gameOver = [&](int game, const PlayedGame& played) {
    if (results) {
      nlohmann::json line = played.results;
      line["game"] = game + 1;
      results->addGame(game, line);
    }
    if (!played.replay.empty()) replays.emplace_back(game, played.replay);
    replayLost = replayLost || played.replayLost;
    if (progress) progress->gameDone();
  };
  std::vector<std::vector<Outcome>> games;
  try {
    games = runTournament(t, gameOver);
  } catch (const NoRoom& error) {
    if (progress) progress->interrupt();
    std::fprintf(stderr, "arena: %s\n", error.what());
    return kCouldNotStart;
  }
  if (progress) progress->finish();

  const TournamentTable table = summarize(games);
  std::fputs(tableText(table).c_str(), stdout);
  std::fflush(stdout);
  int status = drawReplays(replays);
  if (replayLost) status = kOutputLost;
  if (results) status = std::max(status, finishResults(*results, t, table));
  return status;
}

}  // namespace arena
