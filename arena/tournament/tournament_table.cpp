#include "arena/tournament/tournament_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace arena {
namespace {

constexpr const char* kRatingMethod =
    "Plackett-Luce strengths fitted to the finishing orders by the MM algorithm "
    "(Hunter 2004, \"MM algorithms for generalized Bradley-Terry models\", Annals of Statistics 32(1))";
constexpr const char* kRatingScale = "400*log10(strength), the mean of the table's rows at 0";
constexpr const char* kIntervalMethod = "normal approximation: mean +- 1.96*s/sqrt(n), s the sample standard deviation";

// One strategy's numbers as the games go by.
struct Tally {
  StrategyRow row;
  std::vector<double> places;
  std::vector<double> massRatios;
  std::size_t lastGame = static_cast<std::size_t>(-1);
};

int tallyOf(std::vector<Tally>& tallies, const Outcome& o) {
  for (std::size_t i = 0; i < tallies.size(); ++i) {
    const StrategyRow& row = tallies[i].row;
    if (row.controller == o.controller && row.contestant == o.contestant && row.program == o.program) {
      return static_cast<int>(i);
    }
  }
  Tally fresh;
  fresh.row.strategy = strategyName(o);
  fresh.row.controller = o.controller;
  fresh.row.contestant = o.contestant;
  fresh.row.program = o.program;
  tallies.push_back(std::move(fresh));
  return static_cast<int>(tallies.size()) - 1;
}

// Best first: the rating says most; without one, the mean place. The name keeps ties stable.
bool better(const StrategyRow& a, const StrategyRow& b) {
  if (std::isnan(a.rating) != std::isnan(b.rating)) return std::isnan(b.rating);
  if (!std::isnan(a.rating) && a.rating != b.rating) return a.rating > b.rating;
  if (a.place.mean != b.place.mean) return a.place.mean < b.place.mean;
  return a.strategy < b.strategy;
}

std::string intervalText(const MeanInterval& m) {
  if (std::isnan(m.low)) return "-";
  char text[48];
  std::snprintf(text, sizeof text, "[%.2f, %.2f]", m.low, m.high);
  return text;
}

std::string ratingText(double rating) {
  if (std::isnan(rating)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%+.0f", rating == 0 ? 0.0 : rating);
  return text;
}

std::string footer(const TournamentTable& table) {
  std::string text =
      "entries: thunderstorms steered (a strategy listed twice in --bots has two a game); wins: entries placed first\n"
      "mean place: 1 is best; 95% interval: mean +- 1.96 s/sqrt(n) over the entries (normal approximation)\n"
      "median final mass / start: each entry's mass at the end over its mass at the start, 0 when absorbed\n";
  text += "rating: Plackett-Luce fit to the finishing orders of the " + std::to_string(table.ratedGames) +
          " games of two or more players,\n"
          "  by the MM algorithm (Hunter 2004, Annals of Statistics 32(1)); 400 log10(strength), the rows' mean at 0;\n"
          "  each strategy also has one virtual win and one virtual loss against a reference of strength 1,\n"
          "  so that one that always wins or always loses keeps a finite rating\n";
  const bool programs =
      std::any_of(table.rows.begin(), table.rows.end(), [](const StrategyRow& r) { return !r.program.empty(); });
  if (programs) {
    text +=
        "(program): a player program of --player, over TCP in a lockstep game of its own; one that never joins,\n"
        "  leaves early, crashes or keeps the game waiting is placed after everyone else in that game";
  } else {
    text += "zephy (contestant): the zephy this tournament is about, player 0 of every game";
  }
  const bool builtInZephy = std::any_of(table.rows.begin(), table.rows.end(), [](const StrategyRow& r) {
    return r.controller == Controller::Zephy && !r.contestant;
  });
  text += builtInZephy ? "; zephy (built-in): its copies among --bots\n" : "\n";
  return text;
}

}  // namespace

std::string strategyName(const Outcome& o) {
  if (!o.program.empty()) return o.program + " (program)";
  if (o.controller != Controller::Zephy) return controllerName(o.controller);
  return o.contestant ? "zephy (contestant)" : "zephy (built-in)";
}

TournamentTable summarize(const std::vector<std::vector<Outcome>>& games) {
  TournamentTable table;
  table.games = static_cast<int>(games.size());
  std::vector<Tally> tallies;
  std::vector<TiedPlacing> placings;
  for (std::size_t g = 0; g < games.size(); ++g) {
    std::vector<Outcome> byPlace = games[g];
    std::stable_sort(byPlace.begin(), byPlace.end(),
                     [](const Outcome& a, const Outcome& b) { return a.place < b.place; });
    TiedPlacing placing;
    for (const Outcome& o : byPlace) {
      const int index = tallyOf(tallies, o);
      Tally& t = tallies[static_cast<std::size_t>(index)];
      if (t.lastGame != g) ++t.row.games;
      t.lastGame = g;
      ++t.row.entries;
      t.row.wins += o.place == 1;
      t.row.survived += o.survived;
      t.places.push_back(o.place);
      t.massRatios.push_back(o.massRatio);
      placing.items.push_back(index);
      placing.places.push_back(o.place);
    }
    if (placing.items.size() >= 2) placings.push_back(std::move(placing));
  }
  table.ratedGames = static_cast<int>(placings.size());
  const std::vector<double> ratings = eloScale(plackettLuce(placings, tallies.size(), kRatingPriorGames));
  for (std::size_t i = 0; i < tallies.size(); ++i) {
    StrategyRow& row = tallies[i].row;
    row.place = meanWithInterval(tallies[i].places);
    row.medianMassRatio = median(tallies[i].massRatios);
    row.rating = table.ratedGames > 0 ? ratings[i] : std::nan("");
    table.rows.push_back(row);
  }
  std::sort(table.rows.begin(), table.rows.end(), better);
  return table;
}

std::string tableText(const TournamentTable& table) {
  std::string text;
  char line[256];
  std::snprintf(line, sizeof line, "%-18s %6s %8s %6s %9s %10s %14s %25s %7s\n", "strategy", "games", "entries", "wins",
                "survived", "mean place", "95% interval", "median final mass / start", "rating");
  text += line;
  for (const StrategyRow& r : table.rows) {
    std::snprintf(line, sizeof line, "%-18s %6d %8d %6d %8.1f%% %10.2f %14s %25.3f %7s\n", r.strategy.c_str(), r.games,
                  r.entries, r.wins, 100.0 * r.survived / std::max(1, r.entries), r.place.mean,
                  intervalText(r.place).c_str(), r.medianMassRatio, ratingText(r.rating).c_str());
    text += line;
  }
  return text + footer(table);
}

nlohmann::json tableJson(const TournamentTable& table) {
  nlohmann::json rows = nlohmann::json::array();
  for (const StrategyRow& r : table.rows) {
    rows.push_back({{"strategy", r.strategy},
                    {"kind", controllerName(r.controller)},
                    {"contestant", r.contestant},
                    {"games", r.games},
                    {"entries", r.entries},
                    {"wins", r.wins},
                    {"survived", r.survived},
                    {"survival_rate", static_cast<double>(r.survived) / std::max(1, r.entries)},
                    {"mean_place", r.place.mean},
                    {"mean_place_95", std::isnan(r.place.low) ? nlohmann::json(nullptr)
                                                              : nlohmann::json::array({r.place.low, r.place.high})},
                    {"median_final_mass_over_start", r.medianMassRatio},
                    {"rating", std::isnan(r.rating) ? nlohmann::json(nullptr) : nlohmann::json(r.rating)}});
    if (!r.program.empty()) rows.back()["program"] = r.program;
  }
  return {{"games", table.games},
          {"rated_games", table.ratedGames},
          {"rows", rows},
          {"interval", kIntervalMethod},
          {"rating",
           {{"method", kRatingMethod},
            {"scale", kRatingScale},
            {"prior_games", kRatingPriorGames},
            {"prior",
             "each strategy: prior_games virtual wins and as many virtual losses "
             "against a reference of strength 1"}}}};
}

}  // namespace arena
