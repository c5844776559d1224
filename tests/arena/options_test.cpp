// The arena's command line, parsed in-process: each mode chosen by --fast, --player, --tally,
// --view (and `ladder`) with its options' values; an option of another mode refused naming
// the modes that take it, with status 2; --help with its text and status 0; the programs'
// bounds read alike by every mode that takes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <variant>
#include <utility>
#include <vector>

#include "arena/app/ladder_command.h"
#include "arena/app/options.h"

namespace arena {
namespace {

// A file and a folder that exist, for --tally, --view and --transcripts.
const std::string& aFile() {
  // The lambda runs once, on the first call, so the file is written a single time and later calls
  // return the same string. That lets a test pass aFile() as an argument and compare the parsed
  // path with aFile() again.
  static const std::string path = [] {
    std::string p = testing::TempDir() + "options_test_file";
    // The stream is a temporary: it closes, and so flushes, at the end of this statement, before
    // the path is handed out. The text is no replay, so the rows giving this file to --view and
    // --tally pass only while parsing does not judge its contents.
    std::ofstream(p) << "not a replay\n";
    return p;
  }();
  return path;
}
std::string aFolder() { return testing::TempDir(); }

// A parser called on the arguments as main hands them over, `first` being argv[0].
template <typename Parser>
auto parseAs(Parser parser, const char* first, std::vector<std::string> args) {
  // The name goes in front before the loop below takes any pointer. Inserting later would move the
  // strings and leave the pointers in argv dangling.
  args.insert(args.begin(), first);
  std::vector<const char*> argv;
  argv.reserve(args.size());
  for (const std::string& a : args) argv.push_back(a.c_str());
  // The pointers lead into `args`, which dies when this returns, so what the parser gives back
  // must own its text. No null follows the last pointer either: the parser has to go by the count.
  return parser(static_cast<int>(argv.size()), argv.data());
}

// Callers give the options alone. The name put in front is seen again in
// TournamentOptions::arguments, which one row below expects to begin with "arena".
ArenaCommand parse(std::vector<std::string> args) { return parseAs(parseArenaCommand, "arena", std::move(args)); }

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  // The space comes before every argument, so the result can be put straight after a program's
  // name: {"--fast", "--seed", "3"} after "arena" reads "arena --fast --seed 3", and an empty list
  // adds nothing.
  for (const std::string& a : args) text += " " + a;
  return text;
}

// --- the mode chosen, and what it was given -------------------------------------------------

struct Chosen {
  std::vector<std::string> args;
  // Run on the parsed command while the row's trace is in force. An ASSERT inside it leaves this
  // function alone, so the rows after it are still tried.
  std::function<void(const ArenaCommand&)> check;
};

// Reads the command as one mode. A command of another mode is recorded as a failure and answered
// with a default value, so the caller's checks go on instead of reading through a null pointer.
// The reference otherwise points into `command`, which must outlive it; a caller passing a
// temporary has to copy what it needs within the same statement.
template <class Mode>
const Mode& as(const ArenaCommand& command) {
  // A refusal fails here and again below, where only its index would show; this line adds the
  // parser's own words, which tell why.
  if (const auto* refusal = std::get_if<Refusal>(&command)) ADD_FAILURE() << "refused: " << refusal->message;
  const Mode* mode = std::get_if<Mode>(&command);
  EXPECT_NE(mode, nullptr) << "another mode: alternative " << command.index();
  // Static because a reference to it is returned. There is one for each Mode the template is used
  // with, and being const it cannot carry anything from one check to the next.
  static const Mode none{};
  return mode ? *mode : none;
}

TEST(Options, EachModeIsChosenWithItsValues) {
  const std::vector<Chosen> rows = {
      {{"--port", "0", "--lockstep", "--lockstep-step", "1.602", "--bots", "idle,chaser", "--bind-any"},
       [](const ArenaCommand& c) {
         const GameOptions& o = as<GameOptions>(c);
         EXPECT_EQ(o.server.port, 0);
         EXPECT_TRUE(o.server.lockstep);
         // The length given is turned into a whole number of steps: 1.602 over 80 steps is
         // 0.020025 a step.
         EXPECT_EQ(o.server.lockstepSteps, 80);
         EXPECT_EQ(o.server.bindAddress, "0.0.0.0");
         // The list keeps the order in which the names were written.
         EXPECT_EQ(o.bots, (std::vector<Controller>{Controller::Idle, Controller::Chaser}));
       }},
      {{"--fast", "--seed", "3", "--games", "4", "--decisions", "10", "--threads", "2"},
       [](const ArenaCommand& c) {
         const TournamentOptions& o = as<TournamentOptions>(c);
         EXPECT_EQ(o.game.seed, 3u);
         // Kept beside the seed itself, since a seed's value alone cannot tell whether it was
         // asked for.
         EXPECT_TRUE(o.seedGiven);
         EXPECT_EQ(o.games, 4);
         EXPECT_EQ(o.decisions, 10);
         EXPECT_EQ(o.threads, 2);
         EXPECT_TRUE(o.programs.empty());
         EXPECT_FALSE(o.progressAsked);
       }},
      {{"--fast", "--seed", "3", "--games", "10", "--replay", aFolder(), "--replay-seeds", "9,4,9", "--progress", "0"},
       [](const ArenaCommand& c) {
         // Ten games from seed 3 use the seeds 3 to 12, so 4 and 9 are both seeds of this
         // tournament; one outside that range is refused, as badValues shows.
         const TournamentOptions& o = as<TournamentOptions>(c);
         EXPECT_EQ(o.replaySeeds, (std::vector<std::uint64_t>{4, 9}));  // sorted, each once
         EXPECT_EQ(o.progressAsked, 0.0);
       }},
      {{"--fast", "--player", "a=./bot", "--at-once", "3", "--seed", "5"},
       [](const ArenaCommand& c) {
         const TournamentOptions& o = as<TournamentOptions>(c);
         // Must stop the check when it fails, because the next line reads the first element.
         ASSERT_EQ(o.programs.size(), 1u);
         // What stands before the '=' in "a=./bot" becomes the label.
         EXPECT_EQ(o.programs[0].label, "a");
         EXPECT_EQ(o.atOnce, 3);
         EXPECT_FALSE(o.trial);
         // The hosts are given the command line as it was.
         EXPECT_EQ(o.arguments, (std::vector<std::string>{"arena", "--fast", "--player", "a=./bot", "--at-once", "3",
                                                          "--seed", "5"}));
       }},
      {{"--player", "./bot", "--seed", "8", "--duration", "8.01"},
       [](const ArenaCommand& c) {
         // A trial is a tournament of one game of --duration, its files in one folder.
         const TrialOptions& o = as<TrialOptions>(c);
         // TrialOptions is an alternative of its own in the command, so a trial is told from a
         // fast tournament by its type as well as by this flag.
         EXPECT_TRUE(o.trial);
         EXPECT_EQ(o.games, 1);
         // The duration becomes a count of decisions: 8.01 gives 10, which is 0.801 for each.
         EXPECT_EQ(o.decisions, 10);
         EXPECT_EQ(o.replayPath, kTrialFolder);
         EXPECT_EQ(o.programLogDir, kTrialFolder);
         // No --replay-seeds was given: a trial replays its one game, so its own seed, 8, is
         // filled in.
         EXPECT_EQ(o.replaySeeds, (std::vector<std::uint64_t>{8}));
       }},
      {{"--fast", "--tally", aFile(), "--seed", "2", "--games", "3", "--threads", "4"},
       [](const ArenaCommand& c) {
         const TallyOptions& o = as<TallyOptions>(c);
         EXPECT_EQ(o.tallyPath, aFile());
         EXPECT_EQ(o.games, 3);
       }},
      {{"--view"}, [](const ArenaCommand& c) { EXPECT_TRUE(as<ViewOptions>(c).replayPath.empty()); }},
      {{"--view", aFile()}, [](const ArenaCommand& c) { EXPECT_EQ(as<ViewOptions>(c).replayPath, aFile()); }},
      {{"--fast", "--player", "./bot", "--seed", "5", "--host-game", "2", "--host-shared-network", "--league-game"},
       [](const ArenaCommand& c) {
         // --host-game decides the mode here, ahead of --fast and --player, which would otherwise
         // make this a tournament. Those still count: they fill the nested `games`, whose trial
         // flag is false because --fast is present.
         const HostOptions& o = as<HostOptions>(c);
         EXPECT_EQ(o.game, 2);
         EXPECT_TRUE(o.sharedNetwork);
         EXPECT_TRUE(o.leagueGame);
         EXPECT_FALSE(o.games.trial);
       }},
      {{"--player", "./bot", "--seed", "5", "--host-game", "0"},
       [](const ArenaCommand& c) {
         // Game 0 is a number like any other, not a sign that none was given. Without --fast the
         // hosted game belongs to a trial.
         const HostOptions& o = as<HostOptions>(c);
         EXPECT_TRUE(o.games.trial);
         EXPECT_FALSE(o.sharedNetwork);
       }},
  };
  for (const Chosen& row : rows) {
    SCOPED_TRACE("arena" + joined(row.args));
    row.check(parse(row.args));
  }
}

// --- refused, and why ------------------------------------------------------------------------

struct Refused {
  std::vector<std::string> args;
  // Matched as a part of the message, so a row may give just its beginning or the words that
  // matter.
  std::string says;  ///< found in the message
  // Rows that leave this out expect 2, the status of a command line that cannot be used.
  int status = 2;
};

// Every option of the modes that once kept hand-made lists of what each may not take, given
// to a mode that does not take it: refused, naming the mode asked for and those that take it.
std::vector<Refused> otherModesOptions() {
  // The pieces from which the expected messages are put together: the option, the mode asked for,
  // then the modes that take it. A fast tournament given --port should say "--port: not in a fast
  // tournament (--fast), only in a real-time game". Rewording a mode's name in the parser means
  // changing it here too.
  const std::string gameOnly = "only in a real-time game";
  const std::string gameOrTrial = "only in a real-time game or a trial (--player without --fast)";
  const std::string fast = "not in a fast tournament (--fast), ";
  const std::string trial = "not in a trial (--player without --fast), ";
  const std::string game = "not in a real-time game, ";
  const std::string tournaments = "only in a fast tournament (--fast) or a tally (--fast --tally)";
  const std::string gamesAtOnce =
      "only in a fast tournament (--fast), a tally (--fast --tally) or the league (arena ladder run)";
  const std::string programs =
      "only in a fast tournament (--fast), a trial (--player without --fast), a tally (--fast --tally) or the league "
      "(arena ladder run)";
  const std::vector<std::string> inFast{"--fast", "--seed", "3"};
  const std::vector<std::string> inTrial{"--player", "./bot"};
  // Takes the mode's arguments by value, so inFast and inTrial stay as they are for the next row.
  const auto with = [](std::vector<std::string> mode, const std::vector<std::string>& more) {
    mode.insert(mode.end(), more.begin(), more.end());
    return mode;
  };
  std::vector<Refused> rows;
  // Not in a fast tournament: the real-time game's clock, sockets and connections.
  for (const auto& [option, value, takers] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"--duration", "10", gameOrTrial},
           {"--time-scale", "2", gameOnly},
           {"--port", "0", gameOnly},
           {"--bind-any", "", gameOnly},
           {"--max-connections", "5", gameOnly},
           {"--idle-timeout", "3", gameOnly},
           {"--lockstep", "", gameOnly},
           {"--lockstep-step", "1", gameOnly},
           {"--wait-players", "1", gameOnly},
           {"--transcripts", aFolder(), gameOnly},
           {"--view", aFile(), "only in a replay's view (--view)"},
           {"--http", "0", gameOnly},
       }) {
    // An empty value marks a flag. It must be left out, not passed as "", which the parser would
    // see as one more argument.
    std::vector<std::string> given{option};
    if (!value.empty()) given.push_back(value);
    rows.push_back({with(inFast, given), option + ": " + fast + takers});
    // Nor, but --duration, in a trial: a lockstep game of the programs started here.
    if (option != "--duration") rows.push_back({with(inTrial, given), option + ": " + trial + takers});
  }
  rows.push_back({with(inTrial, {"--progress", "2"}), "--progress: " + trial});
  // The takers named here leave out the trial, although it runs player programs as well: --at-once
  // goes with many games, and a trial has one.
  rows.push_back({with(inTrial, {"--at-once", "2"}), "--at-once: " + trial + gamesAtOnce});
  // Only in a tournament: its games, their threads, the seeds replayed, a tally.
  rows.push_back({{"--games", "3"}, "--games: " + game + "only in a fast tournament (--fast), a tally"});
  // Ends after "a tally" on purpose of matching by part: the modes listed after it are not
  // compared.
  rows.push_back({{"--decisions", "3"}, "--decisions: " + game + "only in a fast tournament (--fast), a tally"});
  rows.push_back({{"--threads", "2"}, "--threads: " + game + tournaments});
  rows.push_back({{"--replay-seeds", "3"}, "--replay-seeds: " + game + "only in a fast tournament (--fast)"});
  rows.push_back({{"--tally", aFile()}, "--tally: " + game + "only in a tally (--fast --tally)"});
  rows.push_back({with(inTrial, {"--games", "3"}), "--games: " + trial});
  // Only with player programs: the bounds, the logs, the games side by side.
  for (const auto& [option, value] : std::vector<std::pair<std::string, std::string>>{
           {"--join-timeout", "2"},
           {"--turn-timeout", "2"},
           {"--player-logs", aFolder()},
           {"--program-memory", "64"},
           {"--program-processes", "2"},
           {"--program-cpu", "2"},
           {"--program-output", "2"},
           {"--clock-speed", "2"},
           {"--unsafe-programs", ""},
       }) {
    std::vector<std::string> given{option};
    if (!value.empty()) given.push_back(value);
    // A fast tournament does take these options, but here it has no program for them to act on, so
    // the message asks for --player. The row after it gives the same option to a real-time game,
    // where the answer names the other modes instead.
    rows.push_back({with(inFast, given), option + ": only with --player"});
    if (option != "--player-logs") rows.push_back({given, option + ": " + game + programs});
  }
  rows.push_back({with(inFast, {"--at-once", "2"}), "--at-once: only with --player"});
  // Kept out of the loop above because its takers differ: `programs` lists the trial,
  // `gamesAtOnce` does not.
  rows.push_back({{"--at-once", "2"}, "--at-once: " + game + gamesAtOnce});
  // The reverse case: --threads is good in a fast tournament until --player is added.
  rows.push_back({with(inFast, {"--player", "./bot", "--threads", "2"}), "--threads: not with --player"});
  // --tally settles the mode even though --fast is there too, so the message must speak of a tally
  // and name the fast tournament as the place for the option.
  rows.push_back({{"--fast", "--tally", aFile(), "--replay-seeds", "3"},
                  "--replay-seeds: not in a tally (--fast --tally), only in a fast tournament (--fast)"});
  // A replay's view draws one replay: nothing else goes with it.
  rows.push_back({{"--view", aFile(), "--port", "5"}, "--port: not in a replay's view (--view), only in a real-time"});
  // --view may stand without a file. The word after it is an option, so it must not be swallowed
  // as the file's name; the mode is still the view, which then refuses --seed.
  rows.push_back({{"--view", "--seed", "5"}, "--seed: not in a replay's view (--view), only in a real-time"});
  // An option of the league's alone.
  rows.push_back({{"--seats", "3"}, "--seats: " + game + "only in the league (arena ladder run)"});
  return rows;
}

