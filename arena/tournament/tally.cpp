#include "arena/tournament/tally.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

#include "arena/tournament/seating.h"
#include "arena/tournament/tournament.h"
#include "arena/record/json_lines.h"
#include "arena/record/results.h"
#include "arena/sim/rules.h"

namespace arena {
namespace {

using nlohmann::json;

bool has(const json& object, const char* key) { return object.find(key) != object.end(); }

// A mass as the game keeps it: a float, written out as a double.
bool isFloat(const json& v) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  return std::abs(d) <= std::numeric_limits<float>::max() && static_cast<double>(static_cast<float>(d)) == d;
}

// What one player's entry must hold for the table to count it: the numbers whole where they
// count something, and in range. "" when it does.
std::string entryProblem(const json& p, std::size_t players, double time) {
  if (!p.is_object()) return "not a player";
  const json place = p.value("place", json());
  if (!place.is_number_integer() || place.get<std::int64_t>() < 1 ||
      place.get<std::int64_t>() > static_cast<std::int64_t>(players)) {
    return "place " + place.dump() + " is not one of 1.." + std::to_string(players);
  }
  if (!has(p, "id")) return "no id";
  const json& id = p["id"];
  if (!id.is_null() && (!id.is_number_unsigned() || id.get<std::uint64_t>() >= players)) {
    return "id " + id.dump() + " is not one of 0.." + std::to_string(players - 1);
  }
  if (!has(p, "name") || !p["name"].is_string()) return "no name";
  const json kind = p.value("kind", json());
  if (!kind.is_string() || !controllerFromName(kind.get<std::string>()))
    return "kind " + kind.dump() + " is no player's";
  // A starting mass is the player mass as a float, or as the double given for a program
  // that never joined.
  if (!has(p, "start_mass") || !p["start_mass"].is_number() || !(p["start_mass"].get<double>() > 0) ||
      p["start_mass"].get<double>() > std::numeric_limits<float>::max()) {
    return "no starting mass";
  }
  if (!has(p, "final_mass") || !isFloat(p["final_mass"]) || p["final_mass"].get<double>() < 0) {
    return "final mass " + p.value("final_mass", json()).dump() + " is no thunderstorm's";
  }
  if (!has(p, "survived") || !p["survived"].is_boolean()) return "no fate (\"survived\")";
  if (!has(p, "contestant") || !p["contestant"].is_boolean()) return "not said to be a contestant or not";
  if (has(p, "absorbed_at") != has(p, "absorbed_by")) return "absorbed, and not said when and by whom";
  if (has(p, "absorbed_at")) {
    const json& at = p["absorbed_at"];
    if (!at.is_number() || !(at.get<double>() >= 0) || at.get<double>() > time || !p["absorbed_by"].is_string()) {
      return "absorbed at " + at.dump() + ", not during the game";
    }
  }
  for (const char* key : {"program", "forfeit"}) {
    if (has(p, key) && !p[key].is_string()) return std::string("its ") + key + " is no text";
  }
  return "";
}

// Whether the entries' fates hold together: an absorbed player has no mass left and did not
// survive; one that lost by default did not either; everyone else survived.
std::string fateProblem(const json& p) {
  const bool absorbed = has(p, "absorbed_at"), forfeit = has(p, "forfeit"), survived = p["survived"].get<bool>();
  if (absorbed && (survived || p["final_mass"].get<double>() != 0))
    return "absorbed, yet " + std::string(survived ? "survived" : "with mass left");
  if (forfeit && survived) return "lost by default, yet survived";
  if (!absorbed && !forfeit && !survived) return "neither survived, nor was absorbed, nor lost by default";
  if (p["id"].is_null() && (!forfeit || absorbed || p["final_mass"].get<double>() != 0)) {
    return "never joined, yet played";
  }
  return "";
}

std::string who(const json& p) { return p["name"].get<std::string>() + " (" + p["kind"].get<std::string>() + ")"; }

std::string seatName(const std::string& name, const char* kind, bool contestant) {
  return name + " (" + kind + (contestant ? ", the contestant" : "") + ")";
}

// Who must have played: the seats of the tournament's games, in id order, the programs after.
struct Seating {
  std::vector<Seat> fixed;  ///< ids 0, 1, ...: the in-process contestant, then the opponents
  bool contestantFirst;     ///< fixed[0] is the contestant
  std::size_t players;
};

Seating seatingOf(const TallyRules& rules) {
  Seating s{{}, rules.programs.empty(), 0};
  if (s.contestantFirst) s.fixed.push_back({kContestantName, Controller::Zephy});
  for (Seat& seat : opponentSeats(rules.opponents)) s.fixed.push_back(std::move(seat));
  s.players = s.fixed.size() + rules.programs.size();
  return s;
}

// Whether the players are those of the tournament's games, each once.
std::string seatProblem(const json& players, const TallyRules& rules) {
  const Seating seating = seatingOf(rules);
  std::vector<bool> idTaken(players.size(), false), programSeen(rules.programs.size(), false);
  for (const json& p : players) {
    const json& id = p["id"];
    if (!id.is_null()) {
      const std::size_t n = id.get<std::size_t>();
      if (idTaken[n]) return "two players with id " + std::to_string(n);
      idTaken[n] = true;
    }
    if (!has(p, "program")) {
      if (id.is_null() || id.get<std::size_t>() >= seating.fixed.size()) {
        return who(p) + " is none of this tournament's players";
      }
      const std::size_t n = id.get<std::size_t>();
      const Seat& seat = seating.fixed[n];
      const bool contestant = seating.contestantFirst && n == 0;
      if (p["name"] != seat.name || p["kind"] != controllerName(seat.controller) ||
          p["contestant"].get<bool>() != contestant || has(p, "forfeit")) {
        return "player " + std::to_string(n) + " is " +
               seatName(p["name"].get<std::string>(), p["kind"].get<std::string>().c_str(), p["contestant"].get<bool>()) +
               (has(p, "forfeit") ? ", lost by default" : "") + ", this tournament's is " +
               seatName(seat.name, controllerName(seat.controller), contestant);
      }
      continue;
    }
    const std::string label = p["program"].get<std::string>();
    // Two programs may have one label: each plays once.
    const auto given = [&](bool unseen) {
      std::size_t k = 0;
      while (k < rules.programs.size() && (rules.programs[k] != label || (unseen && programSeen[k]))) ++k;
      return k;
    };
    const std::size_t k = given(true);
    if (k == rules.programs.size()) {
      return given(false) == k ? "played by the program " + label + ", which this tournament has not"
                               : "the program " + label + " played twice";
    }
    programSeen[k] = true;
    if (p["kind"] != controllerName(Controller::Network) || !p["contestant"].get<bool>() ||
        (!id.is_null() && id.get<std::size_t>() < seating.fixed.size()) || (id.is_null() && p["name"] != label)) {
      return "the program " + label + " played as " + who(p) + (id.is_null() ? "" : " with id " + id.dump());
    }
  }
  return "";
}

// The order the tournament places the players in, as entry indexes, and their places: the
// scoreboard's (standings: survivors by final mass, then the absorbed, latest first, ties in
// id order, sharing a place), with whoever lost by default after the rest in that same order,
// and the programs that never joined last, in the order they were given, all sharing the place
// after the rest.
struct Placed {
  std::vector<std::size_t> order;
  std::vector<int> places;
};

Placed placedOrder(const json& players, const TallyRules& rules) {
  std::vector<std::optional<std::size_t>> entryOfId(players.size());
  for (std::size_t i = 0; i < players.size(); ++i) {
    if (!players[i]["id"].is_null()) entryOfId[players[i]["id"].get<std::size_t>()] = i;
  }
  std::vector<Player> seated;
  std::vector<std::size_t> entryOf;
  for (const std::optional<std::size_t>& entry : entryOfId) {
    if (!entry) continue;
    const json& p = players[*entry];
    Player player;
    player.id = p["id"].get<int>();
    player.alive = !has(p, "absorbed_at");
    player.finalMass = static_cast<float>(p["final_mass"].get<double>());
    player.absorbedAt = player.alive ? 0 : p["absorbed_at"].get<double>();
    seated.push_back(player);
    entryOf.push_back(*entry);
  }
  Placed placed;
  const std::vector<Standing> board = standings(seated);
  const Player* last = nullptr;
  for (const Standing& s : board) {
    const std::size_t entry = entryOf[static_cast<std::size_t>(s.player - seated.data())];
    if (has(players[entry], "forfeit")) continue;
    const bool tied = last != nullptr && fareAlike(*last, *s.player);
    placed.places.push_back(tied ? placed.places.back() : static_cast<int>(placed.order.size()) + 1);
    placed.order.push_back(entry);
    last = s.player;
  }
  const int forfeitPlace = static_cast<int>(placed.order.size()) + 1;
  for (const Standing& s : board) {
    const std::size_t entry = entryOf[static_cast<std::size_t>(s.player - seated.data())];
    if (has(players[entry], "forfeit")) placed.order.push_back(entry);
  }
  std::vector<bool> taken(players.size(), false);
  for (const std::string& label : rules.programs) {
    for (std::size_t i = 0; i < players.size(); ++i) {
      if (!taken[i] && players[i]["id"].is_null() && players[i]["program"] == label) {
        taken[i] = true;
        placed.order.push_back(i);
        break;
      }
    }
  }
  placed.places.resize(placed.order.size(), forfeitPlace);
  return placed;
}

}  // namespace

