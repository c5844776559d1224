#include "arena/programs/host_game.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "arena/tournament/seating.h"
#include "arena/net/player_clock.h"
#include "arena/net/server.h"
#include "arena/programs/isolation.h"
#include "arena/programs/program_clock.h"
#include "arena/programs/socket_owner.h"
#include "arena/record/replay_writer.h"
#include "arena/record/results.h"

namespace arena {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct Running {
  const PlayerProgram* program = nullptr;
  std::string log;
  programs::StartedProgram started;
  std::optional<Clock::time_point> runningSince;  ///< its command runs
  std::optional<Clock::time_point> turnSince;     ///< it may take its seat
  std::optional<int> player;                      ///< its seat, once it joined
  std::string ended;                              ///< how it ended, once it did
  bool tooSlow = false;                           ///< its join clock ran out before it joined or ended
  bool groupEnded = false;                        ///< what it started was ended with it
  std::optional<Clock::time_point> clockFrom;     ///< its join clock runs: it runs, and may sit down
  std::chrono::nanoseconds shortBefore{};         ///< processors were short before its clock ran
  std::optional<programs::ProgramCgroup> group;   ///< its memory and processes, where the machine has them
  bool sandboxed = false;                         ///< it runs in the sandbox
  bool overProcessorTime = false;                 ///< the system ended it for its processor time
  bool overOutput = false;                        ///< or for writing past its file-size bound
  bool slowClock = false;                         ///< it joined, and its clock was not sped up
  Clock::time_point nextLogLook;                  ///< when its log's size is looked at again
};

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Collects programs that ended by themselves, so that their fate can be told, and notes
// those whose command now runs.
void notePrograms(std::vector<Running>& programs) {
  for (Running& r : programs) {
    if (!r.runningSince && programs::programRunning(r.started.started)) r.runningSince = Clock::now();
    if (r.started.pid <= 0 || !r.ended.empty()) continue;
    const programs::Ended e = programs::programEnded(r.started.pid, r.sandboxed);
    if (e.ended) {
      r.ended = e.how;
      r.overProcessorTime = e.overProcessorTime;
      r.overOutput = e.overOutput;
    }
  }
}

// Where the system bounds no file's size (Windows), a program whose log has reached its bound
// is ended at once, and loses for it; Linux's file-size limit stops its writes before.
void endOverlongLogs(std::vector<Running>& programs, std::uint64_t outputBytes) {
  const Clock::time_point now = Clock::now();
  for (Running& r : programs) {
    if (r.log.empty() || r.started.pid <= 0 || !r.ended.empty() || now < r.nextLogLook) continue;
    r.nextLogLook = now + std::chrono::milliseconds(50);
    std::error_code error;
    if (std::filesystem::file_size(r.log, error) < outputBytes || error) continue;
    programs::endProgram(r.started.pid, false);
    r.ended = "ended by the arena";
    r.overOutput = true;
    r.groupEnded = true;
  }
}

// Whether the program whose turn it is has taken its seat or will never take it. One that
// ended has whatever it said before it ended heard out: a NAME it sent is its seat, however
// soon it died after.
bool settle(Running& r, int entrant, Server& server, double joinTimeout) {
  r.player = server.seatOf(entrant);
  if (r.player) return true;
  if (!r.ended.empty()) {
    if (!std::exchange(r.groupEnded, true))
      programs::endProgram(r.started.pid, true);  // nothing it left can join for it
    server.takeWaitingConnections(entrant);
    if (server.connectionsOf(entrant) == 0) return true;
  }
  // Its clock runs from when it runs and may sit down, not while the machine starts it or
  // the programs before it take their seats, nor while the machine is too busy to run it.
  const Clock::time_point now = Clock::now();
  if (!r.clockFrom && r.runningSince) {
    r.clockFrom = now;
    r.shortBefore = programs::timeProcessorsWereShort();
  }
  if (!r.clockFrom) return now - *r.turnSince >= seconds(joinTimeout * kMostWallTimePerTimeout);
  return timeLeft(now - *r.clockFrom, programs::timeProcessorsWereShort() - r.shortBefore, joinTimeout) <=
         Clock::duration::zero();
}

// Seats the programs in their order: each is let in once those before it are settled, and
// waits (its connections unread) until then.
void seatPrograms(std::vector<Running>& programs, asio::io_context& io, Server& server, const ProgramGame& g) {
  for (std::size_t i = 0; i < programs.size(); ++i) {
    Running& r = programs[i];
    const int entrant = static_cast<int>(i);
    r.turnSince = Clock::now();
    server.admit(entrant);
    while (!settle(r, entrant, server, g.joinTimeoutSeconds)) {
      io.run_one_for(std::chrono::milliseconds(10));
      notePrograms(programs);
      endOverlongLogs(programs, g.limits.outputBytes);
    }
    // However it ends after this (refused at the door, it may well exit in error), it was
    // too slow, and is told so.
    r.tooSlow = !r.player && r.ended.empty();
    if (!r.player) server.shut(entrant);
  }
}

// Whether every process of a seated program runs with the clock library (the sandbox's own
// processes aside): one the library could not reach keeps the machine's time.
void checkClocks(std::vector<Running>& programs, const ProgramGame& g, const std::string& bubblewrap) {
  if (g.clockSpeed <= 1) return;
  for (Running& r : programs) {
    if (!r.player || !r.ended.empty() || r.started.pid <= 0) continue;
    for (const int pid : programs::processTree(r.started.pid)) {
      std::error_code error;
      const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
      if (error || (!bubblewrap.empty() && exe == bubblewrap)) continue;
      if (!programs::clockLibraryLoaded(pid, g.clockLibrary)) r.slowClock = true;
    }
  }
}

// What to try, and what the program said, for one that never joined.
std::string neverJoinedHint(const Running& r, const ProgramGame& g) {
  std::string hint = " (a busy machine starts programs slowly: " + g.slowStartHint;
  if (r.log.empty()) return hint + "; --player-logs keeps what it prints)";
  std::error_code error;
  const auto size = std::filesystem::file_size(r.log, error);
  if (!error && size == 0) return hint + "; it printed nothing)";
  return hint + "; what it printed is " + (g.logsShownAt.empty() ? "in " + r.log : g.logsShownAt) + ")";
}

std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// The bound a program ran into, if it did: it loses its game for it, however it played.
std::string boundHit(const Running& r, const programs::SandboxLimits& limits) {
  const programs::ProgramCgroup::Hits hits = r.group ? r.group->hits() : programs::ProgramCgroup::Hits{};
  if (hits.memory) return "used more than its " + megabytes(limits.memoryBytes) + " of memory";
  if (hits.processes) return "tried to run more than " + std::to_string(limits.processes) + " processes at once";
  if (r.overProcessorTime || hits.processorTime)
    return "used more than its " + std::to_string(limits.cpuSeconds) + " s of processor time";
  // A program may ignore SIGXFSZ, and its write fails instead: its log is full all the same.
  std::error_code error;
  const bool logFull = !r.log.empty() && std::filesystem::file_size(r.log, error) >= limits.outputBytes && !error;
  if (r.overOutput || logFull) return "wrote more than its " + megabytes(limits.outputBytes) + " of output";
  return "";
}

std::string forfeitOf(const Running& r, const Player* p, const Server& server, const ProgramGame& g) {
  const double joinTimeout = g.joinTimeoutSeconds;
  const std::string how = r.ended.empty() ? "" : " (" + r.ended + ")";
  if (const std::string bound = boundHit(r, g.limits); !bound.empty()) return bound + how;
  if (!r.player) {
    return r.tooSlow || r.ended.empty() ? "never joined in " + json(joinTimeout).dump() + " s" + neverJoinedHint(r, g)
                                        : "never joined" + how;
  }
  if (!p->alive || p->connected) return "";
  if (server.cutOffPlayers().count(p->id) > 0) return "kept the game waiting and was cut off" + how;
  return "left the game before its end" + how;
}

// The results, the programs marked, and whoever lost by default placed after the rest.
json resultsOf(const Game& game, const std::vector<Running>& programs, const Server& server, const ProgramGame& g) {
  json results = resultsJson(game);
  json finishers = json::array(), forfeits = json::array();
  for (json& entry : results["players"]) {
    const int id = entry["id"].get<int>();
    const auto seated =
        std::find_if(programs.begin(), programs.end(), [id](const Running& r) { return r.player == id; });
    entry["contestant"] = seated != programs.end();
    if (seated != programs.end()) {
      entry["program"] = seated->program->label;
      const std::string forfeit = forfeitOf(*seated, &game.players()[static_cast<std::size_t>(id)], server, g);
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
    forfeits.push_back({{"id", nullptr},
                        {"name", r.program->label},
                        {"kind", "network"},
                        {"start_mass", game.settings().playerMass},
                        {"final_mass", 0},
                        {"survived", false},
                        {"contestant", true},
                        {"program", r.program->label},
                        {"forfeit", forfeitOf(r, nullptr, server, g)}});
  }
  // Finishers who fared alike share a place, as on the scoreboard; whoever lost by default
  // shares the place after them all, whatever its seat: no forfeit is better than another.
  json players = json::array();
  for (std::size_t i = 0; i < finishers.size(); ++i) {
    const bool tied = i > 0 && finishers[i]["place"] == finishers[i - 1]["place"];
    players.push_back(finishers[i]);
    players.back()["place"] = tied ? players[i - 1]["place"].get<int>() : static_cast<int>(i) + 1;
  }
  const int forfeitPlace = static_cast<int>(finishers.size()) + 1;
  for (json& f : forfeits) {
    f["place"] = forfeitPlace;
    players.push_back(std::move(f));
  }
  results["players"] = std::move(players);
  return results;
}

// Throws NoneJoined, with each program's reason, when no program took its seat.
void refuseWithoutPrograms(std::vector<Running>& programs, const Server& server, const ProgramGame& g) {
  if (std::any_of(programs.begin(), programs.end(), [](const Running& r) { return r.player.has_value(); })) return;
  notePrograms(programs);
  std::string why = programs.size() == 1 ? "its program never joined"
                                         : "none of its " + std::to_string(programs.size()) + " programs joined";
  for (const Running& r : programs) why += "; " + r.program->label + ": " + forfeitOf(r, nullptr, server, g);
  throw NoneJoined(why);
}

constexpr int kProcessesAboveGroup = 8;

// How the index-th program is started: in its sandbox, as a user of its own, in control
// groups of its own (kept in `r`), as far as this machine allows.
programs::ProgramStart programStart(const ProgramGame& g, std::size_t index, const programs::SandboxParts& parts,
                                    std::uint16_t port, Running& r) {
  programs::ProgramStart start;
  start.command = g.programs[index].command;
  start.logPath = r.log;
  start.ownNetwork = g.ownNetworks;
  start.port = port;
  start.limits = g.limits;
  if (parts.ownUsers) start.user = programs::programUser(programs::machinePid(), index);
  std::string why;
  if (parts.cgroups) {
    auto group = programs::ProgramCgroup::make(*parts.cgroups, programs::programGroupName(index),
                                               {g.limits.memoryBytes, g.limits.processes}, why);
    if (group) r.group.emplace(std::move(*group));
    if (!r.group) throw std::runtime_error("cannot bound the player program '" + start.command + "': " + why);
    start.joinGroups = r.group->joinDescriptors();
  }
  start.memoryPerProcess = !r.group;
  start.processesPerUser = parts.ownUsers;
  // Where the control group bounds processes, the rlimit is only a floor a little above it,
  // so that it is the group that refuses, and says so.
  if (r.group && start.limits) start.limits->processes += kProcessesAboveGroup;
  if (g.clockSpeed > 1) start.environment = programs::fastClockEnvironment(g.clockSpeed, g.clockLibrary);
  if (!parts.bubblewrap.empty()) {
    const std::string here = std::filesystem::current_path().string();
    start.sandbox = programs::sandboxCommand(
        {parts.bubblewrap, start.command, here, g.hiddenFolders, g.limits.memoryBytes, start.environment});
    r.sandboxed = true;
  }
  return start;
}

}  // namespace

std::string programLogPath(const ProgramGame& g, std::size_t index) {
  if (g.logDir.empty()) return "";
  return g.logDir + "/seed-" + std::to_string(g.game.seed) + "-" + std::to_string(index + 1) + "-" +
         g.programs[index].label + ".log";
}

HostedGame hostProgramGame(const ProgramGame& g, const std::function<void()>& seated) {
  // The tournament found every part before it started the game, unless it was told to go
  // on without some: then this game finds out which for itself.
  const programs::SandboxParts parts =
      g.unsafePrograms ? programs::probeSandbox(g.ownNetworks, "", programs::ProbeFor::Parts) : programs::findSandbox();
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
  options.idleTimeoutSeconds = (g.turnTimeoutSeconds + g.joinTimeoutSeconds) * kMostWallTimePerTimeout + 10;
  options.processorShortage = programs::timeProcessorsWereShort;
  // In networks of their own, each program has the game's listener of its own; otherwise
  // they share this one and each connection is traced to its program.
  options.listen = !g.ownNetworks;
  std::vector<Running> programs;
  std::vector<int> pids;
  options.identify = [&pids, port = options.port](const asio::ip::tcp::socket& socket) -> std::optional<int> {
    boost::system::error_code error;
    const auto peer = socket.remote_endpoint(error);
    if (error) return std::nullopt;
    const auto owner = programs::connectionOwner(peer.port(), port, pids);
    return owner ? std::optional<int>(static_cast<int>(*owner)) : std::nullopt;
  };
  asio::io_context io;
  std::optional<Server> listening;
  try {
    listening.emplace(io, game, options, replay.get());
  } catch (const boost::system::system_error& error) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " +
                             error.code().message());
  }
  Server& server = *listening;
  const auto endAll = [&programs] {
    for (Running& r : programs) {
      if (r.started.pid > 0) programs::endProgram(r.started.pid, !r.ended.empty());
      if (r.started.started >= 0) programs::closeDescriptor(r.started.started);
    }
  };
  try {
    for (std::size_t i = 0; i < g.programs.size(); ++i) {
      const std::string log = programLogPath(g, i);
      Running& r = programs.emplace_back();
      r.program = &g.programs[i];
      r.log = log;
      r.started = programs::startProgram(programStart(g, i, parts, options.port, r));
      pids.push_back(r.started.pid);
      server.addEntrance(static_cast<int>(i), r.started.listener);
    }
    server.start();
    seatPrograms(programs, io, server, g);
    if (g.onlyWithAProgram) refuseWithoutPrograms(programs, server, g);
    checkClocks(programs, g, parts.bubblewrap);
    if (seated) seated();
    server.stopWaitingForPlayers();
    while (!server.finished()) {
      io.run_one_for(std::chrono::milliseconds(100));
      notePrograms(programs);
      endOverlongLogs(programs, g.limits.outputBytes);
    }
  } catch (...) {
    endAll();
    throw;
  }
  notePrograms(programs);
  HostedGame hosted{resultsOf(game, programs, server, g), replay && replay->ok(), {}};
  for (const Running& r : programs) {
    if (r.slowClock) hosted.slowClocks.push_back(r.program->label);
  }
  endAll();
  return hosted;
}

}  // namespace arena
