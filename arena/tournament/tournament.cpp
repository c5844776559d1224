#include "arena/tournament/tournament.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "arena/tournament/seating.h"
#include "arena/record/replay_writer.h"
#include "arena/record/results.h"
#include "arena/sim/rules.h"

namespace arena {
namespace {

std::unique_ptr<ReplayWriter> startReplay(const std::string& path, Game& game, int stepsPerFrame) {
  try {
    auto replay = std::make_unique<ReplayWriter>(path, game, stepsPerFrame);
    replay->record(game, game.takeEvents());  // frame 0 shows the players joining
    return replay;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "arena: %s\n", error.what());
    return nullptr;
  }
}

PlayedGame whatHappened(const Game& game) {
  PlayedGame played;
  played.results = resultsJson(game);
  for (nlohmann::json& player : played.results["players"]) player["contestant"] = player["id"] == 0;
  // Counted from the very lines the games file holds, so that a tally of them counts alike.
  played.outcomes = outcomesOf(played.results);
  return played;
}

// The failure of the earliest game in order: games after it need not be played, every game
// before it is, so that the same tournament always fails with the same message.
class FirstFailure {
 public:
  explicit FirstFailure(int games) : first_(games) {}
  bool before(int game) const { return game < first_; }
  void note(int game, std::string what) {
    const std::scoped_lock hold(lock_);
    if (game >= first_) return;
    first_ = game;
    what_ = std::move(what);
  }
  bool any() const { return !what_.empty(); }
  const std::string& what() const { return what_; }

 private:
  std::mutex lock_;
  std::atomic<int> first_;
  std::string what_;
};

}  // namespace

double gameSeconds(int decisions) { return decisions * (kStepSeconds * kStepsPerDecision); }

std::string replayPathFor(const std::string& dir, std::uint64_t seed) {
  return dir + "/seed-" + std::to_string(seed) + ".jsonl";
}

PlayedGame playOneGame(const GameSettings& settings, const std::vector<Controller>& opponents,
                       const std::string& replayPath, int stepsPerFrame) {
  GameSettings chosen = settings;
  chosen.recordDecisions = !replayPath.empty();  // nobody would read them otherwise
  Game game(chosen);
  std::vector<Seat> seats = {{kContestantName, Controller::Zephy}};
  for (Seat& seat : opponentSeats(opponents)) seats.push_back(std::move(seat));
  seatPlayers(game, seats);
  const std::unique_ptr<ReplayWriter> replay =
      replayPath.empty() ? nullptr : startReplay(replayPath, game, stepsPerFrame);
  while (!game.over()) {
    std::vector<GameEvent> events = game.step();
    if (replay) replay->record(game, std::move(events));
  }
  if (replay) replay->finish(game, game.takeEvents());
  PlayedGame played = whatHappened(game);
  played.replayLost = !replayPath.empty() && !(replay && replay->ok());
  if (!played.replayLost) played.replay = replayPath;
  return played;
}

std::vector<Outcome> outcomesOf(const nlohmann::json& results) {
  std::vector<Outcome> outcomes;
  for (const nlohmann::json& p : results.at("players")) {
    Outcome o{controllerFromName(p.at("kind").get<std::string>()).value_or(Controller::Network),
              p.value("contestant", false), p.at("survived").get<bool>(), 0, p.at("place").get<int>()};
    const double start = p.at("start_mass").get<double>();
    o.massRatio = o.survived && start > 0 ? p.at("final_mass").get<double>() / start : 0;
    o.program = p.value("program", "");
    outcomes.push_back(std::move(o));
  }
  return outcomes;
}

std::vector<std::vector<Outcome>> runTournament(const TournamentSettings& settings, const GameOver& gameOver) {
  std::vector<std::vector<Outcome>> results(static_cast<std::size_t>(settings.games));
  GameSettings base = settings.game;
  base.durationSeconds = gameSeconds(settings.decisions);
  std::atomic<int> next{0};
  std::mutex told;
  FirstFailure failed(settings.games);
  auto worker = [&] {
    for (int i = next++; i < settings.games && failed.before(i); i = next++) {
      GameSettings one = base;
      one.seed = base.seed + static_cast<std::uint64_t>(i);
      const bool replayed =
          std::find(settings.replaySeeds.begin(), settings.replaySeeds.end(), one.seed) != settings.replaySeeds.end();
      const std::string replayPath = replayed ? replayPathFor(settings.replayDir, one.seed) : "";
      try {
        PlayedGame played = playOneGame(one, settings.opponents, replayPath, settings.stepsPerFrame);
        if (gameOver) {
          const std::scoped_lock hold(told);
          gameOver(i, played);
        }
        results[static_cast<std::size_t>(i)] = std::move(played.outcomes);
      } catch (const NoRoom& error) {
        failed.note(i, "game " + std::to_string(i + 1) + " of " + std::to_string(settings.games) + " (seed " +
                           std::to_string(one.seed) + "): " + error.what());
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 1; t < std::max(1, settings.threads); ++t) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();
  if (failed.any()) throw NoRoom(failed.what());
  return results;
}

}  // namespace arena
