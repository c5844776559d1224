#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "arena/app/exit_status.h"
#include "arena/app/ladder_command.h"
#include "arena/ladder/ladder_store.h"
#include "arena/ladder/league.h"
#include "arena/programs/isolation.h"
#include "arena/programs/player_program.h"
#include "arena/sim/bots.h"

namespace arena {
namespace {

using ladder::Entry;
using ladder::EntryState;
using ladder::LadderStore;

std::atomic<bool> stopAsked{false};

extern "C" void askToStop(int) { stopAsked = true; }

std::string kindOf(const Entry& e) { return e.program ? "program" : "built-in"; }

void printTable(LadderStore& store) {
  std::printf("%-24s %-9s %-8s %8s %7s %6s %5s %10s  %s\n", "entry", "kind", "state", "rating", "+-2RD", "games",
              "wins", "mean place", "command");
  for (const Entry& e : store.entries()) {
    std::printf("%-24.24s %-9s %-8s %8.1f %7.1f %6d %5d %10.2f  %s\n", e.label.c_str(), kindOf(e).c_str(),
                ladder::stateName(e.state), e.rating.rating, 2 * e.rating.deviation, e.games, e.wins, e.meanPlace,
                e.command.c_str());
  }
}

nlohmann::json tableJson(LadderStore& store) {
  nlohmann::json entries = nlohmann::json::array();
  for (const Entry& e : store.entries()) {
    entries.push_back({{"id", e.id},
                       {"label", e.label},
                       {"kind", kindOf(e)},
                       {"command", e.command},
                       {"parent", e.parent ? nlohmann::json(*e.parent) : nlohmann::json(nullptr)},
                       {"state", ladder::stateName(e.state)},
                       {"rating", e.rating.rating},
                       {"deviation", e.rating.deviation},
                       {"volatility", e.rating.volatility},
                       {"games", e.games},
                       {"wins", e.wins},
                       {"mean_place", e.meanPlace}});
  }
  return {{"format", "arena-league"}, {"games", store.games()}, {"entries", entries}};
}

int add(LadderStore& store, const std::string& what, bool builtIn, const std::string& parentLabel) {
  std::optional<int> parent;
  if (!parentLabel.empty()) {
    const auto found = store.entry(parentLabel);
    if (!found) throw std::invalid_argument("the league has no entry labelled " + parentLabel);
    parent = found->id;
  }
  if (builtIn) {
    if (!opponentFromName(what))
      throw std::invalid_argument("no built-in opponent " + what + " (" + opponentList() + ")");
    // Built-in players are told apart in a game by their kind alone.
    for (const Entry& e : store.entries()) {
      if (!e.program && e.command == what)
        throw std::invalid_argument("the league has " + what + " already: " + e.label);
    }
    store.addEntry(what, false, what, parent);
  } else {
    const PlayerProgram program = parsePlayerProgram(what);
    store.addEntry(program.label, true, program.command, parent);
  }
  std::printf("league: %s added\n", what.c_str());
  return kAllWell;
}

int run(LadderStore& store, ladder::LeagueOptions options, const std::string& league) {
  options.arena = programs::selfPath();
  if (options.workFolder.empty()) options.workFolder = league + ".games";
  std::signal(SIGINT, askToStop);
  std::signal(SIGTERM, askToStop);
  std::printf("league: %s, %d games so far; Ctrl-C ends it (the games in progress are forgotten)\n", league.c_str(),
              store.games());
  std::fflush(stdout);
  const int played = ladder::playLeague(store, options, stopAsked, [](const std::string& line) {
    std::printf("league: %s\n", line.c_str());
    std::fflush(stdout);
  });
  std::printf("league: %d games recorded, %d in all\n", played, store.games());
  printTable(store);
  return kAllWell;
}

}  // namespace

int runLadderCommand(int argc, char** argv) {
  CLI::App app{"arena ladder: a standing league of player programs and built-in opponents, kept in a SQLite file"};
  app.require_subcommand(1);
  std::string league = "league.db";
  app.add_option("--league", league, "The league's database file (made when missing)")->capture_default_str();
  std::string what, parentLabel;
  bool builtIn = false, asJson = false;
  CLI::App* addCommand = app.add_subcommand("add",
                                            "Register an entry: a program ([label=]command) or, with "
                                            "--builtin, a built-in opponent (" +
                                                opponentList() + ")");
  addCommand->add_option("entry", what, "[label=]command, or the opponent's name")->required();
  addCommand->add_flag("--builtin", builtIn, "A built-in opponent");
  addCommand->add_option("--parent", parentLabel, "The entry this one is a new version of");
  std::string label;
  CLI::App* pauseCommand = app.add_subcommand("pause", "Play no more games with this entry, for now");
  CLI::App* resumeCommand = app.add_subcommand("resume", "Play games with this entry again");
  CLI::App* retireCommand =
      app.add_subcommand("retire", "Play no more games with this entry, ever (it stays in the table)");
  for (CLI::App* command : {pauseCommand, resumeCommand, retireCommand}) {
    command->add_option("label", label, "The entry")->required();
  }
  CLI::App* showCommand = app.add_subcommand("show", "Print the table");
  showCommand->add_flag("--json", asJson, "As JSON");
  CLI::App* exportCommand = app.add_subcommand("export", "Print every game's line, in the games file's format");
  ladder::LeagueOptions options;
  int decisions = 200;
  bool unsafe = false;
  CLI::App* runCommand = app.add_subcommand("run", "Play games, one after another, until Ctrl-C");
  runCommand->add_option("--games", options.games, "Stop after recording this many (0: never)")->capture_default_str();
  runCommand->add_option("--at-once", options.atOnce, "Games played at the same time")
      ->check(CLI::Range(1, 100))
      ->capture_default_str();
  runCommand->add_option("--seats", options.seats, "Players of a game, at most")
      ->check(CLI::Range(2, 16))
      ->capture_default_str();
  runCommand->add_option("--decisions", decisions, "Each game's length in decision periods (0.801 s)")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  runCommand->add_option("--work", options.workFolder,
                         "Where the games in progress keep their files (default: the league's file with .games)");
  runCommand->add_flag("--unsafe-programs", unsafe,
                       "Play even where this machine cannot give programs the whole sandbox");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? kAllWell : kCouldNotStart;
  }
  try {
    LadderStore store(league);
    if (addCommand->parsed()) return add(store, what, builtIn, parentLabel);
    if (pauseCommand->parsed()) store.setState(label, EntryState::Paused);
    if (resumeCommand->parsed()) store.setState(label, EntryState::Active);
    if (retireCommand->parsed()) store.setState(label, EntryState::Retired);
    if (showCommand->parsed()) {
      if (asJson) {
        std::printf("%s\n", tableJson(store).dump(2).c_str());
      } else {
        printTable(store);
      }
    }
    if (exportCommand->parsed()) {
      for (const std::string& line : store.gameLines()) std::printf("%s\n", line.c_str());
    }
    if (runCommand->parsed()) {
      options.gameOptions = {"--decisions", std::to_string(decisions)};
      if (unsafe) options.gameOptions.push_back("--unsafe-programs");
      return run(store, options, league);
    }
    return kAllWell;
  } catch (const ladder::StoreFull& error) {
    std::fprintf(stderr, "arena ladder: the disk is full: %s; the league stops, every game recorded is kept\n",
                 error.what());
    return kOutputLost;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "arena ladder: %s\n", error.what());
    return kCouldNotStart;
  }
}

}  // namespace arena
