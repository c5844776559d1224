#include "arena/ladder/league.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "arena/ladder/matchmaking.h"
#include "arena/ladder/weng_lin.h"
#include "arena/ladder/work_folder.h"
#include "arena/programs/cgroup.h"
#include "arena/programs/isolation.h"
#include "arena/ladder/stored_replay.h"

namespace arena::ladder {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Playing {
  std::vector<Entry> seated;
  std::uint64_t seed = 0;
  programs::Launched host;
  std::string folder;
  std::string output;  ///< what the game's arena said, for when it fails
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The last `most` bytes of a file, and how many came before them; nothing for no file.
ProgramOutput tailOf(const std::string& path, std::size_t most) {
  ProgramOutput output;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return output;
  const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
  output.dropped = size > most ? size - most : 0;
  in.seekg(static_cast<std::streamoff>(output.dropped));
  output.text.resize(static_cast<std::size_t>(size - output.dropped));
  in.read(output.text.data(), static_cast<std::streamsize>(output.text.size()));
  output.text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return output;
}

// What each program of the game printed, from its log in the game's folder.
std::vector<ProgramOutput> outputsOf(const std::string& folder, std::uint64_t seed, const std::vector<Entry>& seated) {
  std::vector<ProgramOutput> outputs;
  std::size_t index = 0;
  for (const Entry& e : seated) {
    if (!e.program) continue;
    ProgramOutput output = tailOf(programLog(folder, seed, index++, e.label), kOutputKept);
    output.entry = e.id;
    outputs.push_back(std::move(output));
  }
  return outputs;
}

// Where a game's arena writes its replay (`--replay FOLDER --replay-seeds SEED`).
std::string replayOf(const std::string& folder, std::uint64_t seed) {
  return folder + "/seed-" + std::to_string(seed) + ".jsonl";
}

std::string names(const std::vector<Entry>& seated) {
  std::string list;
  for (const Entry& e : seated) list += (list.empty() ? "" : ", ") + e.label;
  return list;
}

// The free entries that may play: active, and in no game now.
std::vector<Candidate> freeCandidates(const std::vector<Entry>& entries, const std::set<int>& busy) {
  std::vector<Candidate> free;
  for (const Entry& e : entries) {
    if (e.state != EntryState::Active || busy.count(e.id) > 0) continue;
    free.push_back({e.id, e.rating.rating, e.rating.deviation, e.games, e.program});
  }
  return free;
}

// Who met whom in the games recorded so far, oldest first, the built-in opponents known.
Meetings meetingsSoFar(LadderStore& store) {
  Meetings meetings;
  for (const Entry& e : store.entries()) {
    if (!e.program) meetings.opponents.insert(e.id);
  }
  for (const FinishingOrder& order : store.finishingOrders()) meetings.record(order.entries);
  return meetings;
}

std::optional<Playing> startGame(LadderStore& store, const LeagueOptions& options, const std::string& run,
                                 std::uint64_t seed, const std::set<int>& busy, Meetings& meetings,
                                 std::set<int>& known) {
  const std::vector<Entry> entries = store.entries();
  for (const Entry& e : entries) {
    if (!e.program) meetings.opponents.insert(e.id);
    // One added while the league plays waits to meet the others from now, as they do it.
    if (known.insert(e.id).second) meetings.join(e.id);
  }
  const std::vector<int> pick =
      pickGame(freeCandidates(entries, busy), std::vector<int>(busy.begin(), busy.end()), options.seats, meetings);
  if (pick.size() < 2) return std::nullopt;
  meetings.record(pick);
  Playing game;
  for (const int id : pick) {
    game.seated.push_back(*std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; }));
  }
  game.seed = seed;
  game.folder = (fs::path(run) / ("seed-" + std::to_string(seed))).string();
  fs::remove_all(game.folder);
  fs::create_directories(game.folder);
  std::vector<std::string> args{"arena"};
  if (!options.runner.empty()) {
    args = options.runner;
    args.insert(args.end(), {"--arena", options.arena, "--folder", game.folder, "--"});
  }
  for (std::string& a : gameArguments(game.seated, seed, options, game.folder)) args.push_back(std::move(a));
  game.host = programs::launchHost(options.runner.empty() ? options.arena : options.runner.front(), args, false);
  return game;
}

