// Bytes as the games file of a tally, read as `arena --tally` reads it: for a tournament of
// three games of 100 decisions against the default opponents, or, when the bytes name a
// program, of one game against a chaser with the programs alpha and beta. Whatever the
// bytes, the reader refuses them, or every game it takes is one the table can count: its
// outcomes read without fail, its places 1..n.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/tournament/tally.h"
#include "arena/tournament/tournament.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using arena::Controller;
  const arena::TallyRules rules = text.find("\"program\"") == std::string::npos
                                      ? arena::TallyRules{1,
                                                          3,
                                                          100,
                                                          50,
                                                          {Controller::Idle, Controller::Drifter, Controller::Chaser,
                                                           Controller::Chaser, Controller::Pilot}}
                                      : arena::TallyRules{1, 1, 10, 50, {Controller::Chaser}, {"alpha", "beta"}};
  std::istringstream in(text);
  std::vector<nlohmann::json> games;
  try {
    games = arena::readTally(in, "fuzz.jsonl", rules);
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (games.size() != static_cast<std::size_t>(rules.games)) std::abort();
  for (const nlohmann::json& game : games) {
    const std::vector<arena::Outcome> outcomes = arena::outcomesOf(game);
    std::vector<bool> placed(outcomes.size(), false);
    for (const arena::Outcome& o : outcomes) {
      if (o.place < 1 || static_cast<std::size_t>(o.place) > outcomes.size() ||
          placed[static_cast<std::size_t>(o.place) - 1]) {
        std::abort();
      }
      placed[static_cast<std::size_t>(o.place) - 1] = true;
    }
  }
  return 0;
}
