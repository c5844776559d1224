/*
 * Reads the `arena ladder` command line and carries out the one subcommand it names. LadderLine
 * binds CLI11's options to a LadderOptions, parseLadderCommand returns that or a refusal, and
 * runLadderCommand opens the league's store and dispatches on the command. Commands that only read
 * open the store read only; serving the pages alone opens none here. Serving and playing go on
 * until a signal sets one shared flag, which the waiting loop and the league's play both watch.
 * Errors reach runLadderCommand as exceptions and become exit statuses there.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "arena/app/exit_status.h"
#include "arena/app/ladder_command.h"
#include "arena/app/program_options.h"
#include "arena/ladder/ladder_store.h"
#include "arena/ladder/league.h"
#include "arena/ladder/league_lock.h"
#include "arena/league_web/game_now.h"
#include "arena/league_web/league_pages.h"
#include "arena/league_web/league_site.h"
#include "arena/live/live_feed.h"
#include "arena/live/live_http.h"
#include "arena/programs/isolation.h"
#include "arena/programs/player_program.h"
#include "arena/sim/bots.h"
#include "arena/system/this_process.h"

namespace arena {
namespace {

using ladder::Entry;
using ladder::EntryState;
using ladder::LadderStore;

// Set by the signal handler, watched by serve and handed to playLeague. Nothing sets it back to
// false, so one request to stop holds for the rest of the process.
std::atomic<bool> stopAsked{false};

// A signal may interrupt any code, so the handler does nothing but set the flag; the ending itself
// happens on ordinary threads.
extern "C" void askToStop(int) { stopAsked = true; }

std::string kindOf(const Entry& e) { return e.program ? "program" : "built-in"; }

// Prints each entry as a row, then the reasons for pauses below the table. The third number column
// is twice the deviation: a deviation of 50 is shown as 100.0. Labels are cut to 24 characters in
// the rows to keep the columns straight, but printed in full in the pause lines.
void printTable(LadderStore& store) {
  std::printf("%-24s %-9s %-8s %8s %7s %6s %5s %10s  %s\n", "entry", "kind", "state", "rating", "+-2RD", "games",
              "wins", "mean place", "command");
  for (const Entry& e : store.entries()) {
    // A league made before commands had to be text may hold one a terminal would obey.
    std::printf("%-24.24s %-9s %-8s %8.1f %7.1f %6d %5d %10.2f  %s\n", printable(e.label).c_str(), kindOf(e).c_str(),
                ladder::stateName(e.state), e.rating.rating, 2 * e.rating.deviation, e.games, e.wins, e.meanPlace,
                printable(e.command).c_str());
  }
  for (const Entry& e : store.entries()) {
    if (!e.pausedWhy.empty())
      std::printf("%s is paused: %s\n", printable(e.label).c_str(), printable(e.pausedWhy).c_str());
  }
}

// Shows the Plackett-Luce fit beside the running ratings. The fit is a list of pairs of entry id
// and value, so each entry is looked up by id.
void printFit(LadderStore& store) {
  const std::vector<std::pair<int, double>> fit = ladder::plackettLuceFit(store);
  std::printf("%-24s %8s %7s %14s %6s\n", "entry", "rating", "+-2RD", "Plackett-Luce", "games");
  for (const Entry& e : store.entries()) {
    const auto s = std::find_if(fit.begin(), fit.end(), [&e](const auto& f) { return f.first == e.id; });
    std::printf("%-24.24s %8.1f %7.1f ", printable(e.label).c_str(), e.rating.rating, 2 * e.rating.deviation);
    if (s != fit.end()) {
      std::printf("%14.1f %6d\n", s->second, e.games);
    } else {
      // An entry the fit does not cover gets a dash in the same width, so the games column stays
      // aligned.
      std::printf("%14s %6d\n", "-", e.games);
    }
  }
}

// How a new entry relates to an older one. The two flags have an effect only when a parent is
// named; the command line refuses them without one.
struct Version {
  std::string parent;       ///< the entry this one is a new version of
  bool keepParent = false;  ///< the old one plays on beside it
  bool fresh = false;       ///< rated as a newcomer, not from the old one
};

// Registers a program or a built-in opponent. The parent is looked up first, so a mistyped label
// throws before anything is stored. The exceptions thrown here end as status 2 in
// runLadderCommand.
int add(LadderStore& store, const std::string& what, bool builtIn, const Version& version) {
  std::optional<Entry> parent;
  if (!version.parent.empty()) {
    parent = store.entry(version.parent);
    if (!parent) throw std::invalid_argument("the league has no entry labelled " + version.parent);
  }
  const std::optional<int> parentId = parent ? std::optional<int>(parent->id) : std::nullopt;
  std::optional<ladder::Rating> start;
  // Left empty both for an entry without a parent and for a version marked fresh. The link to the
  // parent is stored in either case.
  if (parent && !version.fresh) start = ladder::newVersionRating(parent->rating);
  if (builtIn) {
    if (!opponentFromName(what))
      throw std::invalid_argument("no built-in opponent " + what + " (" + opponentList() + ")");
    // Built-in players are told apart in a game by their kind alone.
    for (const Entry& e : store.entries()) {
      // The entry's state is not looked at, so a paused opponent also blocks a second entry of its
      // kind.
      if (!e.program && e.command == what)
        throw std::invalid_argument("the league has " + what + " already: " + e.label);
    }
    // A built-in opponent's name serves as both its label and its command, and the check above
    // compares against that command.
    store.addEntry(what, false, what, parentId, start);
  } else {
    const PlayerProgram program = parsePlayerProgram(what);
    store.addEntry(program.label, true, program.command, parentId, start);
  }
  std::printf("league: %s added\n", printable(what).c_str());
  // The parent is retired only after the new entry was added: if adding throws, the old version
  // keeps its place. A parent that is retired already is left alone.
  if (parent && !version.keepParent && parent->state != EntryState::Retired) {
    store.setState(parent->label, EntryState::Retired);
    std::printf("league: %s retired, its new version plays in its place\n", parent->label.c_str());
  }
  return kAllWell;
}

// Threads that make the league's pages, each from a connection of its own: a visitor waits
// for another's page only when this many are being made at once.
constexpr std::size_t kPageThreads = 4;

// The league's pages (league_site.h), served by the live view's server with its bounds on
// every request and connection; its stream follows the game now.
class LeagueWeb {
 public:
  // The server is built from callbacks that capture this object, which is why the site and the
  // current game are constructed before it. The address printed uses the port the server reports,
  // not the one asked for, because asking for 0 means any free port.
  LeagueWeb(const std::string& league, const std::string& bindAddress, std::uint16_t port)
      : site_(league, kPageThreads), http_([this] { return now_.feed(); }, options(bindAddress, port)) {
    std::printf("league: pages at http://%s:%u/\n", bindAddress.c_str(), static_cast<unsigned>(http_.port()));
    std::fflush(stdout);
  }

  /// The games of a league played here, told to the page of the game now.
  void follow(ladder::LeagueOptions& options) {
    // Both callbacks keep a pointer to this object, so it must outlive every use of the options
    // they are put into.
    options.gameStarted = [this](std::uint64_t seed, const std::string& replay) { now_.started(seed, replay); };
    options.gameEnded = [this](std::uint64_t seed) { now_.ended(seed); };
  }

 private:
  LiveHttpOptions options(const std::string& bindAddress, std::uint16_t port) {
    LiveHttpOptions o;
    o.bindAddress = bindAddress;
    o.port = port;
    o.noGameWhy = "no game is being played now: try again later\n";
    // Runs on the server's page threads. Their number equals the count given to the site, so each
    // thread can have a connection.
    o.pages = [this](std::string_view path) { return site_.page(path); };
    o.pageThreads = kPageThreads;
    return o;
  }

  // Members are destroyed in reverse order, so the server goes first and cannot call into a site
  // or a game that is already gone.
  ladder::LeagueSite site_;
  ladder::GameNow now_;
  LiveHttp http_;  // last: it serves the others
};

// Serves the pages and plays nothing. The handlers are installed before the address is printed, so
// whoever reads it can already end the program in an orderly way.
int serve(const std::string& league, const std::string& bindAddress, std::uint16_t port) {
  std::signal(SIGINT, askToStop);
  std::signal(SIGTERM, askToStop);
  system::giveLargeBuffersBack();
  // Serving starts with construction and needs nothing from this thread, which only looks at the
  // flag ten times a second until it is set.
  const LeagueWeb web(league, bindAddress, port);
  while (!stopAsked) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return kAllWell;
}

// Plays the league until the asked number of games is recorded or a signal comes, then prints the
// table. The options are taken by value because the callbacks, the arena's path and the work
// folder are filled in here.
int run(LadderStore& store, ladder::LeagueOptions options, const std::string& league,
        const std::optional<std::uint16_t>& httpPort, const std::string& bindAddress) {
  // Declared first and so released last: the lock is held while the pages are up, the games are
  // played and the final table is printed.
  const ladder::LeagueLock lock(league);
  system::giveLargeBuffersBack();
  std::optional<LeagueWeb> web;
  if (httpPort) {
    web.emplace(league, bindAddress, *httpPort);
    // Must come before playLeague, which receives the options with these callbacks in them.
    web->follow(options);
  }
  // A league of three built-in opponents and one paused program is turned away here, since none of
  // its programs is active.
  const std::vector<Entry> entries = store.entries();
  if (std::none_of(entries.begin(), entries.end(),
                   [](const Entry& e) { return e.program && e.state == EntryState::Active; })) {
    std::fprintf(stderr,
                 "arena ladder: %s has no active program, and every game seats one (the built-in opponents are "
                 "there to measure programs against): add one (arena ladder add [label=]command) or resume one\n",
                 league.c_str());
    return kCouldNotStart;
  }
  options.arena = programs::selfPath();
  // For the league file league.db the default folder is league.db.games, right beside it.
  if (options.workFolder.empty()) options.workFolder = league + ".games";
  // Until this point Ctrl-C simply ends the process, which costs nothing as no game has started.
  // The handlers must be in place before the next line tells the user about Ctrl-C.
  std::signal(SIGINT, askToStop);
  std::signal(SIGTERM, askToStop);
  std::printf("league: %s, %d games so far; Ctrl-C ends it (the games in progress are forgotten)\n", league.c_str(),
              store.games());
  std::fflush(stdout);
  // The flag is passed itself, not its value, so a signal that arrives during play is seen. Each
  // line of news is made printable and flushed at once, so a log or pipe follows the league as it
  // goes.
  const int played = ladder::playLeague(store, options, stopAsked, [](const std::string& line) {
    std::printf("league: %s\n", printable(line).c_str());
    std::fflush(stdout);
  });
  std::printf("league: %d games recorded, %d in all\n", played, store.games());
  printTable(store);
  return kAllWell;
}

// How the league plays, from its command line.
ladder::LeagueOptions leagueOptions(const LadderOptions& o) {
  ladder::LeagueOptions options;
  options.games = o.games;
  options.atOnce = o.atOnce;
  options.seats = o.seats;
  options.workFolder = o.workFolder;
  options.pauseAfter = o.pauseAfter;
  // Each game gets its length as command line words: 200 decisions become "--decisions" and "200".
  options.gameOptions = {"--decisions", std::to_string(o.decisions)};
  options.programOptions = o.boundsGiven;
  // Throws on a text it cannot read, but the command line's check has already parsed the same
  // text.
  options.keepReplays = ladder::parseReplayKeeping(o.keepReplays);
  if (!o.scheduler.empty()) {
    // Set only when a scheduler is named. The script's path is made absolute from the current
    // folder, so it stays right if the helper is started from another one.
    options.runner = {"/usr/bin/python3", std::filesystem::absolute(o.clusterScript).string(), "--scheduler",
                      o.scheduler};
  }
  return options;
}

// The league's command line as CLI11 reads it, its options written into `o`.
struct LadderLine {
  CLI::App app{"arena ladder: a standing league of player programs and built-in opponents, kept in a SQLite file"};
  // Keys point to subcommands owned by `app`; after parsing, the map turns the one that was used
  // into its Command.
  std::map<CLI::App*, LadderOptions::Command> commands;
  CLI::App* run = nullptr;
  // A pointer because it can be built only once the `run` subcommand exists.
  std::unique_ptr<ProgramOptions> programOptions;

  // CLI11 keeps references to the fields of `o`, so `o` must outlive this object and stay where it
  // is. The defaults shown in the help are read from `o` here, before parsing.
  explicit LadderLine(LadderOptions& o) {
    using Do = LadderOptions::Command;
    // Exactly one subcommand is needed; none or two are refused by the parser.
    app.require_subcommand(1);
    app.add_option("--league", o.league, "The league's database file (made when missing)")->capture_default_str();
    CLI::App* add = app.add_subcommand("add",
                                       "Register an entry: a program ([label=]command) or, with --builtin, a built-in "
                                       "opponent (" +
                                           opponentList() + ")");
    add->add_option("entry", o.entry, "[label=]command, or the opponent's name")->required();
    add->add_flag("--builtin", o.builtIn, "A built-in opponent");
    CLI::Option* parentOption =
        add->add_option("--parent", o.parent,
                        "The entry this one is a new version of: it is retired, and this one starts from its rating, "
                        "the uncertainty widened");
    add->add_flag("--keep-parent", o.keepParent, "With --parent: the old version plays on beside it")->needs(parentOption);
    add->add_flag("--fresh", o.fresh, "With --parent: start from a newcomer's rating")->needs(parentOption);
    commands[add] = Do::Add;
    commands[app.add_subcommand("pause", "Play no more games with this entry, for now")] = Do::Pause;
    commands[app.add_subcommand("resume", "Play games with this entry again")] = Do::Resume;
    commands[app.add_subcommand("retire", "Play no more games with this entry, ever (it stays in the table)")] =
        Do::Retire;
    // At this point the map holds just add, pause, resume and retire, so the last three get the
    // label argument. A subcommand put into the map above this loop would demand a label too.
    for (auto& [command, which] : commands) {
      if (which != Do::Add) command->add_option("label", o.label, "The entry")->required();
    }
    CLI::App* show = app.add_subcommand("show", "Print the table");
    show->add_flag("--json", o.asJson, "As JSON");
    commands[show] = Do::Show;
    commands[app.add_subcommand("export", "Print every game's line, in the games file's format")] = Do::Export;
    // Shared by serve, where the port is required, and run, where leaving it out means no pages.
    const auto addHttp = [&o](CLI::App* command, bool required) {
      CLI::Option* option = command->add_option(
          "--http", o.httpPort, "Serve the league's pages at http://127.0.0.1:PORT/ (0: any free port)");
      if (required) option->required();
      command->add_flag("--bind-any", o.bindAny, "Serve them on every interface instead of 127.0.0.1 only");
    };
    CLI::App* serve = app.add_subcommand("serve", "Serve the league's pages until Ctrl-C, playing nothing");
    addHttp(serve, true);
    commands[serve] = Do::Serve;
    commands[app.add_subcommand("fit", "Print the Plackett-Luce fit of every recorded game beside the ratings")] =
        Do::Fit;
    run = app.add_subcommand("run", "Play games, one after another, until Ctrl-C");
    commands[run] = Do::Run;
    addRun(o, addHttp);
  }

  template <class AddHttp>
  void addRun(LadderOptions& o, const AddHttp& addHttp) {
    run->add_option("--games", o.games, "Stop after recording this many (0: never)")->capture_default_str();
    run->add_option("--at-once", o.atOnce, "Games played at the same time")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    run->add_option("--seats", o.seats, "Players of a game, at most")->check(CLI::Range(2, 16))->capture_default_str();
    run->add_option("--decisions", o.decisions, "Each game's length in decision periods (0.801 s)")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    run->add_option("--work", o.workFolder,
                    "Where the games in progress keep their files (default: the league's file with .games)");
    run->add_option("--scheduler", o.scheduler,
                    "Play the games on this Dask cluster (the arena and the programs at the same paths on every "
                    "worker); only this league writes its database");
    run->add_option("--cluster-script", o.clusterScript, "The helper that plays a game on the cluster")
        ->capture_default_str();
    addHttp(run, false);
    run->add_option("--pause-after", o.pauseAfter,
                    "Pause an entry that loses this many games in a row by default (0: never)")
        ->check(CLI::Range(0, 1000000))
        ->capture_default_str();
    // Set before the option is declared, so that the help shows it and leagueOptions finds a
    // readable text when the option is not given.
    o.keepReplays = ladder::describe(ladder::ReplayKeeping{});
    run->add_option("--keep-replays", o.keepReplays,
                    "Which replays to keep (every game's result is kept): each entry's newest games, every game of "
                    "the last days, and at most this many bytes in all (K, M, G), the oldest let go first; none "
                    "keeps no replay")
        ->check([](const std::string& text) {
          // CLI11 takes an empty text from a check as acceptance and any other text as the error,
          // so the exception is turned into its message. A bad value is thus refused before the
          // league file is opened.
          try {
            ladder::parseReplayKeeping(text);
            return std::string();
          } catch (const std::invalid_argument& error) {
            return std::string(error.what());
          }
        })
        ->capture_default_str();
    programOptions = std::make_unique<ProgramOptions>(*run, o.bounds);
  }
};

}  // namespace

// Parses into `o` through the parser bound to it, which is why `o` is declared first.
LadderCommand parseLadderCommand(int argc, const char* const* argv) {
  LadderOptions o;
  LadderLine line(o);
  try {
    line.app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 writes its text to the streams given here and returns 0 for a request for help. Help
    // therefore becomes a refusal with status 0, and every other parse error one with status 2,
    // whatever code CLI11 has for it.
    std::ostringstream out, err;
    return line.app.exit(error, out, err) == 0 ? Refusal{out.str(), kAllWell} : Refusal{err.str(), kCouldNotStart};
  }
  // Only one subcommand can have been parsed, so the order of the map does not matter.
  for (const auto& [command, which] : line.commands) {
    if (command->parsed()) o.command = which;
  }
  line.programOptions->finish();
  o.boundsGiven = line.programOptions->given();
  return o;
}

bool ladderRunTakes(const std::string& option) {
  // Builds the whole parser over options that are thrown away and asks it, so the answer follows
  // the declarations in addRun without a second list to keep up.
  LadderOptions o;
  const LadderLine line(o);
  return line.run->get_option_no_throw(option) != nullptr;
}

int runLadderCommand(const LadderOptions& o) {
  using Do = LadderOptions::Command;
  const std::string bindAddress = o.bindAny ? "0.0.0.0" : "127.0.0.1";
  try {
    // The port can be read without a test because serve requires --http. This returns before a
    // store is opened here, as the site reads the league through its own connections.
    if (o.command == Do::Serve) return serve(o.league, bindAddress, *o.httpPort);
    // What only reads opens the file read only: it works beside a running league, and on a
    // copy on a read-only disk.
    const bool reads = o.command == Do::Show || o.command == Do::Fit || o.command == Do::Export;
    LadderStore store(o.league, reads ? ladder::Access::ReadOnly : ladder::Access::ReadWrite);
    switch (o.command) {
      case Do::Add:
        return add(store, o.entry, o.builtIn, Version{o.parent, o.keepParent, o.fresh});
      case Do::Pause:
        store.setState(o.label, EntryState::Paused);
        break;
      case Do::Resume:
        store.setState(o.label, EntryState::Active);
        break;
      case Do::Retire:
        store.setState(o.label, EntryState::Retired);
        break;
      case Do::Show:
        if (o.asJson) {
          std::printf("%s\n", ladder::tableJson(store).dump(2).c_str());
        } else {
          printTable(store);
        }
        break;
      case Do::Fit:
        printFit(store);
        break;
      case Do::Export:
        for (const std::string& line : store.gameLines()) std::printf("%s\n", line.c_str());
        break;
      // Already returned above, before the store was opened.
      case Do::Serve:
        break;
      case Do::Run:
        return run(store, leagueOptions(o), o.league, o.httpPort, bindAddress);
    }
    return kAllWell;
  } catch (const ladder::StoreFull& error) {
    // Caught ahead of the general handler so that a full disk gives status 3, lost output, and not
    // 2.
    std::fprintf(stderr, "arena ladder: the disk is full: %s; the league stops, every game recorded is kept\n",
                 error.what());
    return kOutputLost;
  } catch (const std::exception& error) {
    // The message may quote what the user typed, such as an unknown parent's label, so it is made
    // printable first.
    std::fprintf(stderr, "arena ladder: %s\n", printable(error.what()).c_str());
    return kCouldNotStart;
  }
}

}  // namespace arena