void endGames(std::map<int, Playing>& playing) {
  for (auto& [output, game] : playing) {
    programs::closeDescriptor(output);
    programs::killHost(game.host.pid);
  }
  playing.clear();
}

}  // namespace

std::vector<std::string> gameArguments(const std::vector<Entry>& seated, std::uint64_t seed,
                                       const LeagueOptions& options, const std::string& folder) {
  std::vector<std::string> args{"--fast",
                                "--games",
                                "1",
                                "--seed",
                                std::to_string(seed),
                                "--progress",
                                "0",
                                "--results",
                                folder + "/results.json",
                                "--replay",
                                folder,
                                "--replay-seeds",
                                std::to_string(seed)};
  std::string bots;
  for (const Entry& e : seated) {
    if (!e.program) bots += (bots.empty() ? "" : ",") + e.command;
  }
  args.insert(args.end(), {"--bots", bots});
  for (const Entry& e : seated) {
    if (e.program) args.insert(args.end(), {"--player", e.label + "=" + e.command});
  }
  // The logs lie beside the game's other files, which come back whole from a cluster's worker.
  args.insert(args.end(), {"--player-logs", folder, "--league-game"});
  args.insert(args.end(), options.programOptions.begin(), options.programOptions.end());
  args.insert(args.end(), options.gameOptions.begin(), options.gameOptions.end());
  return args;
}

std::string programLog(const std::string& folder, std::uint64_t seed, std::size_t index, const std::string& label) {
  return folder + "/seed-" + std::to_string(seed) + "-" + std::to_string(index + 1) + "-" + label + ".log";
}

GameRecord recordOf(const json& line, const std::vector<Entry>& seated) {
  GameRecord record;
  record.seed = line.at("seed").get<std::uint64_t>();
  record.results = line.dump(-1, ' ', false, json::error_handler_t::replace);
  std::vector<int> places;
  std::vector<Rating> before;
  std::set<int> seen;
  for (const json& p : line.at("players")) {
    // A program is known by its label, a built-in opponent by its kind (one entry each).
    const auto entry = std::find_if(seated.begin(), seated.end(), [&p](const Entry& e) {
      return e.program ? p.value("program", "") == e.label : !p.contains("program") && p.value("kind", "") == e.command;
    });
    if (entry == seated.end() || !seen.insert(entry->id).second) {
      throw std::runtime_error("game of seed " + std::to_string(record.seed) + ": a player of no entry: " + p.dump());
    }
    Placed placed;
    placed.entry = entry->id;
    placed.place = p.at("place").get<int>();
    placed.finalMass = p.value("final_mass", 0.0);
    placed.forfeit = p.value("forfeit", "");
    placed.before = entry->rating;
    places.push_back(placed.place);
    before.push_back(entry->rating);
    record.placed.push_back(std::move(placed));
  }
  if (record.placed.size() != seated.size()) {
    throw std::runtime_error("game of seed " + std::to_string(record.seed) + " seated " +
                             std::to_string(record.placed.size()) + " of its " + std::to_string(seated.size()) +
                             " entries");
  }
  const std::vector<Rating> after = afterGameBradleyTerry(before, places);
  for (std::size_t i = 0; i < after.size(); ++i) record.placed[i].after = after[i];
  return record;
}

