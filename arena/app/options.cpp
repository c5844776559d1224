#include "arena/app/options.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>

#include <CLI/CLI.hpp>

#include "arena/protocol/command.h"
#include "arena/sim/limits.h"
#include "arena/sim/rules.h"

namespace arena {
namespace {

// "NAME, GET_STATE and WIND": the server's commands, as its table lists them.
std::string commandWords() {
  const auto commands = serverCommands();
  std::string words;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i > 0) words += i + 1 == commands.size() ? " and " : ", ";
    words += commands[i].word;
  }
  return words;
}

std::vector<Controller> parseBots(const std::string& list) {
  std::vector<Controller> bots;
  std::stringstream in(list);
  std::string name;
  while (std::getline(in, name, ',')) {
    if (name.empty()) continue;
    const auto controller = opponentFromName(name);
    if (!controller) throw CLI::ValidationError("--bots", "unknown opponent '" + name + "' (" + opponentList() + ")");
    bots.push_back(*controller);
  }
  return bots;
}

// An option given where it would change nothing, and why.
struct Misfit {
  const char* option;
  const char* why;
};

constexpr Misfit kNotInFastMode[] = {
    {"--duration", "a fast game lasts --decisions decision periods"},
    {"--time-scale", "fast games run as fast as the machine allows"},
    {"--port", "fast mode opens no sockets"},
    {"--bind-any", "fast mode opens no sockets"},
    {"--max-connections", "fast mode opens no sockets"},
    {"--idle-timeout", "fast mode opens no sockets"},
    {"--lockstep", "fast games have no network players to keep in step"},
    {"--lockstep-step", "fast games have no network players to keep in step"},
    {"--wait-players", "fast games have no network players to wait for"},
    {"--transcripts", "fast mode has no connections to transcribe"},
    {"--view", "--view only draws an existing replay"},
    {"--http", "fast mode opens no sockets; watch chosen games afterwards with --replay and --replay-seeds"},
};

constexpr Misfit kOnlyWithPrograms[] = {
    {"--at-once", "only games of player programs (--player) are played side by side in processes of their own"},
    {"--join-timeout", "only player programs (--player) are waited for"},
    {"--turn-timeout", "only player programs (--player) keep lockstep games waiting"},
    {"--player-logs", "only player programs (--player) write logs"},
    {"--program-memory", "only player programs (--player) run in a sandbox"},
    {"--program-processes", "only player programs (--player) run in a sandbox"},
    {"--program-cpu", "only player programs (--player) run in a sandbox"},
    {"--program-output", "only player programs (--player) run in a sandbox"},
    {"--unsafe-programs", "only player programs (--player) run in a sandbox"},
    {"--clock-speed", "only player programs (--player) keep time by their own clocks"},
};

// A trial (--player without --fast) is one lockstep game of programs in their sandboxes.
constexpr Misfit kNotInTrial[] = {
    {"--time-scale", "a game of player programs runs in lockstep"},
    {"--lockstep-step", "a game of player programs advances one decision period at a time"},
    {"--port", "each program finds its game on 127.0.0.1:1986 of a network of its own"},
    {"--bind-any", "only the programs started here play"},
    {"--max-connections", "only the programs started here play"},
    {"--idle-timeout", "programs are judged by --join-timeout and --turn-timeout"},
    {"--wait-players", "the game waits for its programs to join (--join-timeout)"},
    {"--transcripts", "a program's output goes to --player-logs; the replay holds the game"},
    {"--view", "--view only draws an existing replay"},
    {"--http", "a game of player programs is not watched live; its page is written when it ends"},
    {"--progress", "the scoreboard is printed when the game ends"},
    {"--at-once", "a trial is one game (--fast plays many)"},
};

constexpr Misfit kOnlyInFastMode[] = {
    {"--games", "a real-time game is one game"},
    {"--decisions", "a real-time game lasts --duration seconds"},
    {"--threads", "a real-time game runs on one thread"},
    {"--replay-seeds", "a real-time game is the one game of --seed"},
    {"--tally", "only a tournament's games are summed up"},
};