// What no mode takes, and what a mode takes but not so.
std::vector<Refused> badValues() {
  // Two rows rest on the seeds running upwards by one from --seed. From 3, four games use 3, 4, 5
  // and 6, so 7 is the first one outside. From 18446744073709551613, three games reach
  // 18446744073709551615, the largest 64-bit value, and a fourth would wrap round to 0, so the
  // count is refused. The row for "--port x" asks no more than that the message names the option.
  return {
      {{"--bogus"}, "The following argument was not expected: --bogus"},
      {{"--replay-every", "3"}, "--replay-every: only with --replay or --http"},
      {{"--fast", "--replay-every", "3"}, "--replay-every: only with --replay or --http"},
      {{"--fast", "--replay", aFolder()}, "--replay: with --fast, only with --replay-seeds"},
      {{"--fast", "--seed", "3", "--replay-seeds", "3"}, "--replay-seeds: needs --replay FOLDER"},
      {{"--fast", "--replay-seeds", "3", "--replay", aFolder()}, "--replay-seeds: needs --seed"},
      {{"--fast", "--seed", "3", "--games", "4", "--replay-seeds", "7", "--replay", aFolder()},
       "seed 7 is not one of this tournament's seeds (3..6)"},
      {{"--fast", "--seed", "3", "--replay-seeds", "3", "--replay", aFile()}, aFile() + " is not one"},
      {{"--fast", "--seed", "18446744073709551613", "--games", "4"}, "--games: the seeds from --seed would pass"},
      {{"--rain", "50", "--max-clouds", "40"}, "--rain: more rain clouds than --max-clouds allows"},
      {{"--bots", "idle,nobody"}, "unknown opponent 'nobody'"},
      {{"--player", "./bot", "--duration", "1e12"}, "lasts at most 10,000,000 decisions"},
      {{"--fast", "--player", "a<b>=./bot"}, "is not a plain name"},
      {{"--fast", "--player", "bot="}, "no command to run"},
      {{"--port", "x"}, "--port"},
  };
}