namespace {

// One league's games under way, and the finished ones the disk had no room for yet.
class League {
 public:
  League(LadderStore& store, const LeagueOptions& options, const std::atomic<bool>& stop,
         const std::function<void(const std::string&)>& say)
      : store_(store),
        options_(options),
        stop_(stop),
        say_(say),
        seed_(store.nextSeed()),
        meetings_(meetingsSoFar(store)),
        run_(runFolder(options.workFolder)) {
    for (const Entry& e : store.entries()) known_.insert(e.id);
  }
  ~League() {
    // The games' arenas end at once, their hosts a moment after: once those are gone, what
    // they left can go.
    std::vector<int> arenas;
    for (const auto& [output, game] : playing_) arenas.push_back(game.host.pid);
    const std::vector<programs::ProcessMark> hosts = programs::groupMakersUnder(arenas, "/proc");
    endGames(playing_);
    programs::awaitGone(hosts, std::chrono::seconds(5), "/proc");
    programs::sweepMachineGroups();
    std::error_code error;
    fs::remove_all(run_, error);
  }
  League(const League&) = delete;
  League& operator=(const League&) = delete;

  int play() {
    fs::create_directories(run_);
    sweep(true);
    while (!stop_ && (options_.games == 0 || recorded_ < options_.games)) {
      if (!recordWaiting()) {
        // Paused for room on the disk: the games under way go on, no new one starts.
        collect(std::chrono::milliseconds(500));
        continue;
      }
      startGames();
      if (playing_.empty()) {
        // Nobody free to play: entries may be added or resumed meanwhile.
        sayOnceWhyIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        continue;
      }
      idleSaid_ = false;
      collect(std::chrono::milliseconds(200));
    }
    // The games that ended are recorded once their replays are packed.
    for (Finished& f : waiting_) {
      if (f.replay.valid()) f.replay.wait();
    }
    recordWaiting();
    if (!waiting_.empty()) {
      throw StoreFull(std::to_string(waiting_.size()) + " finished games could not be recorded: " + lastFull_);
    }
    return recorded_;
  }

 private:
  struct Finished {
    GameRecord record;
    std::vector<Entry> seated;
    std::future<std::string> replay;  // packed, once packed; none when none is kept
  };

  void sayOnceWhyIdle() {
    if (std::exchange(idleSaid_, true)) return;
    const std::vector<Entry> entries = store_.entries();
    const auto active = [](const Entry& e) { return e.state == EntryState::Active; };
    if (std::none_of(entries.begin(), entries.end(), [&](const Entry& e) { return active(e) && e.program; })) {
      say_("no program is active, and every game seats one: the league waits for one to be added or resumed");
    } else if (std::count_if(entries.begin(), entries.end(), active) < 2) {
      say_("fewer than two entries are active: the league waits for more to be added or resumed");
    }
  }

  bool wanted() const {
    const int underWay = static_cast<int>(playing_.size() + waiting_.size());
    return options_.games == 0 || recorded_ + underWay < options_.games;
  }

  void startGames() {
    // An entry whose game is not recorded yet plays again once its rating is.
    std::set<int> busy;
    for (const auto& [output, game] : playing_) {
      for (const Entry& e : game.seated) busy.insert(e.id);
    }
    for (const Finished& f : waiting_) {
      for (const Entry& e : f.seated) busy.insert(e.id);
    }
    while (!stop_ && wanted() && static_cast<int>(playing_.size()) < options_.atOnce) {
      std::optional<Playing> game = startGame(store_, options_, run_, seed_, busy, meetings_, known_);
      if (!game) return;
      for (const Entry& e : game->seated) busy.insert(e.id);
      say_("game of seed " + std::to_string(seed_) + ": " + names(game->seated));
      if (options_.gameStarted) options_.gameStarted(seed_, replayOf(game->folder, seed_));
      ++seed_;
      const int output = game->host.output;
      playing_.emplace(output, std::move(*game));
    }
  }

