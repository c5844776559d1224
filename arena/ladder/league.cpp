#include "arena/ladder/league.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "arena/ladder/matchmaking.h"
#include "arena/programs/isolation.h"
#include "arena/viewer/packed.h"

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

std::optional<Playing> startGame(LadderStore& store, const LeagueOptions& options, std::uint64_t seed,
                                 const std::set<int>& busy) {
  const std::vector<Entry> entries = store.entries();
  const std::vector<int> pick = pickGame(freeCandidates(entries, busy), options.seats);
  if (pick.size() < 2) return std::nullopt;
  Playing game;
  for (const int id : pick) {
    game.seated.push_back(*std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; }));
  }
  game.seed = seed;
  game.folder = (fs::path(options.workFolder) / ("seed-" + std::to_string(seed))).string();
  fs::remove_all(game.folder);
  fs::create_directories(game.folder);
  std::vector<std::string> args{"arena"};
  for (std::string& a : gameArguments(game.seated, seed, options, game.folder)) args.push_back(std::move(a));
  game.host = programs::launchHost(options.arena, args, false);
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
  args.insert(args.end(), options.gameOptions.begin(), options.gameOptions.end());
  return args;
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
  const std::vector<Rating> after = afterGame(before, places);
  for (std::size_t i = 0; i < after.size(); ++i) record.placed[i].after = after[i];
  return record;
}

int playLeague(LadderStore& store, const LeagueOptions& options, const std::atomic<bool>& stop,
               const std::function<void(const std::string&)>& say) {
  fs::create_directories(options.workFolder);
  std::map<int, Playing> playing;  // by the read end of its arena's output
  std::uint64_t seed = store.nextSeed();
  int recorded = 0;
  const auto wanted = [&] { return options.games == 0 || recorded + static_cast<int>(playing.size()) < options.games; };
  try {
    while (!stop && (options.games == 0 || recorded < options.games)) {
      std::set<int> busy;
      for (const auto& [output, game] : playing) {
        for (const Entry& e : game.seated) busy.insert(e.id);
      }
      while (!stop && wanted() && static_cast<int>(playing.size()) < options.atOnce) {
        std::optional<Playing> game = startGame(store, options, seed, busy);
        if (!game) break;
        for (const Entry& e : game->seated) busy.insert(e.id);
        say("game of seed " + std::to_string(seed) + ": " + names(game->seated));
        ++seed;
        const int output = game->host.output;
        playing.emplace(output, std::move(*game));
      }
      if (playing.empty()) {
        // Nobody free to play: entries may be added or resumed meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        continue;
      }
      std::vector<int> outputs;
      outputs.reserve(playing.size());
      for (const auto& [output, game] : playing) outputs.push_back(output);
      for (const int output : programs::readyOutputs(outputs, std::chrono::milliseconds(200))) {
        Playing& game = playing.at(output);
        char buffer[65536];
        if (const std::size_t got = programs::readOutput(output, buffer, sizeof buffer); got > 0) {
          if (game.output.size() < (1u << 20)) game.output.append(buffer, got);
          continue;
        }
        programs::closeDescriptor(output);
        const Playing done = std::move(game);
        playing.erase(output);
        const std::string ending = programs::reapHost(done.host.pid);
        std::istringstream lines(readAll(done.folder + "/results.games.jsonl"));
        std::string line;
        const json parsed = std::getline(lines, line) ? json::parse(line, nullptr, false) : json();
        if (!parsed.is_object()) {
          say("game of seed " + std::to_string(done.seed) + " could not be played (its arena " + ending +
              "): " + done.output.substr(0, 2000));
          continue;
        }
        GameRecord record = recordOf(parsed, done.seated);
        const std::string replay = readAll(done.folder + "/seed-" + std::to_string(done.seed) + ".jsonl");
        if (!replay.empty()) record.replay = packForPage(replay);
        store.recordGame(record);
        ++recorded;
        std::string told = "game of seed " + std::to_string(done.seed) + " over:";
        for (const Placed& p : record.placed) {
          const auto e =
              std::find_if(done.seated.begin(), done.seated.end(), [&p](const Entry& s) { return s.id == p.entry; });
          told += " " + std::to_string(p.place) + ". " + e->label;
        }
        say(told);
        fs::remove_all(done.folder);
      }
    }
  } catch (...) {
    endGames(playing);
    throw;
  }
  endGames(playing);
  return recorded;
}

}  // namespace arena::ladder
