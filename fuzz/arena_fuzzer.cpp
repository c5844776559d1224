// Bytes from a client, as the arena takes them: through the very conversation a session
// holds, in chunks of varying size, with a small game stepping along (in lockstep when the
// first byte is odd). The game must stay sound, every reply must fit what a player reads, and
// every refusal must be one of game/refusals.h.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "arena/protocol/conversation.h"
#include "arena/sim/game.h"
#include "game/protocol_words.h"
#include "game/refusals.h"

namespace {

void checkWorld(const arena::Game& game) {
  const arena::World& world = game.world();
  for (const arena::ArenaCloud& c : world.clouds()) {
    const bool sound = std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.vx) && std::isfinite(c.vy) &&
                       c.mass > 0 && c.x >= 0 && c.x <= world.width() && c.y >= 0 && c.y <= world.height();
    if (!sound) std::abort();
  }
}

// An ERROR line gives one of the reasons of the table, and nothing else.
bool isRefusal(std::string_view line) {
  if (line.rfind(game::kErrorReply, 0) != 0) return false;
  line.remove_prefix(std::string_view(game::kErrorReply).size());
  return std::any_of(std::begin(game::kRefusals), std::end(game::kRefusals),
                     [line](const game::RefusalText& row) { return line == row.text; });
}

// Whole lines only; OK and ERROR replies fit the 32 characters a WIND reply is read with,
// state lines the 1025 of a state line.
void checkReplies(std::string_view replies) {
  if (!replies.empty() && replies.back() != '\n') std::abort();
  while (!replies.empty()) {
    const std::size_t end = replies.find('\n');
    const std::string_view line = replies.substr(0, end);
    replies.remove_prefix(end + 1);
    if (line.rfind(game::kErrorReply, 0) == 0 && !isRefusal(line)) std::abort();
    const bool answer = line == "OK" || isRefusal(line);
    if (line.size() > (answer ? game::kWindReplyCapacity - 1 : game::kStateLineCapacity)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  arena::GameSettings settings;
  settings.rainClouds = 5;
  arena::Game game(settings);
  arena::Conversation conversation({game, size > 0 && (data[0] & 1) != 0, {}, {}});
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t chunk = 0; !input.empty(); ++chunk) {
    const std::size_t length = std::min(input.size(), std::size_t{1} + (chunk * 7919 % 61));
    conversation.receive(input.substr(0, length));
    input.remove_prefix(length);
    if (chunk % 4 == 3 || conversation.phase() == arena::Conversation::Phase::Holding) game.step();
    if (conversation.answerHeldState()) conversation.resume();
    checkReplies(conversation.takeReplies());
  }
  game.step();
  checkWorld(game);
  return 0;
}