// Ends the program as CLI11 ends it on a bad option, with the status of a start that could
// not happen.
[[noreturn]] void refuse(const CLI::App& app, const std::string& option, const std::string& why) {
  app.exit(CLI::ValidationError(option, why));
  std::exit(2);
}

void refuseMisfits(const CLI::App& app, bool fast) {
  if (app.count("--player") == 0) {
    for (const Misfit& m : kOnlyWithPrograms) {
      if (app.count(m.option) > 0) refuse(app, m.option, std::string("only with --player: ") + m.why);
    }
  } else if (app.count("--threads") > 0) {
    refuse(app, "--threads", "not with --player: each game has a process of its own (--at-once)");
  }
  if (!fast && app.count("--player") > 0) {
    for (const Misfit& m : kNotInTrial) {
      if (app.count(m.option) > 0) refuse(app, m.option, std::string("not with --player outside --fast: ") + m.why);
    }
  }
  if (fast) {
    for (const Misfit& m : kNotInFastMode) {
      if (app.count(m.option) > 0) refuse(app, m.option, std::string("not with --fast: ") + m.why);
    }
  } else {
    for (const Misfit& m : kOnlyInFastMode) {
      if (app.count(m.option) > 0) refuse(app, m.option, std::string("only with --fast: ") + m.why);
    }
  }
  if (app.count("--tally") > 0 && app.count("--replay-seeds") > 0) {
    refuse(app, "--replay-seeds", "not with --tally: its games were played elsewhere");
  }
  if (app.count("--replay-every") > 0 && app.count("--replay") == 0 && app.count("--http") == 0) {
    refuse(app, "--replay-every", "only with --replay or --http");
  }
}

// The tournament's seeds, and the replays of some of its games: a folder and their seeds.
void checkTournamentSeeds(const CLI::App& app, const ArenaOptions& o) {
  const std::uint64_t first = o.game.seed;
  const std::uint64_t last = first + static_cast<std::uint64_t>(o.games) - 1;
  if (last < first) refuse(app, "--games", "the seeds from --seed would pass the largest one");
  const bool folder = !o.replayPath.empty();
  if (folder && o.replaySeeds.empty()) {
    refuse(app, "--replay", "with --fast, only with --replay-seeds (the games to replay)");
  }
  if (o.replaySeeds.empty()) return;
  if (!folder) refuse(app, "--replay-seeds", "needs --replay FOLDER, where the replays go");
  if (!o.seedGiven) refuse(app, "--replay-seeds", "needs --seed, which numbers the tournament's games");
  if (!std::filesystem::is_directory(o.replayPath)) {
    refuse(app, "--replay", "with --fast, the folder for the replays; " + o.replayPath + " is not one");
  }
  for (const std::uint64_t seed : o.replaySeeds) {
    if (seed < first || seed > last) {
      refuse(app, "--replay-seeds",
             "seed " + std::to_string(seed) + " is not one of this tournament's seeds (" + std::to_string(first) +
                 ".." + std::to_string(last) + ")");
    }
  }
}

// A trial is a tournament of one game that lasts --duration: its seed is replayed into the
// folder, where the programs' logs go too unless told otherwise.
void settleTrial(const CLI::App& app, ArenaOptions& o) {
  o.trial = true;
  o.games = 1;
  const double decisions = std::ceil(o.game.durationSeconds / (kStepSeconds * kStepsPerDecision) - 1e-9);
  if (!(decisions <= 10000000))
    refuse(app, "--duration", "a game of player programs lasts at most 10,000,000 decisions");
  o.decisions = std::max(1, static_cast<int>(decisions));
  if (o.replayPath.empty()) o.replayPath = kTrialFolder;
  if (o.programLogDir.empty()) o.programLogDir = o.replayPath;
  o.replaySeeds = {o.game.seed};
}

}  // namespace

