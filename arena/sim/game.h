// One game: the world, the players who steer its thunderstorms, the clock, and what
// happened, frame by frame.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arena/sim/bots.h"
#include "arena/sim/decision.h"
#include "arena/sim/random.h"
#include "arena/sim/world.h"

namespace arena {

struct GameSettings {
  std::uint64_t seed = 1;
  // The default world is small and rich enough that chasing pays and standing still does
  // not (docs/game.md, "The default world").
  double width = 800;
  double height = 800;
  int rainClouds = 40;
  double rainMassMin = 2;
  double rainMassMax = 60;  ///< above playerMass: some rain can absorb a thunderstorm
  double rainSpeed = 10;    ///< rain clouds start with each velocity component in [-rainSpeed, rainSpeed]
  double playerMass = 50;   ///< every thunderstorm starts with this mass
  double durationSeconds = 60;
  std::size_t maxClouds = kDefaultMaxClouds;  ///< winds that would make more clouds are refused
  /// Hand over each decision of the in-process players, and of a network zephy the reasons
  /// worked out again from its state block, as Decision events (for replays).
  bool recordDecisions = true;
};

struct Player {
  int id = 0;
  std::string name;
  Controller controller = Controller::Network;
  std::uint32_t cloud = 0;  ///< the thunderstorm's cloud id
  float startMass = 0;
  bool alive = true;
  bool connected = true;  ///< network players only: false once they left
  /// A player program the arena runs for this game (a trial's, a tournament's, the
  /// league's): what the game is about. Its replay says so, and its page shows it first.
  bool contestant = false;
  double absorbedAt = 0;   ///< game time, when !alive
  std::string absorbedBy;  ///< name of the absorbing player, or "rain"/"storm"
  float finalMass = 0;     ///< mass now; 0 once absorbed
  /// What it did, for the results: counted while it plays (not after it left).
  struct Stats {
    double windSpent = 0;   ///< the sizes of its winds that blew, added up
    double massGained = 0;  ///< the masses of the clouds its storm absorbed
    int absorptions = 0;    ///< clouds its storm absorbed, rain and storms alike
    double joinedAt = 0;    ///< game time
    double endedAt = -1;    ///< game time it was absorbed or left; -1 while it plays
    /// NOTE and DRAW commands over its allowance for the game, left out of the replay.
    std::int64_t notesLeftOut = 0;
  } stats;
};

/// Things worth showing in a replay.
struct GameEvent {
  enum class Type { Join, Leave, Wind, Absorb, Decision } type;
  int player = -1;          ///< Join, Leave, Wind, Decision; the absorbed cloud's owner for Absorb
  game::Wind wind;          ///< Wind
  std::uint32_t cloud = 0;  ///< Absorb: the absorbed cloud; Wind: the ejected rain
  std::uint32_t by = 0;     ///< Absorb: the survivor
  /// Absorb: who took the cloud, by the same rule as Player::absorbedBy, and when, so that
  /// a replay tells it as the scoreboard does.
  struct Taker {
    int player = -1;        ///< the survivor's owner, -1 for none
    std::string name;       ///< that player's name, or "rain"/"storm"
    std::int64_t step = 0;  ///< the step it happened in: at game time step × kStepSeconds
  } taker;
  Decision decision;  ///< Decision
};

class Game {
 public:
  explicit Game(const GameSettings& settings);

  /// Spawns a thunderstorm at a free spot for a new player; the player's id, or nothing
  /// when there is no room.
  std::optional<int> join(const std::string& name, Controller controller);
  /// A network player went away: its thunderstorm drifts on without an owner.
  void leave(int player);
  /// The player is a program the game is played for (Player::contestant).
  void markContestant(int player) { players_.at(static_cast<std::size_t>(player)).contestant = true; }
  /// Checks a player's wind and queues it for the next step; the reason when refused.
  std::optional<game::Refusal> wind(int player, game::Wind wind);
  /// Hands over why a player blew what it did with the next step's events, when the game
  /// records decisions (a network player's, as worked out by whoever talks to it).
  void recordDecision(int player, Decision decision);
  /// A network player's own words and drawings for this step (its reasons on the pages),
  /// handed over as one Note decision when the step is taken; the reason when refused:
  /// its storm is gone, or it already said or drew as much as a step holds.
  std::optional<game::Refusal> note(int player, std::string text);
  std::optional<game::Refusal> draw(int player, const Shape& shape);
  /// A note or shape of a network player that its allowance for the game keeps off the
  /// record (arena/protocol/note_allowance.h): counted for the results. The count so far.
  std::int64_t leaveNoteOut(int player);

  /// One simulation step: built-in players decide (every 0.801 s), queued winds blow in
  /// player order, clouds move and merge. Hands over, in order, what happened since the
  /// previous step (joins and leaves in between) and in this one; the game keeps none of it,
  /// so that a game nobody records does not hoard its whole history.
  std::vector<GameEvent> step();
  bool over() const { return time() >= settings_.durationSeconds - 1e-9; }
  /// The frame the game ends at: the first whose time is over the duration.
  std::int64_t lastFrame() const;

  std::int64_t frame() const { return frame_; }
  double time() const;
  const GameSettings& settings() const { return settings_; }
  const World& world() const { return world_; }
  const std::vector<Player>& players() const { return players_; }
  /// Index of the player's cloud in the listing, or -1 when it has none (any more).
  int ownIndex(int player) const;

  /// Only for what happens outside any step, which no step has handed over yet: the
  /// built-in players' joins before the first step, leaves after the last one. Everything
  /// else comes from step().
  std::vector<GameEvent> takeEvents();

 private:
  void spawnRain();
  void decideBuiltIns();
  void blowQueuedWinds();
  void recordAbsorptions(const std::vector<Absorption>& absorptions);
  Decision* drawingOf(int player);
  void recordDrawings();

  GameSettings settings_;
  World world_;
  Random placement_;
  Random whims_;
  std::vector<Player> players_;
  std::vector<std::pair<int, game::Wind>> queued_;
  std::vector<std::pair<int, Decision>> drawings_;  ///< this step's notes and shapes, by player
  std::vector<GameEvent> events_;                   ///< since the last step, or the last takeEvents()
  std::int64_t frame_ = 0;
  std::int64_t noRoomAtFrame_ = -1;  ///< a join found no room at this frame
};

}  // namespace arena
