// Lines from a client, as the arena reads them: each parsed as a command and acted on in
// a small game, which must stay sound whatever arrives.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "arena/net/command.h"
#include "arena/net/state_block.h"
#include "arena/sim/game.h"

using arena::Command;

namespace {

void checkWorld(const arena::Game& game) {
  const arena::World& world = game.world();
  for (const arena::ArenaCloud& c : world.clouds()) {
    const bool sound = std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.vx) && std::isfinite(c.vy) &&
                       c.mass > 0 && c.x >= 0 && c.x <= world.width() && c.y >= 0 && c.y <= world.height();
    if (!sound) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  arena::GameSettings settings;
  settings.rainClouds = 5;
  arena::Game game(settings);
  int player = -1;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (int count = 0; !input.empty(); ++count) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (line.size() > arena::kMaxLineLength) continue;  // refused before parsing
    const Command command = arena::parseCommand(line);
    switch (command.kind) {
      case Command::Kind::Name:
        if (!arena::isValidName(command.name)) std::abort();
        if (player < 0) player = game.join(command.name, arena::Controller::Network).value_or(-1);
        break;
      case Command::Kind::Wind:
        if (player >= 0) game.wind(player, command.wind);
        break;
      case Command::Kind::GetState:
        arena::formatStateBlock(game.world(), game.frame(), player >= 0 ? game.ownIndex(player) : -1);
        break;
      case Command::Kind::Invalid:
        if (command.error.size() + 6 >= 32) std::abort();  // replies must fit the player's reader
        break;
      case Command::Kind::Empty:
        break;
    }
    if (count % 4 == 3) game.step();
  }
  game.step();
  checkWorld(game);
  return 0;
}
