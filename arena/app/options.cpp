/*
 * Turns the program's arguments into one ArenaCommand: the options of the mode asked for, the
 * options for hosting a single game, or a Refusal holding the text to print and the exit status.
 * parseArenaCommand first scans the raw arguments for the mode, then lineOf builds a CLI11 app
 * that declares that mode's options, bound to option structs and to a Line for texts that need
 * converting. After the parse, left-over arguments are refused, texts become bots and programs,
 * and the mode's finish function checks the combinations CLI11 cannot. Errors during the parse and
 * the conversions travel as CLI::ParseError, while the later checks return an optional Refusal.
 * Since the same lineOf also answers which modes take an option, a refusal's wording follows the
 * declarations.
 */
#include "arena/app/options.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string_view>
#include <system_error>

#include <CLI/CLI.hpp>

#include "arena/app/ladder_command.h"
#include "arena/programs/sandbox.h"
#include "arena/protocol/command.h"
#include "arena/sim/limits.h"
#include "arena/sim/rules.h"

namespace arena {
namespace {

// A new mode needs a row in kModeNames and a case in describe, lineOf and parseArenaCommand, and
// chosenMode has to be able to return it.
enum class Mode { Game, Tournament, Trial, Tally, View };

// Each mode as a refusal names it, and the options that choose it.
struct ModeName {
  Mode mode;
  const char* name;
};
// nameOf relies on a row for each Mode. The order of the rows is also the order in which
// modesTaking lists the modes in a refusal.
constexpr std::array<ModeName, 5> kModeNames{{
    {Mode::Game, "a real-time game"},
    {Mode::Tournament, "a fast tournament (--fast)"},
    {Mode::Trial, "a trial (--player without --fast)"},
    {Mode::Tally, "a tally (--fast --tally)"},
    {Mode::View, "a replay's view (--view)"},
}};

// Whether a path can be a folder the arena makes where missing: refused only when something
// other than a folder has its name.
bool folderOrMissing(const std::string& path) {
  // The error_code overloads do not throw. When a path's status cannot be read, exists returns
  // false, so the path counts as missing and is accepted here; trouble with it can then show only
  // when the folder is used.
  std::error_code error;
  return !std::filesystem::exists(path, error) || std::filesystem::is_directory(path, error);
}

const char* nameOf(Mode mode) {
  // The result of find_if is dereferenced without a test against end(), so a Mode without a row in
  // kModeNames would be undefined behaviour.
  return std::find_if(kModeNames.begin(), kModeNames.end(), [mode](const ModeName& m) { return m.mode == mode; })->name;
}

// The mode the options that choose one ask for. A tally is a tournament's, and --fast or
// --player go before --view, so that a --view among them is the option refused.
Mode chosenMode(const std::vector<std::string>& args) {
  bool fast = false, player = false, tally = false, view = false;
  for (const std::string& arg : args) {
    // After a bare "--" the arguments are no longer options, so they have no say in the mode.
    if (arg == "--") break;
    // The name is cut at '=', so "--tally=games.jsonl" counts as --tally. Without '=', find
    // returns npos and substr keeps the whole argument.
    const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
    fast = fast || name == "--fast";
    player = player || name == "--player";
    tally = tally || name == "--tally";
    view = view || name == "--view";
  }
  // --tally alone does not choose a tally. Without --fast, --player and --view the mode is Game,
  // which does not declare --tally, so refuseLeftOver turns it away by name and says which mode
  // takes it.
  if (fast) return tally ? Mode::Tally : Mode::Tournament;
  if (player) return Mode::Trial;
  return view ? Mode::View : Mode::Game;
}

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

// Runs inside the try of parseArenaCommand, which makes a Refusal of the ValidationError thrown
// for an unknown name. Repeated names are kept, one opponent each: "chaser,chaser" seats two.
std::vector<Controller> parseBots(const std::string& list) {
  std::vector<Controller> bots;
  std::stringstream in(list);
  std::string name;
  while (std::getline(in, name, ',')) {
    // Empty pieces are skipped, so "idle,,pilot" gives two bots and an empty list gives none.
    if (name.empty()) continue;
    const auto controller = opponentFromName(name);
    if (!controller) throw CLI::ValidationError("--bots", "unknown opponent '" + name + "' (" + opponentList() + ")");
    bots.push_back(*controller);
  }
  return bots;
}

// Each text is parsed first, then the labels are compared across the whole list, then the number
// is checked. The std::invalid_argument of the first two steps is rethrown as a
// CLI::ValidationError because the caller catches only CLI::ParseError.
std::vector<PlayerProgram> parsePrograms(const std::vector<std::string>& players) {
  std::vector<PlayerProgram> programs;
  for (const std::string& p : players) {
    try {
      programs.push_back(parsePlayerProgram(p));
    } catch (const std::invalid_argument& error) {
      throw CLI::ValidationError("--player", "'" + p + "': " + error.what());
    }
  }
  try {
    refuseSharedLabels(programs);
  } catch (const std::invalid_argument& error) {
    throw CLI::ValidationError("--player", error.what());
  }
  // A name before :: is looked up among namespaces and types only, so the local vector called
  // programs does not hide the namespace.
  if (players.size() > programs::kMostProgramsPerGame) {
    throw CLI::ValidationError("--player", "at most " + std::to_string(programs::kMostProgramsPerGame) + " programs");
  }
  return programs;
}

// A mode's command line as CLI11 reads it: the texts it reads before they become options.
struct Line {
  // Declared first and so destroyed last: needPrograms points at options this app owns, and
  // programOptions was built on it.
  std::unique_ptr<CLI::App> app;
  // This default is parsed like a given text, so a command line without --bots seats these five.
  std::string bots = "idle,drifter,chaser,chaser,pilot";
  std::vector<std::string> players;
  // Kept in seconds as typed; finishGame turns it into whole simulation steps.
  double lockstepSeconds = 0.801;
  std::unique_ptr<ProgramOptions> programOptions;
  std::vector<CLI::Option*> needPrograms;  ///< what a tournament takes only with --player
  // Empty unless --host-game was given, which lets game 0 be told apart from no hosting at all.
  // hostOrSelf decides by it.
  std::optional<int> hostGame;
  bool hostSharedNetwork = false;
  bool leagueGame = false;
};

constexpr char kWorldGroup[] = "The world";
constexpr char kFilesGroup[] = "Files";

// What the mode does, at the head of its --help.
std::string describe(Mode mode) {
  switch (mode) {
    case Mode::Game:
      return "arena: a local game server for the game of drifting clouds.\n"
             "Players connect over TCP (one connection, one thunderstorm) and speak " +
             commandWords() + ";\nbuilt-in opponents play inside the server.";
    case Mode::Tournament:
      return "arena --fast: a headless tournament. No sockets are opened: zephy's own steering plays seeded games\n"
             "against the built-in opponents as fast as the machine allows; with --player, player programs play\n"
             "every game instead, each game hosted by a process of its own, the programs in a sandbox.";
    case Mode::Trial:
      return "arena --player CMD: a trial. One lockstep game of the player programs against the built-in\n"
             "opponents, the programs in a sandbox; its replay, page, chart and the programs' logs in one folder.";
    case Mode::Tally:
      return "arena --fast --tally FILE: play nothing, and sum up the games of a games file (shards played\n"
             "elsewhere) into the tournament's table and results files. It takes the tournament's options.";
    case Mode::View:
      return "arena --view [REPLAY]: draw the page and chart of a replay, or write the page that opens any.";
  }
  return "arena";
}

std::unique_ptr<CLI::App> newApp(Mode mode) {
  auto app = std::make_unique<CLI::App>(describe(mode));
  // Without this CLI11 would throw its own error for an unknown option during the parse, and
  // refuseLeftOver would never see it.
  app->allow_extras();  // an option of another mode is refused by name, naming its modes
  return app;
}

// Most options write straight into the struct, and capture_default_str reads the bound variable as
// it stands now, so the defaults shown by --help are the struct's initial values. --seed shows
// none because settleSeed draws it after the parse.
void addWorld(Line& line, WorldOptions& o) {
  CLI::App& app = *line.app;
  app.add_option("--seed", o.game.seed, "Seed of the game (default: a random one, printed at start)")->group(kWorldGroup);
  app.add_option("--width", o.game.width, "World width")
      ->check(CLI::PositiveNumber)
      ->capture_default_str()
      ->group(kWorldGroup);
  app.add_option("--height", o.game.height, "World height")
      ->check(CLI::PositiveNumber)
      ->capture_default_str()
      ->group(kWorldGroup);
  app.add_option("--rain", o.game.rainClouds, "Rain clouds at the start")
      ->check(CLI::Range(0, 100000))
      ->capture_default_str()
      ->group(kWorldGroup);
  app.add_option("--max-clouds", o.game.maxClouds,
                 "Most clouds the world may hold: winds that would make more are refused")
      ->check(CLI::Range(std::size_t{1}, kMostClouds))
      ->capture_default_str()
      ->group(kWorldGroup);
  app.add_option("--player-mass", o.game.playerMass, "Starting mass of every thunderstorm")
      ->check(CLI::PositiveNumber)
      ->capture_default_str()
      ->group(kWorldGroup);
  // Bound to the Line's text rather than to o.bots, since names have to become Controllers;
  // parseArenaCommand does that through parseBots after the parse.
  app.add_option("--bots", line.bots, "Built-in opponents, comma-separated: " + opponentList())
      ->capture_default_str()
      ->group(kWorldGroup);
}

void addDuration(CLI::App& app, GameSettings& game) {
  app.add_option("--duration", game.durationSeconds, "Game length in seconds of game time")
      ->check(CLI::PositiveNumber)
      ->capture_default_str()
      ->group(kWorldGroup);
}

void addReplayEvery(CLI::App& app, int& stepsPerFrame) {
  app.add_option("--replay-every", stepsPerFrame, "Simulation steps (of 0.020025 s) per replay frame (and live frame)")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str()
      ->group(kFilesGroup);
}

void addServer(Line& line, GameOptions& o) {
  CLI::App& app = *line.app;
  const char* group = "The game's server";
  app.add_option("--time-scale", o.server.timeScale, "Game seconds per wall-clock second")
      ->check(CLI::Range(0.01, 1000.0))
      ->capture_default_str()
      ->group(group);
  app.add_option("--port", o.server.port, "TCP port to listen on (0: any free port)")->capture_default_str()->group(group);
  // Only a flag at this point. finishGame turns it into the bind address 0.0.0.0.
  app.add_flag("--bind-any", o.bindAny, "Listen on every interface instead of 127.0.0.1 only")->group(group);
  app.add_option("--max-connections", o.server.maxConnections, "Connections served at once; further ones are refused")
      ->check(CLI::Range(std::size_t{1}, std::size_t{100000}))
      ->capture_default_str()
      ->group(group);
  app.add_option("--idle-timeout", o.server.idleTimeoutSeconds,
                 "Close a connection that sends no command for this many seconds (0: never)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str()
      ->group(group);
  app.add_flag("--lockstep", o.server.lockstep,
               "Advance the game only when every living player has asked for a new state")
      ->group(group);
  app.add_option("--lockstep-step", line.lockstepSeconds, "Game seconds per lockstep advance")
      ->check(CLI::PositiveNumber)
      ->capture_default_str()
      ->group(group);
  app.add_option("--wait-players", o.server.waitPlayers, "Keep the clock still until this many network players joined")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str()
      ->group(group);
  app.add_option("--progress", o.server.progressEverySeconds, "Print the players' masses every this many game seconds")
      ->check(CLI::NonNegativeNumber)
      ->group(group);
  app.add_option("--http", o.httpPort,
                 "Serve the game live to browsers at http://127.0.0.1:PORT/ while it is played (0: any free port; "
                 "--bind-any widens it to every interface)")
      ->group(group);
  app.add_option("--replay", o.replayPath,
                 "Write the replay (JSON Lines) to this file, and beside it a viewer page (.html) and a mass chart "
                 "(.svg)")
      ->group(kFilesGroup);
  addReplayEvery(app, o.stepsPerFrame);
  app.add_option("--results", o.resultsPath, "Write the results as JSON to this file")->group(kFilesGroup);
  // This directory has to exist already, unlike the folder of --player-logs, which may be missing.
  app.add_option("--transcripts", o.server.transcriptDir, "Write one transcript per connection into this directory")
      ->check(CLI::ExistingDirectory)
      ->group(kFilesGroup);
}

// --player, the programs' logs and their bounds: a tournament's, a trial's.
void addPrograms(Line& line, ProgramGamesOptions& o, const std::string& playerHelp) {
  CLI::App& app = *line.app;
  const char* group = "Player programs";
  app.add_option("--player", line.players,
                 "A player program ([label=]command, run by sh -c; cmd /c on Windows) that plays over TCP on "
                 "127.0.0.1:1986, in lockstep, in a network of the game's own; give it as often as needed. " +
                     playerHelp)
      ->group(group);
  // Options put into needPrograms are refused by checkTournamentPrograms when no program was
  // given. --player itself stays out of the list, being what they depend on.
  line.needPrograms.push_back(
      app.add_option("--player-logs", o.programLogDir, "Write each program's output into this folder (made if missing)")
          ->check(CLI::Validator(
              [](const std::string& path) { return folderOrMissing(path) ? "" : path + " is not a folder"; }, "FOLDER"))
          ->group(group));
  line.programOptions = std::make_unique<ProgramOptions>(app, o.bounds);
  for (CLI::Option* option : line.programOptions->options()) line.needPrograms.push_back(option);
}

// Options only this arena gives the processes it starts to host a game of a tournament or a trial.
void addHost(Line& line) {
  CLI::App& app = *line.app;
  app.add_option("--host-game", line.hostGame)->group("")->check(CLI::NonNegativeNumber);
  app.add_flag("--host-shared-network", line.hostSharedNetwork)->group("");
  app.add_flag("--league-game", line.leagueGame)->group("");
}

// What a tournament and a tally take alike: the games, and their programs.
void addTournament(Line& line, TournamentOptions& o) {
  CLI::App& app = *line.app;
  const char* group = "The tournament";
  // Bound to no variable, since chosenMode has already acted on it. It is declared so that CLI11
  // knows it, lists it in the help and does not leave it over.
  app.add_flag("--fast")
      ->description("Headless tournament: zephy in-process against --bots, no sockets, no waiting")
      ->group(group);
  app.add_option("--games", o.games, "Number of games (seeds --seed, --seed+1, ...)")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str()
      ->group(group);
  app.add_option("--decisions", o.decisions, "Decisions (0.801 s each) per game")
      ->check(CLI::Range(1, 10000000))
      ->capture_default_str()
      ->group(group);
  app.add_option("--threads", o.threads, "Worker threads (0: one per core); not with --player")
      ->check(CLI::NonNegativeNumber)
      ->group(group);
  app.add_option("--progress", o.progressAsked,
                 "A progress line on standard error every this many seconds (at least 0.25; 0: none; by default only "
                 "on a terminal)")
      ->check(CLI::NonNegativeNumber)
      ->group(group);
  app.add_option("--results", o.resultsPath,
                 "Write the tournament as JSON to this file, and beside it one line per game (results.json -> "
                 "results.games.jsonl)")
      ->group(kFilesGroup);
  addPrograms(line, o, "Every game of the tournament seats them all");
  line.needPrograms.push_back(app.add_option("--at-once", o.atOnce,
                                             "Games played at the same time (default " +
                                                 std::to_string(kDefaultGamesAtOnce) +
                                                 "; 1 where games cannot be isolated)")
                                  ->check(CLI::Range(1, 1000))
                                  ->group("Player programs"));
}

void addTournamentReplays(Line& line, TournamentOptions& o) {
  CLI::App& app = *line.app;
  app.add_option("--replay", o.replayPath,
                 "The folder for the replays of --replay-seeds (seed-<seed>.jsonl), made if missing")
      ->group(kFilesGroup);
  app.add_option("--replay-seeds", o.replaySeeds,
                 "Seeds of the games to replay, comma-separated (needs --seed and --replay FOLDER)")
      ->delimiter(',')
      ->group(kFilesGroup);
  addReplayEvery(app, o.stepsPerFrame);
}

void addTrial(Line& line, TrialOptions& o) {
  CLI::App& app = *line.app;
  addDuration(app, o.game);
  addPrograms(line, o,
              "One game of the programs against --bots, in lockstep, its files in --replay FOLDER (default " +
                  std::string(kTrialFolder) + ")");
  app.add_option("--replay", o.replayPath,
                 "The folder for the game's replay, its page and chart, and (unless --player-logs) the programs' "
                 "logs")
      ->group(kFilesGroup);
  addReplayEvery(app, o.stepsPerFrame);
  app.add_option("--results", o.resultsPath, "Write the results as JSON to this file")->group(kFilesGroup);
}

// Where a mode's options are declared: its command line, its options written into `o`.
Line lineOf(Mode mode, GameOptions& game, TournamentOptions& tournament, TrialOptions& trial, TallyOptions& tally,
            ViewOptions& view) {
  Line line;
  line.app = newApp(mode);
  switch (mode) {
    case Mode::Game:
      addWorld(line, game);
      addDuration(*line.app, game.game);
      addServer(line, game);
      break;
    case Mode::Tournament:
      addWorld(line, tournament);
      addTournament(line, tournament);
      addTournamentReplays(line, tournament);
      addHost(line);
      break;
    case Mode::Trial:
      addWorld(line, trial);
      addTrial(line, trial);
      addHost(line);
      break;
    case Mode::Tally:
      addWorld(line, tally);
      addTournament(line, tally);
      line.app
          ->add_option("--tally", tally.tallyPath,
                       "Play nothing, and sum up the games in this file (lines of a games file of --results, one "
                       "for each seed of the tournament, in any order: shards played elsewhere) into the table and "
                       "the --results files, as if they had been played here")
          ->check(CLI::ExistingFile)
          ->group("The tournament");
      break;
    case Mode::View:
      line.app
          ->add_option("--view", view.replayPath,
                       "Only write the viewer page (.html) and mass chart (.svg) beside this replay, then exit; with "
                       "no replay, write arena-viewer.html here: a page that opens any replay file, offline")
          ->expected(0, 1)
          ->check(CLI::ExistingFile);
      break;
  }
  if (mode == Mode::Game) {
    line.app->footer(
        "Other modes, each with options of its own (their --help lists them): arena --fast (a tournament), "
        "arena --player CMD (a trial), arena --fast --tally FILE (a tally), arena --view [REPLAY], arena ladder "
        "(the league)");
  }
  return line;
}

// Which modes declare an option (by any of its names): each mode's line built afresh.
std::vector<Mode> modesDeclaring(const std::string& option) {
  std::vector<Mode> modes;
  for (const ModeName& m : kModeNames) {
    GameOptions game;
    TournamentOptions tournament;
    TrialOptions trial;
    TallyOptions tally;
    ViewOptions view;
    const Line line = lineOf(m.mode, game, tournament, trial, tally, view);
    // The no_throw form returns null for an unknown name, where get_option would throw
    // CLI::OptionNotFound.
    if (line.app->get_option_no_throw(option) != nullptr) modes.push_back(m.mode);
  }
  return modes;
}

// CLI11's message for an error, as it would print it.
Refusal refusalOf(const CLI::App& app, const CLI::Error& error) {
  std::ostringstream out, err;
  const int status = app.exit(error, out, err);
  // --help is no failure; anything else is a start that could not happen, whatever CLI11's own code.
  if (status == 0) return {out.str(), 0};
  return {err.str(), 2};
}

Refusal refusal(const CLI::App& app, const std::string& option, const std::string& why) {
  // ValidationError puts the option before the reason, as in "--rain: more rain clouds than
  // --max-clouds allows", so these refusals read like CLI11's own.
  return refusalOf(app, CLI::ValidationError(option, why));
}

// The first option of another mode left over, refused by name with the modes that take it;
// anything else left over, as CLI11 refuses what it does not know.
std::optional<Refusal> refuseLeftOver(const CLI::App& app, Mode mode) {
  const std::vector<std::string> left = app.remaining();
  if (left.empty()) return std::nullopt;
  for (const std::string& arg : left) {
    // Plain words, such as the value of an option this mode does not know, cannot name a mode. If
    // no option does either, all that is left over goes into one ExtrasError.
    if (arg.rfind('-', 0) != 0) continue;
    const std::string name = arg.substr(0, arg.find('='));
    const std::string takers = modesTaking(name);
    if (!takers.empty()) return refusal(app, name, std::string("not in ") + nameOf(mode) + ", only in " + takers);
  }
  return refusalOf(app, CLI::ExtrasError(left));
}

// The world's own bounds, and the players that fit into it.
std::optional<Refusal> checkWorld(const CLI::App& app, const WorldOptions& o, std::size_t players, bool withPrograms) {
  // The range check on --rain keeps a given number from being negative, so the cast cannot wrap
  // it. Equality is allowed. Lowering --max-clouds alone below the default rain is refused too,
  // under the name --rain.
  if (static_cast<std::size_t>(o.game.rainClouds) > o.game.maxClouds) {
    return refusal(app, "--rain", "more rain clouds than --max-clouds allows");
  }
  if (players > kMostPlayers) {
    return refusal(app, "--bots",
                   "at most " + std::to_string(kMostPlayers) +
                       (withPrograms ? " players in a game: the contestant, --bots and --player together"
                                     : " built-in players in a game"));
  }
  return std::nullopt;
}

void settleSeed(const CLI::App& app, WorldOptions& o) {
  // seedGiven is recorded before a seed is drawn, since afterwards a random seed looks like a
  // given one; checkTournamentSeeds relies on the difference.
  o.seedGiven = app.count("--seed") > 0;
  // Each random_device call yields an unsigned int, usually 32 bits, so a second draw shifted up
  // by 32 fills the upper half of the 64-bit seed.
  if (!o.seedGiven) o.game.seed = std::random_device{}() ^ (std::uint64_t{std::random_device{}()} << 32);
}

// The tournament's seeds, and the replays of some of its games: a folder and their seeds.
std::optional<Refusal> checkTournamentSeeds(const CLI::App& app, TournamentOptions& o) {
  const std::uint64_t first = o.game.seed;
  const std::uint64_t last = first + static_cast<std::uint64_t>(o.games) - 1;
  // Unsigned addition wraps, so a last seed below the first means overflow. Seed 100 with 5 games
  // gives 100..104; the largest 64-bit seed with 2 games gives last = 0 and is refused, while with
  // 1 game it passes.
  if (last < first) return refusal(app, "--games", "the seeds from --seed would pass the largest one");
  const bool folder = !o.replayPath.empty();
  if (folder && o.replaySeeds.empty()) {
    return refusal(app, "--replay", "with --fast, only with --replay-seeds (the games to replay)");
  }
  if (!o.replaySeeds.empty()) {
    if (!folder) return refusal(app, "--replay-seeds", "needs --replay FOLDER, where the replays go");
    if (!o.seedGiven) return refusal(app, "--replay-seeds", "needs --seed, which numbers the tournament's games");
    if (!folderOrMissing(o.replayPath)) {
      return refusal(app, "--replay", "with --fast, the folder for the replays; " + o.replayPath + " is not one");
    }
    for (const std::uint64_t seed : o.replaySeeds) {
      if (seed < first || seed > last) {
        return refusal(app, "--replay-seeds",
                       "seed " + std::to_string(seed) + " is not one of this tournament's seeds (" +
                           std::to_string(first) + ".." + std::to_string(last) + ")");
      }
    }
  }
  // Leaves the seeds ascending and without repeats, so "7,5,7" becomes 5, 7. unique removes only
  // neighbouring duplicates, hence the sort before it.
  std::sort(o.replaySeeds.begin(), o.replaySeeds.end());
  o.replaySeeds.erase(std::unique(o.replaySeeds.begin(), o.replaySeeds.end()), o.replaySeeds.end());
  return std::nullopt;
}

// Options of the programs' group, given to a tournament without programs.
std::optional<Refusal> checkTournamentPrograms(const Line& line, const TournamentOptions& o) {
  if (o.programs.empty()) {
    for (const CLI::Option* option : line.needPrograms) {
      if (option->count() > 0)
        return refusal(*line.app, option->get_name(), "only with --player: a tournament without it runs no programs");
    }
  } else if (line.app->count("--threads") > 0) {
    return refusal(*line.app, "--threads", "not with --player: each game has a process of its own (--at-once)");
  }
  return std::nullopt;
}

std::optional<Refusal> checkReplayEvery(const CLI::App& app, bool live) {
  // count throws CLI::OptionNotFound for an undeclared name, and the finish functions run outside
  // the try of parseArenaCommand. Call this only for modes that declare both options; finishTally
  // leaves it out for that reason.
  if (app.count("--replay-every") > 0 && app.count("--replay") == 0 && !live) {
    return refusal(app, "--replay-every", "only with --replay or --http");
  }
  return std::nullopt;
}

// The mode's options once CLI11 has read them: the texts made options, and what CLI11
// cannot check alone.
ArenaCommand finishGame(Line& line, GameOptions& o) {
  const CLI::App& app = *line.app;
  if (auto r = checkWorld(app, o, o.bots.size(), false)) return *r;
  if (auto r = checkReplayEvery(app, app.count("--http") > 0)) return *r;
  settleSeed(app, o);
  // With the step of 0.020025 s named in the help of --replay-every, the default 0.801 s gives 40
  // steps. A length under half a step, say 0.001 s, rounds to 0 and is raised to 1, so that the
  // game still advances.
  o.server.lockstepSteps = std::max<std::int64_t>(1, std::llround(line.lockstepSeconds / kStepSeconds));
  if (o.bindAny) o.server.bindAddress = "0.0.0.0";
  return o;
}

// Called last by the finish functions that use it, so a process hosting one game passes the same
// checks as the command that plays them all. Through `o` only the ProgramGamesOptions part of the
// options is handed on.
ArenaCommand hostOrSelf(Line& line, ProgramGamesOptions& o, ArenaCommand self) {
  if (!line.hostGame) return self;
  return HostOptions{o, *line.hostGame, line.hostSharedNetwork, line.leagueGame};
}

ArenaCommand finishTournament(Line& line, TournamentOptions& o) {
  const CLI::App& app = *line.app;
  // The contestant (zephy in-process, in a tournament without programs), the opponents and
  // the programs all sit in every game.
  if (auto r = checkWorld(app, o, o.bots.size() + o.programs.size() + (o.programs.empty() ? 1 : 0), true)) return *r;
  if (auto r = checkTournamentPrograms(line, o)) return *r;
  if (auto r = checkReplayEvery(app, false)) return *r;
  settleSeed(app, o);
  if (auto r = checkTournamentSeeds(app, o)) return *r;
  return hostOrSelf(line, o, o);
}

ArenaCommand finishTally(Line& line, TallyOptions& o) {
  const CLI::App& app = *line.app;
  if (auto r = checkWorld(app, o, o.bots.size() + o.programs.size() + (o.programs.empty() ? 1 : 0), true)) return *r;
  if (auto r = checkTournamentPrograms(line, o)) return *r;
  settleSeed(app, o);
  // A tally declares neither --replay nor --replay-seeds, so what matters here is that its range
  // of seeds does not overflow.
  if (auto r = checkTournamentSeeds(app, o)) return *r;
  return o;
}

// A trial is a tournament of one game that lasts --duration: its seed is replayed into the
// folder, where the programs' logs go too unless told otherwise.
ArenaCommand finishTrial(Line& line, TrialOptions& o) {
  const CLI::App& app = *line.app;
  if (auto r = checkWorld(app, o, o.bots.size(), false)) return *r;
  if (auto r = checkReplayEvery(app, false)) return *r;
  settleSeed(app, o);
  o.trial = true;
  o.games = 1;
  // Rounds up to whole decisions: at 0.801 s each, 60 s is 74.9 decisions and becomes 75. The 1e-9
  // absorbs rounding error, so that 8.01 s, exactly 10 decisions, does not become 11 when the
  // quotient lands a hair above 10.
  const double decisions = std::ceil(o.game.durationSeconds / (kStepSeconds * kStepsPerDecision) - 1e-9);
  // The negated comparison also catches NaN, for which every comparison is false. It has to come
  // before the cast, since converting a double that does not fit an int is undefined.
  if (!(decisions <= 10000000))
    return refusal(app, "--duration", "a game of player programs lasts at most 10,000,000 decisions");
  // A duration so tiny that the 1e-9 takes it below zero rounds up to 0, and still gets one
  // decision.
  o.decisions = std::max(1, static_cast<int>(decisions));
  if (o.replayPath.empty()) o.replayPath = kTrialFolder;
  // Has to follow the default for replayPath, or the logs would have no folder when neither
  // --replay nor --player-logs was given.
  if (o.programLogDir.empty()) o.programLogDir = o.replayPath;
  // Has to follow settleSeed, as a seed that was not given exists only from then on.
  o.replaySeeds = {o.game.seed};
  return hostOrSelf(line, o, o);
}

}  // namespace

// Returns an empty text when nobody takes the option, which refuseLeftOver reads as "not an option
// of ours". The names are joined as "a", "a or b" or "a, b or c", with the league last.
std::string modesTaking(const std::string& option) {
  std::vector<std::string> names;
  for (const Mode mode : modesDeclaring(option)) names.emplace_back(nameOf(mode));
  if (ladderRunTakes(option)) names.emplace_back("the league (arena ladder run)");
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

ArenaCommand parseArenaCommand(int argc, const char* const* argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  // Skips the program's name; std::min keeps the iterator in range when argc is 0.
  const Mode mode = chosenMode(std::vector<std::string>(arguments.begin() + std::min(argc, 1), arguments.end()));
  GameOptions game;
  TournamentOptions tournament;
  TrialOptions trial;
  TallyOptions tally;
  ViewOptions view;
  Line line = lineOf(mode, game, tournament, trial, tally, view);
  // Covers the steps that report by throwing CLI::ParseError, --help among them. The finish
  // functions after it return their refusals as values.
  try {
    line.app->parse(argc, argv);
    if (auto r = refuseLeftOver(*line.app, mode)) return *r;
    // A view has no world, so the pointer stays null and the default bots are not parsed for it.
    // The casts give the branches one common pointer type.
    WorldOptions* world = mode == Mode::Game         ? static_cast<WorldOptions*>(&game)
                          : mode == Mode::Tournament ? static_cast<WorldOptions*>(&tournament)
                          : mode == Mode::Trial      ? static_cast<WorldOptions*>(&trial)
                          : mode == Mode::Tally      ? static_cast<WorldOptions*>(&tally)
                                                     : nullptr;
    if (world) world->bots = parseBots(line.bots);
    ProgramGamesOptions* games = mode == Mode::Tournament ? static_cast<ProgramGamesOptions*>(&tournament)
                                 : mode == Mode::Trial    ? static_cast<ProgramGamesOptions*>(&trial)
                                 : mode == Mode::Tally    ? static_cast<ProgramGamesOptions*>(&tally)
                                                          : nullptr;
    if (games) {
      games->programs = parsePrograms(line.players);
      // programOptions is set here, because lineOf calls addPrograms for each of the three modes
      // that make games non-null.
      line.programOptions->finish();
      // The whole argument list is kept, the program's name included, unlike the part given to
      // chosenMode.
      games->arguments = arguments;
    }
  } catch (const CLI::ParseError& error) {
    return refusalOf(*line.app, error);
  }
  switch (mode) {
    case Mode::Game:
      return finishGame(line, game);
    case Mode::Tournament:
      return finishTournament(line, tournament);
    case Mode::Trial:
      return finishTrial(line, trial);
    case Mode::Tally:
      return finishTally(line, tally);
    case Mode::View:
      return view;
  }
  return Refusal{"arena: no mode\n", 2};
}

}  // namespace arena
