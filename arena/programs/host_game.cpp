#include "arena/programs/host_game.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <asio.hpp>

#include "arena/app/seating.h"
#include "arena/net/server.h"
#include "arena/programs/isolation.h"
#include "arena/sim/replay.h"
#include "arena/sim/results.h"

namespace arena {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct Running {
  const PlayerProgram* program;
  int pid = -1;
  std::optional<int> player;  ///< its seat, once it joined
  std::string ended;          ///< how it ended, once it did
};

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Collects programs that ended by themselves, so that their fate can be told.
void noteEnded(std::vector<Running>& programs) {
  for (Running& r : programs) {
    if (r.pid <= 0 || !r.ended.empty()) continue;
    const programs::Ended e = programs::programEnded(r.pid);
    if (e.ended) r.ended = e.how;
  }
}

// Starts one program and waits for it to join: it is seated as the next network player.
void seat(Running& r, asio::io_context& io, Server& server, const Game& game, double joinTimeout,
          const std::string& log) {
  const int joinedBefore = server.joinedPlayers();
  r.pid = programs::startProgram(r.program->command, log);
  const Clock::time_point deadline = Clock::now() + seconds(joinTimeout);
  while (server.joinedPlayers() == joinedBefore && Clock::now() < deadline && r.ended.empty()) {
    io.run_one_for(std::chrono::milliseconds(10));
    if (const programs::Ended e = programs::programEnded(r.pid); e.ended) r.ended = e.how;
  }
  if (server.joinedPlayers() > joinedBefore) r.player = game.players().back().id;
}

std::string forfeitOf(const Running& r, const Player* p, const Server& server, double joinTimeout) {
  const std::string how = r.ended.empty() ? "" : " (" + r.ended + ")";
  if (!r.player) {
    return r.ended.empty() ? "never joined in " + json(joinTimeout).dump() + " s" : "never joined" + how;
  }
  if (!p->alive || p->connected) return "";
  if (server.cutOffPlayers().count(p->id) > 0) return "kept the game waiting and was cut off" + how;
  return "left the game before its end" + how;
}

// The results, the programs marked, and whoever lost by default placed after the rest.
json resultsOf(const Game& game, const std::vector<Running>& programs, const Server& server, double joinTimeout) {
  json results = resultsJson(game);
  json finishers = json::array(), forfeits = json::array();
  for (json& entry : results["players"]) {
    const int id = entry["id"].get<int>();
    const auto seated = std::find_if(programs.begin(), programs.end(), [id](const Running& r) { return r.player == id; });
    entry["contestant"] = seated != programs.end();
    if (seated != programs.end()) {
      entry["program"] = seated->program->label;
      const std::string forfeit =
          forfeitOf(*seated, &game.players()[static_cast<std::size_t>(id)], server, joinTimeout);
      if (!forfeit.empty()) {
        entry["forfeit"] = forfeit;
        entry["survived"] = false;
        forfeits.push_back(entry);
        continue;
      }
    }
    finishers.push_back(entry);
  }
  for (const Running& r : programs) {
    if (r.player) continue;
    forfeits.push_back({{"id", nullptr}, {"name", r.program->label}, {"kind", "network"}, {"start_mass", game.settings().playerMass},
                        {"final_mass", 0}, {"survived", false}, {"contestant", true}, {"program", r.program->label},
                        {"forfeit", forfeitOf(r, nullptr, server, joinTimeout)}});
  }
  json players = finishers;
  for (json& f : forfeits) players.push_back(std::move(f));
  for (std::size_t i = 0; i < players.size(); ++i) players[i]["place"] = static_cast<int>(i) + 1;
  results["players"] = std::move(players);
  return results;
}

std::string logPath(const ProgramGame& g, std::size_t index) {
  if (g.logDir.empty()) return "";
  return g.logDir + "/seed-" + std::to_string(g.game.seed) + "-" + std::to_string(index + 1) + "-" +
         g.programs[index].label + ".log";
}

}  // namespace

HostedGame hostProgramGame(const ProgramGame& g) {
  Game game(g.game);
  seatPlayers(game, opponentSeats(g.opponents));
  std::unique_ptr<ReplayWriter> replay;
  if (!g.replayPath.empty()) replay = std::make_unique<ReplayWriter>(g.replayPath, game, g.stepsPerFrame);

  ServerOptions options;
  options.lockstep = true;
  options.lockstepSteps = g.lockstepSteps;
  options.waitPlayers = static_cast<int>(g.programs.size());
  options.turnTimeoutSeconds = g.turnTimeoutSeconds;
  // The turn timeout is the one that judges players; the idle one only sees to connections
  // that never name themselves.
  options.idleTimeoutSeconds = g.turnTimeoutSeconds + g.joinTimeoutSeconds + 10;
  asio::io_context io;
  std::optional<Server> listening;
  try {
    listening.emplace(io, game, options, replay.get());
  } catch (const asio::system_error& error) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " +
                             error.code().message());
  }
  Server& server = *listening;
  server.start();

  std::vector<Running> programs;
  for (const PlayerProgram& program : g.programs) programs.push_back({&program, -1, std::nullopt, ""});
  try {
    for (std::size_t i = 0; i < programs.size(); ++i) {
      seat(programs[i], io, server, game, g.joinTimeoutSeconds, logPath(g, i));
    }
    server.stopWaitingForPlayers();
    while (!server.finished()) {
      io.run_one_for(std::chrono::milliseconds(100));
      noteEnded(programs);
    }
  } catch (...) {
    for (Running& r : programs) {
      if (r.pid > 0) programs::endProgram(r.pid, !r.ended.empty());
    }
    throw;
  }
  noteEnded(programs);
  HostedGame hosted{resultsOf(game, programs, server, g.joinTimeoutSeconds), replay && replay->ok()};
  for (Running& r : programs) {
    if (r.pid > 0) programs::endProgram(r.pid, !r.ended.empty());
  }
  return hosted;
}

}  // namespace arena
