/*
 * Turns the bytes a player sends into calls on the game and gathers the answers as text, without
 * touching a socket. receive() buffers bytes, resume() cuts them into lines, and handleLine() acts
 * on each and queues a reply until takeReplies() collects it. The phase steers this: Talking
 * consumes lines, Holding leaves them buffered until answerHeldState(), and Over ignores further
 * input.
 */
#include "arena/net/conversation.h"

#include "arena/net/command.h"
#include "arena/net/state_block.h"
#include "game/protocol.h"

namespace arena {

Conversation::Conversation(ConversationHost host, Transcript* transcript)
    : host_(std::move(host)), transcript_(transcript) {}

void Conversation::receive(std::string_view bytes) {
  if (phase_ == Phase::Over) return;
  input_.append(bytes);
  resume();
}

// A line longer than the limit is refused once, as soon as it is known to be too long,
// and the rest of it is dropped as it comes.
void Conversation::resume() {
  while (phase_ == Phase::Talking) {
    const std::size_t end = input_.find('\n');
    if (discarding_) {
      input_.erase(0, end == std::string::npos ? input_.size() : end + 1);
      if (end == std::string::npos) return;
      discarding_ = false;
      continue;
    }
    if (end == std::string::npos) {
      // Exactly the limit without a newline is still acceptable, since the newline may come next;
      // one byte more can no longer become a valid line.
      if (input_.size() > game::kMaxCommandLength) {
        input_.clear();
        // Set before refuse(), which may end the conversation and clear the flag again.
        discarding_ = true;
        refuse("line too long");
      }
      return;
    }
    if (end > game::kMaxCommandLength) {
      refuse("line too long");
    } else {
      handleLine(std::string_view(input_).substr(0, end));
    }
    // Erased only now because the handled line is a view into this buffer. If handling ended the
    // conversation, the buffer is already empty and this does nothing.
    input_.erase(0, end + 1);
  }
}

void Conversation::handleLine(std::string_view line) {
  note('<', line);
  const Command command = parseCommand(line);
  // Even an empty line resets the count, and so does a well-formed command that is then answered
  // with an error.
  if (command.kind != Command::Kind::Invalid) refusalsInARow_ = 0;
  Game& game = host_.game;
  switch (command.kind) {
    case Command::Kind::Empty:
      return;
    case Command::Kind::Invalid:
      return refuse(command.error);
    case Command::Kind::Name: {
      if (player_) return reply("ERROR already named\n");
      const std::optional<int> joined = game.join(command.name, Controller::Network);
      if (!joined) return reply("ERROR no room\n");
      player_ = joined;
      if (host_.joined) host_.joined();
      return reply("OK\n");
    }
    case Command::Kind::Wind: {
      if (!player_) return reply("ERROR NAME first\n");
      if (const auto refusal = game.wind(*player_, command.wind)) return reply("ERROR " + *refusal + "\n");
      return reply("OK\n");
    }
    case Command::Kind::GetState:
      // Lockstep: a living player who has seen this frame waits for the next one.
      if (host_.lockstep && player_ && game.players()[static_cast<std::size_t>(*player_)].alive &&
          lastSeenFrame_ == game.frame()) {
        // The phase changes before the callback, which may lead straight to answerHeldState();
        // that answers only while Holding.
        phase_ = Phase::Holding;
        if (host_.stateAsked) host_.stateAsked();
        return;
      }
      return answerState();
  }
}

// Garbage gets an error line and the conversation goes on, unless garbage is all it gets.
void Conversation::refuse(const std::string& reason) {
  if (++refusalsInARow_ >= kMaxRefusalsInARow) {
    reply("ERROR too many errors\n");
    end();
    return;
  }
  reply("ERROR " + reason + "\n");
}

// Lines buffered during the hold are not read here; they wait for resume() or the next receive().
bool Conversation::answerHeldState() {
  if (phase_ != Phase::Holding) return false;
  phase_ = Phase::Talking;
  answerState();
  return true;
}

void Conversation::answerState() {
  const Game& game = host_.game;
  lastSeenFrame_ = game.frame();
  reply(formatStateBlock(game.world(), game.frame(), player_ ? game.ownIndex(*player_) : -1));
}

// Queued replies are kept, so the final error line can still be taken.
void Conversation::end() {
  phase_ = Phase::Over;
  input_.clear();
  input_.shrink_to_fit();
  discarding_ = false;
}

std::string Conversation::takeReplies() {
  std::string taken;
  taken.swap(replies_);
  return taken;
}

void Conversation::reply(const std::string& text) {
  note('>', text);
  replies_ += text;
}

void Conversation::note(char direction, std::string_view text) {
  if (transcript_ != nullptr) transcript_->note(direction, text);
}

}  // namespace arena
