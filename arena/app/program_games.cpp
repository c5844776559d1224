#include "arena/app/program_games.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "arena/app/exit_status.h"
#include "arena/net/player_clock.h"
#include "arena/programs/isolation.h"
#include "arena/programs/program_clock.h"
#include "arena/sim/rules.h"
#include "arena/system/this_process.h"
#include "arena/tournament/seating.h"
#include "arena/tournament/tournament.h"

namespace arena {

std::vector<std::string> tournamentFolders(const ProgramGamesOptions& o) {
  namespace fs = std::filesystem;
  std::vector<std::string> folders;
  const auto add = [&folders](const fs::path& folder) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(folder, error), error);
    if (!error) folders.push_back(canonical.string());
  };
  // A trial's results are written once its program is gone: their folder may be the program's own.
  if (!o.resultsPath.empty() && !o.trial)
    add(fs::path(o.resultsPath).parent_path().empty() ? "." : fs::path(o.resultsPath).parent_path());
  if (!o.programLogDir.empty()) add(o.programLogDir);
  if (!o.replayPath.empty()) add(o.replayPath);
  return folders;
}

std::optional<std::string> sandboxRefusal(const ProgramGamesOptions& o, const programs::Isolation& isolation) {
  const programs::SandboxParts parts =
      programs::probeSandbox(isolation.available, isolation.why, programs::ProbeFor::Warning);
  for (const std::string& missing : parts.missing) {
    std::fprintf(stderr, "arena: %s%s\n", o.bounds.unsafe ? "warning: " : "", missing.c_str());
  }
  if (!parts.missing.empty() && !o.bounds.unsafe) {
    return "player programs cannot be contained on this machine (see above): give --unsafe-programs to play anyway";
  }
  const std::string here = std::filesystem::current_path().string();
  const std::vector<std::string> hidden = tournamentFolders(o);
  for (const PlayerProgram& p : o.programs) {
    if (auto conflict = programs::viewConflict({parts.bubblewrap, p.command, here, hidden, 0, {}})) return conflict;
  }
  return std::nullopt;
}

ProgramGame programGame(const ProgramGamesOptions& o, int index) {
  ProgramGame g;
  g.game = o.game;
  g.game.seed = o.game.seed + static_cast<std::uint64_t>(index);
  // A tournament's games last whole decisions; a trial lasts --duration, as a real-time game.
  if (!o.trial) g.game.durationSeconds = gameSeconds(o.decisions);
  g.opponents = o.bots;
  g.programs = o.programs;
  g.lockstepSteps = o.lockstepSteps;
  g.joinTimeoutSeconds = o.bounds.joinTimeoutSeconds;
  g.turnTimeoutSeconds = o.bounds.turnTimeoutSeconds;
  g.logDir = o.programLogDir;
  g.limits = o.bounds.limits;
  if (g.limits.cpuSeconds == 0) g.limits.cpuSeconds = programs::defaultCpuSeconds(o.decisions);
  g.hiddenFolders = tournamentFolders(o);
  g.unsafePrograms = o.bounds.unsafe;
  g.clockSpeed = o.bounds.clockSpeed;
  g.onlyWithAProgram = o.trial;
  if (o.trial) g.slowStartHint = "try a longer --join-timeout";
  if (o.bounds.clockSpeed > 1) g.clockLibrary = programs::findClockLibrary();
  if (std::find(o.replaySeeds.begin(), o.replaySeeds.end(), g.game.seed) != o.replaySeeds.end()) {
    g.replayPath = replayPathFor(o.replayPath, g.game.seed);
    g.game.recordDecisions = true;
  }
  g.stepsPerFrame = o.stepsPerFrame;
  return g;
}

ProgramTournament programTournament(const ProgramGamesOptions& o) {
  ProgramTournament t;
  t.hostArgs = o.arguments;
  // Every host must play the tournament's seeds, also when the first was drawn at random.
  if (!o.seedGiven) t.hostArgs.insert(t.hostArgs.end(), {"--seed", std::to_string(o.game.seed)});
  t.firstSeed = o.game.seed;
  t.games = o.games;
  if (o.bounds.clockSpeed > 1 && programs::findClockLibrary().empty()) {
    throw ProgramsRefused("--clock-speed " + std::to_string(o.bounds.clockSpeed) + ": " +
                          programs::whyNoClockLibrary() + ", or give no --clock-speed");
  }
  const programs::Isolation isolation = programs::probeIsolation();
  if (const auto refusal = sandboxRefusal(o, isolation)) throw ProgramsRefused(*refusal);
  t.isolated = isolation.available;
  t.atOnce = isolation.available ? o.atOnce : 1;
  t.startingAtOnce = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (!isolation.available) {
    t.hostArgs.push_back("--host-shared-network");
    std::fprintf(stderr, "arena: %s: games are played one at a time, on this machine's 127.0.0.1:1986\n",
                 isolation.why.c_str());
  }
  // Every program may take its whole time to join, and then to ask at every decision; a busy
  // machine gives them up to kMostWallTimePerTimeout times as long on the wall.
  t.gameLimitSeconds =
      60 + kMostWallTimePerTimeout * (o.bounds.joinTimeoutSeconds * static_cast<double>(o.programs.size()) +
                                      (o.bounds.turnTimeoutSeconds + 1) * o.decisions);
  return t;
}

int hostGame(const HostOptions& host) {
  system::writeStandardOutputAsIs();
  ProgramGame g = programGame(host.games, host.game);
  g.ownNetworks = !host.sharedNetwork;
  if (host.leagueGame) {
    g.slowStartHint = "try a longer --join-timeout or fewer games --at-once of ladder run";
    g.logsShownAt = "on the game's page";
  }
  nlohmann::json report;
  try {
    programs::bringLoopbackUp();
    if (!host.sharedNetwork) programs::mountOwnProc();
    // The tournament starts the next game once this one's programs are seated.
    const HostedGame hosted = hostProgramGame(g, [] {
      std::fputs(kSeatedLine, stdout);
      std::fflush(stdout);
    });
    report = hostReport(hosted.results, hosted.replayWritten ? g.replayPath : "",
                        !g.replayPath.empty() && !hosted.replayWritten, hosted.slowClocks);
  } catch (const NoRoom& error) {
    report = {{"no_room", error.what()}};
  } catch (const std::exception& error) {
    report = {{"error", error.what()}};
  }
  const std::string line = report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  const bool sent = std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
  return sent && !report.contains("error") ? kAllWell : kGameFailed;
}

}  // namespace arena
