// `arena ladder ...`: the standing league's command line (register, pause, retire entries,
// show the table, export the games, play).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "arena/app/options.h"
#include "arena/app/program_options.h"

namespace arena {

/// The league's options: its subcommand's, and the group of the programs' bounds that
/// `ladder run` hands on to every game.
struct LadderOptions {
  enum class Command { Add, Pause, Resume, Retire, Show, Export, Serve, Fit, Run };
  Command command = Command::Show;
  std::string league = "league.db";
  // add
  std::string entry;  ///< [label=]command, or the built-in opponent's name
  bool builtIn = false;
  std::string parent;  ///< the entry this one is a new version of
  bool keepParent = false;
  bool fresh = false;
  std::string label;    ///< pause, resume, retire
  bool asJson = false;  ///< show
  // serve, run
  std::optional<std::uint16_t> httpPort;
  bool bindAny = false;
  // run
  int games = 0;
  int atOnce = 1;
  std::size_t seats = 4;
  int decisions = 200;
  std::string workFolder;
  std::string scheduler;
  std::string clusterScript = "cluster/league_game.py";
  int pauseAfter = 5;
  std::string keepReplays;  ///< as given: which replays are kept
  ProgramBounds bounds;
  std::vector<std::string> boundsGiven;  ///< the bounds' options as given, handed on to every game
};

using LadderCommand = std::variant<Refusal, LadderOptions>;

/// argv[0] is "ladder": the league's options, or the refusal (--help: status 0, its text).
LadderCommand parseLadderCommand(int argc, const char* const* argv);

/// Whether `arena ladder run` takes this option.
bool ladderRunTakes(const std::string& option);

/// Does what the options ask; returns the exit status.
int runLadderCommand(const LadderOptions& options);

}  // namespace arena