  // Reads what the games' arenas say for at most `wait`; each that has ended is finished.
  void collect(std::chrono::milliseconds wait) {
    if (playing_.empty()) return std::this_thread::sleep_for(wait);
    std::vector<int> outputs;
    outputs.reserve(playing_.size());
    for (const auto& [output, game] : playing_) outputs.push_back(output);
    for (const int output : programs::readyOutputs(outputs, wait)) {
      Playing& game = playing_.at(output);
      char buffer[65536];
      if (const std::size_t got = programs::readOutput(output, buffer, sizeof buffer); got > 0) {
        if (game.output.size() < (1u << 20)) game.output.append(buffer, got);
        continue;
      }
      programs::closeDescriptor(output);
      const Playing done = std::move(game);
      playing_.erase(output);
      // Told before its files go: a view that has the replay open reads it to its end.
      if (options_.gameEnded) options_.gameEnded(done.seed);
      finish(done);
      sweep(false);
    }
  }

  // What games whose arenas died left: the folders of league runs killed outright, and the
  // control groups of game hosts killed outright (a host's programs' groups outlive it).
  // Swept as the league starts (what is found then is said) and as each game ends (a group
  // busy then is most likely one whose last processes are on their way out).
  void sweep(bool say) {
    std::set<std::string> under;
    for (const auto& [output, game] : playing_) under.insert(fs::path(game.folder).filename().string());
    const int folders = sweepWorkFolder(options_.workFolder, under, "/proc");
    const programs::GroupsSwept groups = programs::sweepMachineGroups();
    if (!say) return;
    if (folders + groups.removed > 0) {
      say_("removed what games that died left: " + std::to_string(folders) + " folders in " + options_.workFolder +
           ", " + std::to_string(groups.removed) + " control groups");
    }
    for (const std::string& busy : groups.busy)
      say_(busy + ", left by a game host that died, still holds processes: it stays");
  }

  void finish(const Playing& done) {
    const std::string ending = programs::reapHost(done.host.pid);
    std::istringstream lines(readAll(done.folder + "/results.games.jsonl"));
    std::string line;
    const json parsed = std::getline(lines, line) ? json::parse(line, nullptr, false) : json();
    if (!parsed.is_object()) {
      const std::string why = "game of seed " + std::to_string(done.seed) + " could not be played (its arena " +
                              ending + "): " + done.output.substr(0, 2000);
      say_(why);
      fs::remove_all(done.folder);
      // One game may fail (a program that breaks its sandbox, a worker lost twice); game after
      // game failing is the league's own setting, and would burn seeds for ever.
      if (++failedInARow_ >= kMostFailedInARow) {
        throw std::runtime_error(std::to_string(failedInARow_) + " games in a row could not be played; the last: " + why);
      }
      return;
    }
    failedInARow_ = 0;
    Finished finished{recordOf(parsed, done.seated), done.seated, {}};
    finished.record.outputs = outputsOf(done.folder, done.seed, done.seated);
    std::string replay = readAll(replayOf(done.folder, done.seed));
    fs::remove_all(done.folder);
    if (replay.size() > kMostReplayText) {
      say_("game of seed " + std::to_string(done.seed) + ": its replay (" + std::to_string(replay.size() >> 20) +
           " MB) is longer than a page shows, and is not kept");
    } else if (!replay.empty()) {
      finished.replay = packer_.pack(std::move(replay));
    }
    waiting_.push_back(std::move(finished));
    recordWaiting();
  }

