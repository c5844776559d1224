// The tournament summed up per strategy: the table printed at the end of a fast run and
// written into its --results file.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/tournament/ratings.h"
#include "arena/tournament/tournament.h"

namespace arena {

/// Virtual wins (and as many losses) each strategy gets in the rating: see plackettLuce.
inline constexpr double kRatingPriorGames = 1;

struct StrategyRow {
  std::string strategy;  ///< the strategy's name; the contestant and built-in zephys are told apart
  Controller controller = Controller::Zephy;
  bool contestant = false;
  std::string program;  ///< a player program's label, or empty
  int games = 0;        ///< games it played in
  int entries = 0;      ///< thunderstorms it steered: more than games when --bots lists it twice
  int wins = 0;         ///< entries placed first
  int survived = 0;     ///< entries not absorbed by the end
  MeanInterval place;
  double medianMassRatio = 0;  ///< final mass over starting mass, 0 for the absorbed
  double rating = 0;           ///< NaN without any game of two or more players
};

struct TournamentTable {
  std::vector<StrategyRow> rows;  ///< best first: by rating, then by mean place
  int games = 0;
  int ratedGames = 0;  ///< games of two or more players, the ones the rating is fitted to
};

/// The row names: "zephy (contestant)" for the zephy the tournament is about, "zephy
/// (built-in)" for copies among the opponents, "<label> (program)" for a player program,
/// the strategy's name for the others.
std::string strategyName(const Outcome& outcome);

TournamentTable summarize(const std::vector<std::vector<Outcome>>& games);

/// The table for people: a header, one line per row, and a footer saying what the columns are.
std::string tableText(const TournamentTable& table);

/// The rows and how they were rated, for the --results file.
nlohmann::json tableJson(const TournamentTable& table);

}  // namespace arena
