// The pilot: a built-in opponent that spends mass only on a plan. It blows one wind that
// brings it into a lighter cloud before anything heavier can reach it, then coasts on
// that course; it blows again only when the course no longer pays (the target is gone or
// missed, or something heavier now lies in the way), and dodges a heavier cloud with the
// least wind that clears it.
//
// It keeps no memory between decisions: the plan it coasts on is its own velocity, and
// whether that course still meets a lighter cloud safely is read off the world each time.
#pragma once

#include "arena/sim/decision.h"
#include "arena/sim/world.h"

namespace arena {

/// How far ahead the pilot looks, and what it will pay.
struct PilotTuning {
  double lookAhead = 20;     ///< seconds: the latest interception it plans for
  double threatHorizon = 8;  ///< seconds: a heavier cloud due sooner than this must be dodged
  double safetyMargin = 2;   ///< seconds: no heavier cloud may reach us this soon after the target
  double clearance = 1;      ///< world units: how near a heavier cloud may pass (foresight is not exact)
  double preyShare = 0.9;    ///< a target weighs at most this share of our mass after the wind
  double costShare = 0.5;    ///< a chase costs at most this share of the target's mass
  double timeBias = 5;       ///< seconds added to every interception time when ranking plans
};

/// What the pilot does with its thunderstorm `own` in `world` this decision period: Chase
/// (with the wind of a new plan, or none while coasting on one), Evade (with the dodging
/// wind, if any helps) or Wait. The same world always gives the same decision.
Decision planWind(const World& world, const ArenaCloud& own, const PilotTuning& tuning = {});

}  // namespace arena