std::string checkGameLine(const json& line, const TallyRules& rules) {
  if (!line.is_object()) return "not a game's results";
  if (!has(line, "frames") || !line["frames"].is_number_unsigned()) return "not a game's results: no whole \"frames\"";
  if (!has(line, "time") || !line["time"].is_number()) return "not a game's results: no \"time\"";
  if (!has(line, "total_mass") || !line["total_mass"].is_number() || line["total_mass"].get<double>() < 0) {
    return "not a game's results: no \"total_mass\"";
  }
  if (has(line, "game") && !line["game"].is_number_unsigned()) return "not a game's results: \"game\" is no number";
  if (!has(line, "players") || !line["players"].is_array() || line["players"].empty()) {
    return "not a game's results: no players";
  }
  // A game of D decisions ends at the first step where Game::over holds: step 40 D, for
  // every number of decisions --decisions takes.
  const std::uint64_t frames = line["frames"].get<std::uint64_t>();
  const auto steps = static_cast<std::uint64_t>(rules.decisions) * static_cast<std::uint64_t>(kStepsPerDecision);
  if (frames != steps) {
    const auto perDecision = static_cast<std::uint64_t>(kStepsPerDecision);
    if (frames % perDecision == 0) {
      return "played with " + std::to_string(frames / perDecision) + " decisions, this tournament has " +
             std::to_string(rules.decisions);
    }
    return "played for " + std::to_string(frames) + " steps, no whole number of decisions (this tournament has " +
           std::to_string(rules.decisions) + ", " + std::to_string(steps) + " steps)";
  }
  const double time = line["time"].get<double>();
  if (time != static_cast<double>(frames) * kStepSeconds) {
    return "its time " + line["time"].dump() + " is not that of its " + std::to_string(frames) + " steps";
  }
  const json& players = line["players"];
  if (players.size() > kMostPlayers) {
    return std::to_string(players.size()) + " players, more than a game seats (" + std::to_string(kMostPlayers) + ")";
  }
  if (const std::size_t seated = seatingOf(rules).players; players.size() != seated) {
    return "played by " + std::to_string(players.size()) + " players, this tournament's games have " +
           std::to_string(seated);
  }
  for (std::size_t i = 0; i < players.size(); ++i) {
    const std::string problem = entryProblem(players[i], players.size(), time);
    if (!problem.empty()) return "player entry " + std::to_string(i + 1) + ": " + problem;
  }
  const bool massFits = std::abs(rules.playerMass) <= std::numeric_limits<float>::max();
  for (const json& p : players) {
    if (!massFits || static_cast<float>(p["start_mass"].get<double>()) != static_cast<float>(rules.playerMass)) {
      return "played with a player mass of " + p["start_mass"].dump() + ", this tournament has " +
             json(rules.playerMass).dump();
    }
  }
  if (std::string problem = seatProblem(players, rules); !problem.empty()) return problem;
  for (const json& p : players) {
    if (std::string problem = fateProblem(p); !problem.empty()) return who(p) + ": " + problem;
  }
  // Listed best first, placed as the tournament places them.
  const Placed placed = placedOrder(players, rules);
  if (placed.order.size() != players.size()) return "players the scoreboard would not place";
  for (std::size_t i = 0; i < players.size(); ++i) {
    const int place = players[i]["place"].get<int>();
    if (place > static_cast<int>(i) + 1 || (place < static_cast<int>(i) + 1 && players[i - 1]["place"] != place)) {
      return "the players are not listed by place: " + who(players[i]) + " is listed " + std::to_string(i + 1) +
             ", at place " + players[i]["place"].dump();
    }
  }
  for (std::size_t i = 0; i < placed.order.size(); ++i) {
    const std::size_t at =
        static_cast<std::size_t>(std::find(placed.order.begin(), placed.order.end(), i) - placed.order.begin());
    if (players[i]["place"] == placed.places[at]) continue;
    return "places that contradict the masses and fates: " + who(players[i]) + " is at place " +
           players[i]["place"].dump() + ", the scoreboard places it " + std::to_string(placed.places[at]);
  }
  return "";
}

