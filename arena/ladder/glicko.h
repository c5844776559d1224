// Ratings that move game by game, with their uncertainty: the Glicko-2 system of Glickman
// ("Example of the Glicko-2 system", 2012; Glickman, "Dynamic paired comparison models
// with stochastic variances", Journal of Applied Statistics 28, 2001). A game of many
// players is read as every pair's result: who placed higher beat the other, which is how
// the league turns placings into paired comparisons.
#pragma once

#include <vector>

namespace arena::ladder {

struct Rating {
  double rating = 1500;      ///< on the familiar Elo-like scale
  double deviation = 350;    ///< RD: 95 % of the time the true rating lies within ±2 RD
  double volatility = 0.06;  ///< how much the rating is expected to move from game to game
};

/// One result of a rating period: an opponent as it was rated before the period, and the
/// score against it (1 a win, 0.5 a draw, 0 a loss).
struct Result {
  Rating opponent;
  double score = 0;
};

/// The system constant tau, which bounds how fast the volatility changes; Glickman suggests
/// 0.3 to 1.2. The league's choice.
inline constexpr double kTau = 0.5;

/// The rating after one rating period with these results (none: only the deviation grows,
/// as time without games makes a rating less sure).
Rating updated(const Rating& before, const std::vector<Result>& results, double tau = kTau);

/// A game's placings, best first (ties: equal places), turned into every player's results
/// against all the others, each rated as it was before the game; and each player's rating
/// after it, in the same order.
std::vector<Rating> afterGame(const std::vector<Rating>& before, const std::vector<int>& places, double tau = kTau);

}  // namespace arena::ladder