// Parses each row and compares the refusal's status and part of its text. A row that is accepted
// ends the function at the ASSERT, leaving later rows untried; a wrong status or text is noted and
// the loop goes on.
void expectRefused(const std::vector<Refused>& rows) {
  for (const Refused& row : rows) {
    SCOPED_TRACE("arena" + joined(row.args));
    const ArenaCommand command = parse(row.args);
    // Points into `command`, which is therefore a named variable and not a temporary.
    const auto* refusal = std::get_if<Refusal>(&command);
    ASSERT_NE(refusal, nullptr) << "taken, as alternative " << command.index();
    EXPECT_EQ(refusal->status, row.status);
    EXPECT_NE(refusal->message.find(row.says), std::string::npos) << refusal->message;
  }
}

TEST(Options, AnOptionOfAnotherModeIsRefusedNamingTheModesThatTakeIt) { expectRefused(otherModesOptions()); }

TEST(Options, ValuesThatCannotBeUsedAreRefused) { expectRefused(badValues()); }

TEST(Options, HelpIsEachModesOwn) {
  const struct {
    std::vector<std::string> args;
    // Both are searched as plain text. A word in hasNot thus also rules out any longer option that
    // begins with it.
    std::vector<std::string> has, hasNot;
  } rows[] = {
      {{"--help"}, {"--port", "--lockstep", "arena --fast", "arena ladder"}, {"--replay-seeds", "--join-timeout"}},
      {{"--fast", "--help"}, {"--replay-seeds", "--threads", "--join-timeout", "Player programs' bounds"}, {"--port"}},
      {{"--player", "x", "--help"}, {"--duration", "--join-timeout", "--player-logs"}, {"--threads", "--port"}},
      {{"--view", "--help"}, {"--view"}, {"--seed"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("arena" + joined(row.args));
    const ArenaCommand command = parse(row.args);
    // Help comes back as a Refusal too, since there is nothing to run; status 0 is what sets it
    // apart from an error.
    const auto* help = std::get_if<Refusal>(&command);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->status, 0);
    for (const std::string& text : row.has) EXPECT_NE(help->message.find(text), std::string::npos) << text;
    for (const std::string& text : row.hasNot) EXPECT_EQ(help->message.find(text), std::string::npos) << text;
  }
}

// --- the programs' bounds, one group ---------------------------------------------------------

LadderCommand parseLadder(std::vector<std::string> args) {
  // "ladder" stands as argv[0], so the arguments begin with what follows it on the command line: a
  // subcommand such as "run", or an option placed before it such as --league.
  return parseAs(parseLadderCommand, "ladder", std::move(args));
}

TEST(Options, EveryModeOfProgramsReadsTheirBoundsAlike) {
  // The numbers all differ, so two bounds read into each other's place would show. The last option
  // is a flag and has no value after it.
  const std::vector<std::string> bounds{
      "--join-timeout", "2.5", "--turn-timeout",   "1.5", "--program-memory", "64", "--program-processes", "7",
      "--program-cpu",  "9",   "--program-output", "3",   "--clock-speed",    "4",  "--unsafe-programs"};
  const auto with = [&bounds](std::vector<std::string> mode) {
    mode.insert(mode.end(), bounds.begin(), bounds.end());
    return mode;
  };
  // The parsed commands are temporaries that last until the end of this statement; the bounds are
  // copied into the vector before they go. The order is fast tournament, trial, tally, and the
  // league is added below.
  std::vector<ProgramBounds> read{as<TournamentOptions>(parse(with({"--fast", "--player", "./bot"}))).bounds,
                                  as<TrialOptions>(parse(with({"--player", "./bot"}))).bounds,
                                  as<TallyOptions>(parse(with({"--fast", "--tally", aFile(), "--player", "b"}))).bounds};
  const LadderCommand ladder = parseLadder(with({"run"}));
  // The message is evaluated just when the check fails. On success the std::get<Refusal> would
  // throw, as the variant holds the other type.
  ASSERT_TRUE(std::holds_alternative<LadderOptions>(ladder)) << std::get<Refusal>(ladder).message;
  read.push_back(std::get<LadderOptions>(ladder).bounds);
  for (const ProgramBounds& b : read) {
    EXPECT_EQ(b.joinTimeoutSeconds, 2.5);
    EXPECT_EQ(b.turnTimeoutSeconds, 1.5);
    // The option counts in units of 2^20 bytes: 64 becomes 67,108,864. The output bound below
    // works alike, 3 becoming 3,145,728.
    EXPECT_EQ(b.limits.memoryBytes, 64u << 20);
    EXPECT_EQ(b.limits.processes, 7);
    EXPECT_EQ(b.limits.cpuSeconds, 9);
    EXPECT_EQ(b.limits.outputBytes, 3u << 20);
    EXPECT_EQ(b.clockSpeed, 4);
    EXPECT_TRUE(b.unsafe);
  }
  // And the league hands them on as they were given, which read back the same; a bound not
  // given is not handed on (the game takes its default, as the league did).
  EXPECT_EQ(std::get<LadderOptions>(ladder).boundsGiven, bounds);
  const LadderCommand few = parseLadder({"run", "--program-memory", "80"});
  ASSERT_TRUE(std::holds_alternative<LadderOptions>(few));
  EXPECT_EQ(std::get<LadderOptions>(few).boundsGiven, (std::vector<std::string>{"--program-memory", "80"}));
  // Builds a game's command line from the bounds the league hands on and parses it again, to show
  // that the text passes through both parsers with its meaning unchanged.
  std::vector<std::string> handed{"--fast", "--player", "./bot"};
  for (const std::string& a : std::get<LadderOptions>(ladder).boundsGiven) handed.push_back(a);
  const ProgramBounds back = as<TournamentOptions>(parse(handed)).bounds;
  EXPECT_EQ(back.joinTimeoutSeconds, 2.5);
  EXPECT_EQ(back.limits.memoryBytes, 64u << 20);
  EXPECT_EQ(back.limits.cpuSeconds, 9);
  EXPECT_TRUE(back.unsafe);
}

TEST(Options, TheLeaguesCommandLine) {
  // --league belongs to the command as a whole and comes before the subcommand, while the options
  // after "run" are that subcommand's.
  const LadderCommand run = parseLadder({"--league", "x.db", "run", "--games", "3", "--seats", "5", "--decisions", "9"});
  ASSERT_TRUE(std::holds_alternative<LadderOptions>(run)) << std::get<Refusal>(run).message;
  const LadderOptions& o = std::get<LadderOptions>(run);
  EXPECT_EQ(o.command, LadderOptions::Command::Run);
  EXPECT_EQ(o.league, "x.db");
  EXPECT_EQ(o.games, 3);
  EXPECT_EQ(o.seats, 5u);
  EXPECT_EQ(o.decisions, 9);
  const LadderCommand add = parseLadder({"add", "a=./bot", "--parent", "b", "--fresh"});
  ASSERT_TRUE(std::holds_alternative<LadderOptions>(add));
  EXPECT_EQ(std::get<LadderOptions>(add).command, LadderOptions::Command::Add);
  // The entry is kept whole, name and command together, unlike a tournament's --player, whose
  // label is split off while parsing.
  EXPECT_EQ(std::get<LadderOptions>(add).entry, "a=./bot");
  EXPECT_TRUE(std::get<LadderOptions>(add).fresh);
  // Refusals of the league's own parser, and its help. "add a --fresh" gives a name with no
  // command, where the line accepted above had "a=./bot". The empty list is a call with no
  // subcommand, which is an error and not a request for help.
  for (const auto& [args, status] :
       std::vector<std::pair<std::vector<std::string>, int>>{{{"run", "--threads", "2"}, 2},
                                                             {{"run", "--keep-replays", "nonsense"}, 2},
                                                             {{"add", "a", "--fresh"}, 2},
                                                             {{}, 2},
                                                             {{"--help"}, 0}}) {
    SCOPED_TRACE("arena ladder" + joined(args));
    const LadderCommand refused = parseLadder(args);
    ASSERT_TRUE(std::holds_alternative<Refusal>(refused));
    EXPECT_EQ(std::get<Refusal>(refused).status, status);
    // Holds for the help row as well: whatever the status, there must be something to print.
    EXPECT_FALSE(std::get<Refusal>(refused).message.empty());
  }
}

}  // namespace
}  // namespace arena