std::vector<json> readTally(std::istream& in, const std::string& name, const TallyRules& rules) {
  std::vector<json> games(static_cast<std::size_t>(rules.games));
  LineReader reader(in, kMaxGameLine);
  std::string text;
  for (std::size_t number = 1;; ++number) {
    const LineReader::Got got = reader.next(text);
    if (got == LineReader::Got::End) break;
    const std::string where = name + " line " + std::to_string(number);
    switch (got) {
      case LineReader::Got::Failed:
        throw std::runtime_error("cannot read " + name + ": " +
                                 (reader.error() != 0 ? std::strerror(reader.error()) : "a read failed"));
      case LineReader::Got::TooLong:
        throw std::runtime_error(where + ": longer than " + std::to_string(kMaxGameLine) +
                                 " bytes, more than a game's line of " + std::to_string(kMostPlayers) + " players");
      case LineReader::Got::NotText:
        throw std::runtime_error(where + ": not text");
      default:
        break;
    }
    if (text.empty()) continue;
    const JsonShape shape = jsonShape(text);
    if (shape.depth > kMostJsonDepth) {
      throw std::runtime_error(where + ": nests deeper than " + std::to_string(kMostJsonDepth) +
                               ", no game's line does");
    }
    if (shape.values > kMaxGameLineValues) {
      throw std::runtime_error(where + ": holds more than " + std::to_string(kMaxGameLineValues) +
                               " values, more than a game's line of " + std::to_string(kMostPlayers) + " players");
    }
    json line = json::parse(text, nullptr, false);
    if (!line.is_object() || !line.contains("seed") || !line["seed"].is_number_unsigned() || !line.contains("players")) {
      throw std::runtime_error(where + ": not a game's results");
    }
    const std::uint64_t seed = line["seed"].get<std::uint64_t>();
    if (seed < rules.firstSeed || seed - rules.firstSeed >= static_cast<std::uint64_t>(rules.games)) {
      throw std::runtime_error(where + ": seed " + std::to_string(seed) + " is not one of this tournament's");
    }
    json& slot = games[static_cast<std::size_t>(seed - rules.firstSeed)];
    if (!slot.is_null()) throw std::runtime_error(where + ": seed " + std::to_string(seed) + " twice");
    if (const std::string problem = checkGameLine(line, rules); !problem.empty()) {
      throw std::runtime_error(where + ": " + problem);
    }
    line.erase("game");
    slot = std::move(line);
  }
  for (std::size_t i = 0; i < games.size(); ++i) {
    if (games[i].is_null()) {
      throw std::runtime_error(name + ": no game of seed " + std::to_string(rules.firstSeed + i));
    }
  }
  return games;
}

}  // namespace arena