  // False while the first game waiting has its replay still being packed.
  bool packed(Finished& f) {
    if (!f.replay.valid()) return true;
    if (f.replay.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    try {
      f.record.replay = f.replay.get();
    } catch (const std::exception& error) {
      say_("game of seed " + std::to_string(f.record.seed) + ": its replay is not kept: " + error.what());
    }
    return true;
  }

  void prune() {
    try {
      const Pruned pruned = store_.pruneReplays(options_.keepReplays, std::chrono::system_clock::now());
      if (pruned.replays > 0 && !prunedSaid_) {
        say_("replays kept " + describe(options_.keepReplays) + ": older ones are let go as the league plays");
        prunedSaid_ = true;
      }
    } catch (const StoreFull& full) {
      say_(std::string("replays could not be let go: ") + full.what());
    }
  }

  // Records the finished games in the order they ended; false while the disk has no room for
  // the first of them (the league then pauses, and tries again every few seconds).
  bool recordWaiting() {
    const auto now = std::chrono::steady_clock::now();
    if (!lastFull_.empty() && now - lastTry_ < kRetryAfterFull) return false;
    while (!waiting_.empty() && packed(waiting_.front())) {
      lastTry_ = now;
      try {
        store_.recordGame(waiting_.front().record);
      } catch (const StoreFull& full) {
        // Replays let go make room for the games' results.
        prune();
        if (lastFull_.empty()) {
          say_(std::string("the disk is full: ") + full.what() + "; the league pauses, " +
               std::to_string(waiting_.size()) + " finished games wait to be recorded");
        }
        lastFull_ = full.what();
        return false;
      }
      if (!lastFull_.empty()) say_("there is room again: the league goes on");
      lastFull_.clear();
      told(waiting_.front());
      pauseForfeiters(waiting_.front());
      waiting_.pop_front();
      ++recorded_;
      prune();
    }
    return true;
  }

  void told(const Finished& f) {
    std::string line = "game of seed " + std::to_string(f.record.seed) + " over:";
    for (const Placed& p : f.record.placed) {
      const auto e = std::find_if(f.seated.begin(), f.seated.end(), [&p](const Entry& s) { return s.id == p.entry; });
      // Appended piece by piece: GCC 12 at -O3 takes `" " + std::string` for an overlapping copy.
      line.append(" ").append(std::to_string(p.place)).append(". ").append(e->label);
    }
    say_(line);
  }

  // An entry that only forfeits slows every game it is in, and tells nothing of its rating.
  void pauseForfeiters(const Finished& f) {
    if (options_.pauseAfter <= 0) return;
    for (const Placed& p : f.record.placed) {
      if (p.forfeit.empty() || store_.forfeitsInARow(p.entry) < options_.pauseAfter) continue;
      const auto e = std::find_if(f.seated.begin(), f.seated.end(), [&p](const Entry& s) { return s.id == p.entry; });
      // Paused or retired meanwhile by hand, it stays as it was put.
      if (const auto now = store_.entry(e->label); !now || now->state != EntryState::Active) continue;
      const std::string why = "lost " + std::to_string(options_.pauseAfter) +
                              " games in a row by default (the last: " + p.forfeit + "); arena ladder resume " +
                              e->label + " brings it back";
      try {
        store_.setState(e->label, EntryState::Paused, why);
        say_(e->label + " paused: " + why);
      } catch (const StoreFull& full) {
        say_(e->label + " could not be paused (" + full.what() + "): it is, after its next forfeit");
      }
    }
  }

  static constexpr auto kRetryAfterFull = std::chrono::seconds(2);
  static constexpr int kMostFailedInARow = 20;

  LadderStore& store_;
  const LeagueOptions& options_;
  const std::atomic<bool>& stop_;
  const std::function<void(const std::string&)>& say_;
  std::uint64_t seed_;
  Meetings meetings_;               // of every game started, recorded or not
  std::set<int> known_;             // the entries there when the league started, or seen since
  std::string run_;                 // this run's folder in the work folder
  std::map<int, Playing> playing_;  // by the read end of its arena's output
  std::deque<Finished> waiting_;    // finished, not yet recorded
  std::string lastFull_;            // why the disk refused the last try, while it does
  std::chrono::steady_clock::time_point lastTry_;
  int recorded_ = 0;
  int failedInARow_ = 0;
  bool idleSaid_ = false;  // why no game starts has been said, since the last game started
  bool prunedSaid_ = false;
  ReplayPacker packer_;  // last: its thread ends first
};

}  // namespace

int playLeague(LadderStore& store, const LeagueOptions& options, const std::atomic<bool>& stop,
               const std::function<void(const std::string&)>& say) {
  League league(store, options, stop, say);
  return league.play();
}

}  // namespace arena::ladder