ArenaOptions parseOptions(int argc, char** argv) {
  ArenaOptions o;
  o.arguments.assign(argv, argv + argc);
  std::string bots = "idle,drifter,chaser,chaser,pilot";
  double lockstepSeconds = 0.801;
  CLI::App app{
      "arena: a local game server for the game of drifting clouds.\n"
      "Players connect over TCP (one connection, one thunderstorm) and speak " +
      commandWords() +
      ";\n"
      "built-in opponents play inside the server. With --fast no sockets are opened: zephy's own steering\n"
      "plays seeded games against the built-in opponents as fast as the machine allows."};
  app.add_option("--seed", o.game.seed, "Seed of the game (default: a random one, printed at start)");
  app.add_option("--width", o.game.width, "World width")->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--height", o.game.height, "World height")->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--rain", o.game.rainClouds, "Rain clouds at the start")
      ->check(CLI::Range(0, 100000))
      ->capture_default_str();
  app.add_option("--max-clouds", o.game.maxClouds,
                 "Most clouds the world may hold: winds that would make more are refused")
      ->check(CLI::Range(std::size_t{1}, kMostClouds))
      ->capture_default_str();
  app.add_option("--player-mass", o.game.playerMass, "Starting mass of every thunderstorm")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--bots", bots, "Built-in opponents, comma-separated: " + opponentList())->capture_default_str();
  app.add_option("--duration", o.game.durationSeconds, "Game length in seconds of game time")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--time-scale", o.server.timeScale, "Game seconds per wall-clock second (real-time mode)")
      ->check(CLI::Range(0.01, 1000.0))
      ->capture_default_str();
  app.add_option("--port", o.server.port, "TCP port to listen on (0: any free port)")->capture_default_str();
  app.add_flag("--bind-any", o.bindAny, "Listen on every interface instead of 127.0.0.1 only");
  app.add_option("--max-connections", o.server.maxConnections, "Connections served at once; further ones are refused")
      ->check(CLI::Range(std::size_t{1}, std::size_t{100000}))
      ->capture_default_str();
  app.add_option("--idle-timeout", o.server.idleTimeoutSeconds,
                 "Close a connection that sends no command for this many seconds (0: never)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_flag("--lockstep", o.server.lockstep,
               "Advance the game only when every living player has asked for a new state");
  app.add_option("--lockstep-step", lockstepSeconds, "Game seconds per lockstep advance")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--wait-players", o.server.waitPlayers, "Keep the clock still until this many network players joined")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--replay", o.replayPath,
                 "Write the replay (JSON Lines) to this file, and beside it a viewer page (.html) and a mass chart "
                 "(.svg); with --fast, the folder for the replays of --replay-seeds (seed-<seed>.jsonl)");
  app.add_option("--http", o.httpPort,
                 "Serve the game live to browsers at http://127.0.0.1:PORT/ while it is played (0: any free port; "
                 "--bind-any widens it to every interface)");
  app.add_option("--replay-every", o.stepsPerFrame, "Simulation steps (of 0.020025 s) per replay frame (and live frame)")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  app.add_option("--progress", o.server.progressEverySeconds,
                 "Print the players' masses every this many game seconds; with --fast, a progress line on standard "
                 "error every this many seconds (at least 0.25; 0: none; by default only on a terminal)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--results", o.resultsPath,
                 "Write the results as JSON to this file; with --fast, the tournament, and beside it one line per "
                 "game (results.json -> results.games.jsonl)");
  app.add_option("--transcripts", o.server.transcriptDir, "Write one transcript per connection into this directory")
      ->check(CLI::ExistingDirectory);
  app.add_option("--view", o.viewReplay,
                 "Only write the viewer page (.html) and mass chart (.svg) beside this replay, then exit; with no "
                 "replay, write arena-viewer.html here: a page that opens any replay file, offline")
      ->expected(0, 1)
      ->check(CLI::ExistingFile);
  app.add_flag("--fast", o.fast, "Headless tournament: zephy in-process against --bots, no sockets, no waiting");
  app.add_option("--games", o.games, "Fast mode: number of games (seeds --seed, --seed+1, ...)")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  app.add_option("--decisions", o.decisions, "Fast mode: decisions (0.801 s each) per game")
      ->check(CLI::Range(1, 10000000))
      ->capture_default_str();
  app.add_option("--threads", o.threads, "Fast mode: worker threads (0: one per core)")->check(CLI::NonNegativeNumber);
  std::vector<std::string> players;
  app.add_option(
      "--player", players,
      "A player program ([label=]command, run by sh -c; cmd /c on Windows) that plays over TCP on 127.0.0.1:1986, in "
      "lockstep, in a network of the game's own; give it as often as needed. Without --fast: one game "
      "of the programs against --bots, its files in --replay FOLDER (default " +
          std::string(kTrialFolder) + "); with --fast: every game of the tournament");
  app.add_option("--at-once", o.atOnce,
                 "With --player: games played at the same time (default " + std::to_string(kDefaultGamesAtOnce) +
                     "; 1 where games cannot be isolated)")
      ->check(CLI::Range(1, 1000));
  app.add_option("--player-logs", o.programLogDir, "With --player: write each program's output into this folder")
      ->check(CLI::ExistingDirectory);
  ProgramOptions programOptions(app, o.bounds, "With --player: ");
  app.add_option("--host-game", o.hostGame)->group("")->check(CLI::NonNegativeNumber);
  app.add_flag("--host-shared-network", o.hostSharedNetwork)->group("");
  app.add_flag("--league-game", o.leagueGame)->group("");
  app.add_option("--tally", o.tallyPath,
                 "Fast mode: play nothing, and sum up the games in this file (lines of a games file of --results, "
                 "one for each seed of the tournament, in any order: shards played elsewhere) into the table and "
                 "the --results files, as if they had been played here")
      ->check(CLI::ExistingFile);
  app.add_option("--replay-seeds", o.replaySeeds,
                 "Fast mode: seeds of the games to replay, comma-separated (needs --seed and --replay FOLDER)")
      ->delimiter(',');
  try {
    app.parse(argc, argv);
    o.bots = parseBots(bots);
    for (const std::string& p : players) {
      try {
        o.programs.push_back(parsePlayerProgram(p));
      } catch (const std::invalid_argument& error) {
        throw CLI::ValidationError("--player", "'" + p + "': " + error.what());
      }
    }
    try {
      refuseSharedLabels(o.programs);
    } catch (const std::invalid_argument& error) {
      throw CLI::ValidationError("--player", error.what());
    }
    if (players.size() > programs::kMostProgramsPerGame) {
      throw CLI::ValidationError("--player", "at most " + std::to_string(programs::kMostProgramsPerGame) + " programs");
    }
    programOptions.finish();
  } catch (const CLI::ParseError& error) {
    // --help is no failure; anything else is a start that could not happen, whatever CLI11's own code.
    std::exit(app.exit(error) == 0 ? 0 : 2);
  }
  if (static_cast<std::size_t>(o.game.rainClouds) > o.game.maxClouds) {
    refuse(app, "--rain", "more rain clouds than --max-clouds allows");
  }
  // The contestant (zephy in-process, in a tournament without programs), the opponents and
  // the programs all sit in every game.
  if (o.bots.size() + o.programs.size() + (o.fast && o.programs.empty() ? 1 : 0) > kMostPlayers) {
    refuse(app, "--bots",
           "at most " + std::to_string(kMostPlayers) +
               (o.fast ? " players in a game: the contestant, --bots and --player together"
                       : " built-in players in a game"));
  }
  refuseMisfits(app, o.fast);
  o.viewOpening = app.count("--view") > 0 && o.viewReplay.empty();
  o.seedGiven = app.count("--seed") > 0;
  if (!o.seedGiven) o.game.seed = std::random_device{}() ^ (std::uint64_t{std::random_device{}()} << 32);
  if (app.count("--progress") > 0) o.progressAsked = o.server.progressEverySeconds;
  if (!o.fast && !o.programs.empty()) settleTrial(app, o);
  if (o.fast) {
    checkTournamentSeeds(app, o);
    std::sort(o.replaySeeds.begin(), o.replaySeeds.end());
    o.replaySeeds.erase(std::unique(o.replaySeeds.begin(), o.replaySeeds.end()), o.replaySeeds.end());
  }
  o.server.lockstepSteps = std::max<std::int64_t>(1, std::llround(lockstepSeconds / kStepSeconds));
  if (o.atOnce == 0) o.atOnce = kDefaultGamesAtOnce;
  if (o.bindAny) o.server.bindAddress = "0.0.0.0";
  return o;
}

}  // namespace arena
