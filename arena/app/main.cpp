// arena: the local game server, or (--fast) a headless tournament.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include <asio.hpp>

#include "arena/app/options.h"
#include "arena/app/tournament.h"
#include "arena/net/server.h"
#include "arena/sim/replay.h"
#include "arena/sim/results.h"
#include "arena/viewer/viewer.h"

namespace {

using namespace arena;

std::string botList(const std::vector<Controller>& bots) {
  std::string list;
  for (const Controller c : bots) {
    if (!list.empty()) list += ',';
    list += controllerName(c);
  }
  return list.empty() ? "none" : list;
}

int runFast(const ArenaOptions& o) {
  TournamentSettings t;
  t.game = o.game;
  t.opponents = o.bots;
  t.games = o.games;
  t.decisions = o.decisions;
  t.threads = o.threads > 0 ? o.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::printf("arena --fast: seeds %llu..%llu, %d games of %d decisions, zephy against %s\n",
              static_cast<unsigned long long>(o.game.seed),
              static_cast<unsigned long long>(o.game.seed + static_cast<std::uint64_t>(o.games) - 1), o.games,
              o.decisions, botList(o.bots).c_str());
  std::fflush(stdout);
  std::fputs(tournamentTable(runTournament(t)).c_str(), stdout);
  return 0;
}

// The page to watch the game and the chart of the masses, beside the replay.
int writePictures(const std::string& replayPath) {
  const std::string page = besideReplay(replayPath, ".html"), chart = besideReplay(replayPath, ".svg");
  try {
    writeViewerPage(replayPath, page);
    writeMassChart(replayPath, chart);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "arena: %s\n", error.what());
    return 2;
  }
  std::printf("viewer: %s\nchart: %s\n", page.c_str(), chart.c_str());
  return 0;
}

void writeResults(const std::string& path, const Game& game) {
  std::ofstream out(path);
  out << resultsJson(game).dump(2) << '\n';
  if (!out) std::fprintf(stderr, "arena: cannot write results to %s\n", path.c_str());
}

int runServer(const ArenaOptions& o) {
  Game game(o.game);
  for (std::size_t i = 0; i < o.bots.size(); ++i) {
    if (!game.join(std::string(controllerName(o.bots[i])) + "-" + std::to_string(i + 1), o.bots[i])) {
      std::fprintf(stderr, "arena: no room for built-in opponent %zu\n", i + 1);
    }
  }
  std::unique_ptr<ReplayWriter> replay;
  if (!o.replayPath.empty()) {
    try {
      replay = std::make_unique<ReplayWriter>(o.replayPath, game, o.stepsPerFrame);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "arena: %s\n", error.what());
      return 2;
    }
  }
  asio::io_context io;
  std::optional<Server> server;
  try {
    server.emplace(io, game, o.server, replay.get());
  } catch (const asio::system_error& error) {
    std::fprintf(stderr, "arena: cannot listen on %s:%u: %s%s\n", o.server.bindAddress.c_str(),
                 static_cast<unsigned>(o.server.port), error.code().message().c_str(),
                 error.code() == asio::error::address_in_use ? " (is another game server running?)" : "");
    return 2;
  }
  std::printf("arena: seed %llu, world %gx%g, %d rain clouds, opponents %s, %g s of game time%s\n",
              static_cast<unsigned long long>(o.game.seed), o.game.width, o.game.height, o.game.rainClouds,
              botList(o.bots).c_str(), o.game.durationSeconds, o.server.lockstep ? ", lockstep" : "");
  std::printf("arena: listening on %s:%u\n", o.server.bindAddress.c_str(), static_cast<unsigned>(server->port()));
  std::fflush(stdout);

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](asio::error_code error, int) {
    if (error) return;
    std::printf("arena: interrupted, ending the game\n");
    server->stop();
  });
  server->onProgress([](const Game& g) {
    std::printf("%6.1f s ", g.time());
    for (const Player& p : g.players()) {
      std::printf(" | %.32s %s", p.name.c_str(), p.alive ? std::to_string(static_cast<int>(p.finalMass)).c_str() : "absorbed");
    }
    std::printf("\n");
    std::fflush(stdout);
  });
  server->start();
  while (!server->finished()) io.run_one();
  signals.cancel();
  io.run();

  std::printf("\narena: game over at %.1f s (frame %lld)\n", game.time(), static_cast<long long>(game.frame()));
  std::fputs(scoreboardText(game).c_str(), stdout);
  if (replay) {
    replay.reset();  // flushed and closed before it is read back
    std::printf("replay: %s\n", o.replayPath.c_str());
    writePictures(o.replayPath);
  }
  if (!o.resultsPath.empty()) {
    writeResults(o.resultsPath, game);
    std::printf("results: %s\n", o.resultsPath.c_str());
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const ArenaOptions options = parseOptions(argc, argv);
  if (!options.viewReplay.empty()) return writePictures(options.viewReplay);
  return options.fast ? runFast(options) : runServer(options);
}
