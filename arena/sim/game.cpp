#include "arena/sim/game.h"

#include <algorithm>
#include <cmath>

#include "arena/sim/bots.h"
#include "arena/sim/exact_math.h"
#include "arena/sim/rules.h"
#include "game/protocol_words.h"

namespace arena {
namespace {

constexpr int kSpawnTries = 2000;
constexpr double kSpawnGap = 10;
// Each spawn try looks at every cloud, so a crowded world gets fewer tries: one NAME costs
// at most about this many cloud checks (the default world keeps all 2,000 tries).
constexpr std::size_t kSpawnWork = 200000;

int spawnTries(std::size_t clouds) {
  return static_cast<int>(std::clamp<std::size_t>(kSpawnWork / (clouds + 1), 10, kSpawnTries));
}

}  // namespace

Game::Game(const GameSettings& settings)
    : settings_(settings),
      world_(settings.width, settings.height, settings.maxClouds),
      placement_(settings.seed),
      whims_(settings.seed ^ 0x5DEECE66Dull) {
  spawnRain();
}

double Game::time() const { return static_cast<double>(frame_) * kStepSeconds; }

// Found as over() finds it, so that the two never disagree by a rounding.
std::int64_t Game::lastFrame() const {
  const auto overAt = [this](std::int64_t frame) {
    return static_cast<double>(frame) * kStepSeconds >= settings_.durationSeconds - 1e-9;
  };
  constexpr double kFarthest = 1e18;  // steps no game reaches; an int64 still holds it
  const double steps = std::ceil(settings_.durationSeconds / kStepSeconds);
  if (!(steps < kFarthest)) return static_cast<std::int64_t>(kFarthest);
  auto frame = static_cast<std::int64_t>(std::max(0.0, steps));
  while (frame > 0 && overAt(frame - 1)) --frame;
  while (!overAt(frame)) ++frame;
  return frame;
}

void Game::spawnRain() {
  for (int i = 0; i < settings_.rainClouds; ++i) {
    const double mass = placement_.uniform(settings_.rainMassMin, settings_.rainMassMax);
    const double radius = std::sqrt(mass);
    for (int attempt = 0; attempt < kSpawnTries; ++attempt) {
      const double x = placement_.uniform(radius, settings_.width - radius);
      const double y = placement_.uniform(radius, settings_.height - radius);
      if (!world_.isFree(x, y, radius, kSpawnGap)) continue;
      ArenaCloud rain;
      rain.kind = CloudKind::Rain;
      rain.x = static_cast<float>(x);
      rain.y = static_cast<float>(y);
      rain.vx = static_cast<float>(placement_.uniform(-settings_.rainSpeed, settings_.rainSpeed));
      rain.vy = static_cast<float>(placement_.uniform(-settings_.rainSpeed, settings_.rainSpeed));
      rain.mass = static_cast<float>(mass);
      world_.add(rain);
      break;
    }
  }
}

std::optional<int> Game::join(const std::string& name, Controller controller) {
  // Nothing that frees a spot happens between steps: a refused join is refused again.
  if (world_.full() || noRoomAtFrame_ == frame_) return std::nullopt;
  const double radius = std::sqrt(settings_.playerMass);
  const int tries = spawnTries(world_.clouds().size());
  for (int attempt = 0; attempt < tries; ++attempt) {
    const double x = placement_.uniform(radius, settings_.width - radius);
    const double y = placement_.uniform(radius, settings_.height - radius);
    if (!world_.isFree(x, y, radius, 3 * kSpawnGap)) continue;
    Player player;
    player.id = static_cast<int>(players_.size());
    player.name = name;
    player.controller = controller;
    player.startMass = player.finalMass = static_cast<float>(settings_.playerMass);
    player.stats.joinedAt = time();
    ArenaCloud storm;
    storm.kind = CloudKind::Thunderstorm;
    storm.owner = player.id;
    storm.x = static_cast<float>(x);
    storm.y = static_cast<float>(y);
    storm.mass = player.startMass;
    player.cloud = world_.add(storm);
    players_.push_back(player);
    events_.push_back({GameEvent::Type::Join, player.id, {}, player.cloud, 0, {}, {}});
    return player.id;
  }
  noRoomAtFrame_ = frame_;
  return std::nullopt;
}

void Game::leave(int player) {
  Player& p = players_.at(static_cast<std::size_t>(player));
  if (!p.connected) return;
  p.connected = false;
  if (p.alive) {
    world_.setOwner(p.cloud, -1);
    p.stats.endedAt = time();
  }
  events_.push_back({GameEvent::Type::Leave, player, {}, p.cloud, 0, {}, {}});
}

std::optional<game::Refusal> Game::wind(int player, game::Wind wind) {
  const Player& p = players_.at(static_cast<std::size_t>(player));
  if (!p.alive) return game::Refusal::Absorbed;
  if (auto refusal = world_.checkWind(p.cloud, wind)) return refusal;
  // One wind per player per step: several would let a cloud blow itself into its own rain.
  const auto queuedFor = [player](const auto& entry) { return entry.first == player; };
  if (std::any_of(queued_.begin(), queued_.end(), queuedFor)) return game::Refusal::OneWindPerStep;
  queued_.emplace_back(player, wind);
  return std::nullopt;
}

int Game::ownIndex(int player) const {
  const Player& p = players_.at(static_cast<std::size_t>(player));
  return p.alive && p.connected ? world_.indexOf(p.cloud) : -1;
}

void Game::decideBuiltIns() {
  for (const Player& p : players_) {
    if (!p.alive || p.controller == Controller::Network) continue;
    std::optional<Decision> decision = decideWind(p.controller, world_, p.cloud, frame_, whims_);
    if (!decision) continue;
    if (decision->wind) wind(p.id, *decision->wind);
    recordDecision(p.id, std::move(*decision));
  }
}

void Game::recordDecision(int player, Decision decision) {
  if (!settings_.recordDecisions) return;
  events_.push_back({GameEvent::Type::Decision, player, {}, 0, 0, {}, std::move(decision)});
}

// Nothing is kept for a player whose storm is gone: its reasons would point at nothing.
Decision* Game::drawingOf(int player) {
  if (!players_.at(static_cast<std::size_t>(player)).alive) return nullptr;
  const auto mine =
      std::find_if(drawings_.begin(), drawings_.end(), [player](const auto& d) { return d.first == player; });
  if (mine != drawings_.end()) return &mine->second;
  Decision drawing;
  drawing.kind = Decision::Kind::Note;
  drawing.step = frame_;
  return &drawings_.emplace_back(player, std::move(drawing)).second;
}

std::optional<game::Refusal> Game::note(int player, std::string text) {
  Decision* drawing = drawingOf(player);
  if (drawing == nullptr) return game::Refusal::Absorbed;
  if (!drawing->note.empty()) return game::Refusal::OneNotePerStep;
  drawing->note = std::move(text);
  return std::nullopt;
}

std::optional<game::Refusal> Game::draw(int player, const Shape& shape) {
  Decision* drawing = drawingOf(player);
  if (drawing == nullptr) return game::Refusal::Absorbed;
  if (drawing->shapes.size() >= game::kMaxShapesPerStep) return game::Refusal::TooManyShapes;
  drawing->shapes.push_back(shape);
  return std::nullopt;
}

std::int64_t Game::leaveNoteOut(int player) {
  return ++players_.at(static_cast<std::size_t>(player)).stats.notesLeftOut;
}

// In player order, as winds blow: the same commands always make the same replay.
void Game::recordDrawings() {
  std::stable_sort(drawings_.begin(), drawings_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [player, drawing] : drawings_) recordDecision(player, std::move(drawing));
  drawings_.clear();
}

// In player order, whatever order the commands arrived in: the same commands always
// make the same game.
void Game::blowQueuedWinds() {
  std::stable_sort(queued_.begin(), queued_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [player, wind] : queued_) {
    const Player& p = players_[static_cast<std::size_t>(player)];
    if (!p.alive) continue;
    // Checked again: the winds blown before it in this step may have filled the world.
    if (auto rain = world_.applyWind(p.cloud, wind)) {
      players_[static_cast<std::size_t>(player)].stats.windSpent += exactHypot(double{wind.wx}, double{wind.wy});
      events_.push_back({GameEvent::Type::Wind, player, wind, *rain, p.cloud, {}, {}});
    }
  }
  queued_.clear();
}

void Game::recordAbsorptions(const std::vector<Absorption>& absorptions) {
  for (const Absorption& a : absorptions) {
    // The survivor as the step left it: one swallowed in turn later in the same step is
    // gone, and then only "storm" is sure.
    const ArenaCloud* survivor = world_.find(a.survivor);
    const int winner = survivor != nullptr ? survivor->owner : -1;
    GameEvent event{GameEvent::Type::Absorb,
                    a.absorbedOwner,
                    {},
                    a.absorbed,
                    a.survivor,
                    {winner,
                     winner >= 0 ? players_[static_cast<std::size_t>(winner)].name
                     : survivor != nullptr && survivor->kind == CloudKind::Rain ? "rain"
                                                                                : "storm",
                     frame_},
                    {}};
    if (winner >= 0) {
      Player::Stats& stats = players_[static_cast<std::size_t>(winner)].stats;
      ++stats.absorptions;
      stats.massGained += a.absorbedMass;
    }
    if (a.absorbedOwner >= 0) {
      Player& victim = players_[static_cast<std::size_t>(a.absorbedOwner)];
      victim.stats.endedAt = time();
      victim.alive = false;
      victim.finalMass = 0;  // nothing of it is left
      victim.absorbedAt = time();
      victim.absorbedBy = event.taker.name;
    }
    events_.push_back(std::move(event));
  }
}

std::vector<GameEvent> Game::step() {
  recordDrawings();
  if (frame_ % kStepsPerDecision == 0) decideBuiltIns();
  blowQueuedWinds();
  recordAbsorptions(world_.advance(kStepSeconds));
  ++frame_;
  for (Player& p : players_) {
    if (!p.alive) continue;
    if (const ArenaCloud* cloud = world_.find(p.cloud)) p.finalMass = cloud->mass;
  }
  return takeEvents();
}

std::vector<GameEvent> Game::takeEvents() {
  std::vector<GameEvent> taken;
  taken.swap(events_);
  return taken;
}

}  // namespace arena
