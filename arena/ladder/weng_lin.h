// Ratings that move game by game from a whole game's placings at once: the Bayesian
// approximation of Weng and Lin ("A Bayesian Approximation Method for Online Ranking",
// JMLR 12, 2011), with one player per side. Each entry's strength is a normal belief
// (mean, deviation); a game moves every mean by the gradient of the game's log-likelihood
// and shrinks every variance by its curvature, in closed form.
//
// The scale is the league's own: the paper's defaults μ = 25, σ = 25/3 and β = σ/2 map
// linearly onto rating = 1500 + 42·(μ − 25), deviation = 42·σ, so a newcomer is 1500 ± 350
// and β, the spread of one game's performance around the strength, is 175 points. The
// updates are homogeneous in μ, σ and β, so working on this scale gives the same order and
// the same moves as the paper's, multiplied by 42. The volatility is Glicko-2's and is
// passed through untouched.
#pragma once

#include <vector>

#include "arena/ladder/glicko.h"

namespace arena::ladder {

/// The spread of a single game's performance around an entry's strength, in rating points.
inline constexpr double kWengLinBeta = 175;
/// The paper's κ: a game multiplies a variance by no less than this, so that no deviation
/// collapses to zero (or below) in one surprising game.
inline constexpr double kWengLinKappa = 0.0001;

/// The Plackett–Luce variant (the paper's Algorithm 4): a game is the winner chosen from
/// all, then the second from the rest, and so on. `places` is best first, 1 best; equal
/// places are a tie, read as the paper reads it: each of the A tied entries takes the choice
/// from the set of all entries not ahead of it with weight 1/A. Ratings after the game, in
/// the input's order.
std::vector<Rating> afterGamePlackettLuce(const std::vector<Rating>& before, const std::vector<int>& places);

/// The Bradley–Terry full-pair variant (the paper's Algorithm 1): every pair of the game is
/// a match of its own, each scored 1, 1/2 (equal places) or 0, with the pair's own c.
std::vector<Rating> afterGameBradleyTerry(const std::vector<Rating>& before, const std::vector<int>& places);

}  // namespace arena::ladder
