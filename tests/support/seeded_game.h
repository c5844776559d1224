// The seeded games whose outcomes are stored, shared by the GoogleTest suite and by the
// checks the cross builds run (Windows under Wine, other processors under qemu): each stored
// value is written once, so every build is held to the same bits.
#pragma once

#include <cstdint>

#include "arena/sim/game.h"
#include "tests/support/fingerprint.h"

namespace test_support {

/// What seed 42's game leaves of the world. A change to the rules, the opponents or zephy's
/// steering shows up here first; so does a platform that computes any of them differently.
inline constexpr std::uint64_t kStoredFingerprintOfSeed42 = 15565558710878368782u;
/// The worlds and the players' records that the games of seeds 1 to 20 leave. Most of a
/// last-bit difference is rounded away when a double goes into a cloud's floats, so the
/// world alone rarely shows it; the players' sums of wind, kept in double, do.
inline constexpr std::uint64_t kStoredOutcomesOfSeeds1To20 = 8990497678421706865u;

/// Every cloud's id and the bits of its floats.
inline void addWorld(Fingerprint& print, const arena::Game& game) {
  for (const arena::ArenaCloud& c : game.world().clouds()) {
    print.add(c.id);
    for (const float f : {c.x, c.y, c.vx, c.vy, c.mass}) print.add(f);
  }
}

/// What the results tell of every player, at full precision.
inline void addRecords(Fingerprint& print, const arena::Game& game) {
  for (const arena::Player& p : game.players()) {
    print.add(p.alive);
    print.add(p.finalMass);
    print.add(p.absorbedAt);
    print.add(p.stats.windSpent);
    print.add(p.stats.massGained);
    print.add(p.stats.absorptions);
    print.add(p.stats.endedAt);
  }
}

inline std::uint64_t fingerprint(const arena::Game& game) {
  Fingerprint print;
  addWorld(print, game);
  return print.value();
}

/// Thirty seconds of every kind of built-in opponent, zephy's own steering among them.
inline arena::Game playedGame(std::uint64_t seed) {
  arena::GameSettings settings;
  settings.seed = seed;
  settings.durationSeconds = 30;
  arena::Game game(settings);
  for (const arena::Controller c : {arena::Controller::Zephy, arena::Controller::Drifter, arena::Controller::Chaser,
                                    arena::Controller::Idle, arena::Controller::Pilot}) {
    game.join(arena::controllerName(c), c);
  }
  while (!game.over()) game.step();
  return game;
}

/// The worlds and records of the games of seeds first to last, in order.
inline std::uint64_t outcomesOfSeeds(std::uint64_t first, std::uint64_t last) {
  Fingerprint print;
  for (std::uint64_t seed = first; seed <= last; ++seed) {
    const arena::Game game = playedGame(seed);
    addWorld(print, game);
    addRecords(print, game);
  }
  return print.value();
}

}  // namespace test_support
