#include "arena/protocol/conversation.h"

#include <algorithm>

#include "arena/protocol/command.h"
#include "arena/protocol/numbers.h"
#include "arena/protocol/state_block.h"
#include "arena/sim/rules.h"
#include "game/protocol_words.h"

namespace arena {

Conversation::Conversation(ConversationHost host, Transcript* transcript)
    : host_(std::move(host)), transcript_(transcript), notes_(host_.stepsPerDecision) {}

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
      if (input_.size() > game::kMaxCommandLength) {
        input_.clear();
        discarding_ = true;
        refuse(game::Refusal::LineTooLong);
      }
      return;
    }
    if (end > game::kMaxCommandLength) {
      refuse(game::Refusal::LineTooLong);
    } else {
      handleLine(std::string_view(input_).substr(0, end));
    }
    input_.erase(0, end + 1);
  }
}

void Conversation::handleLine(std::string_view line) {
  note('<', line);
  ++linesHandled_;
  const Command command = parseCommand(line);
  Game& game = host_.game;
  switch (command.kind) {
    case Command::Kind::Empty:
      return;
    case Command::Kind::Invalid:
      return command.error == game::Refusal::NoteTooLong ? decline(command.error) : refuse(command.error);
    case Command::Kind::Name: {
      if (player_) return refuse(game::Refusal::AlreadyNamed);
      if (host_.mayJoin) {
        if (const auto why = host_.mayJoin()) return refuse(*why);
      }
      const std::optional<int> joined = game.join(command.name, Controller::Network);
      if (!joined) return refuse(game::Refusal::NoRoom);
      player_ = joined;
      if (host_.joined) host_.joined(*joined);
      return accept("OK\n");
    }
    case Command::Kind::Wind: {
      if (!player_) return refuse(game::Refusal::NameFirst);
      if (const auto refusal = game.wind(*player_, command.wind)) return refuse(*refusal);
      checkWind(command.wind);
      return accept("OK\n");
    }
    case Command::Kind::World:
      return answerWorld();
    case Command::Kind::Format:
      format_ = command.format;
      return accept("OK\n");
    case Command::Kind::Note:
    case Command::Kind::Draw:
      if (!player_) return refuse(game::Refusal::NameFirst);
      return takeNote(command);
    case Command::Kind::GetState:
      refusalsInARow_ = 0;
      // Lockstep: a living player who has seen this frame waits for the next one.
      if (host_.lockstep && player_ && game.players()[static_cast<std::size_t>(*player_)].alive &&
          lastSeenFrame_ == game.frame()) {
        phase_ = Phase::Holding;
        if (host_.stateAsked) host_.stateAsked();
        return;
      }
      return answerState();
  }
}

// A note or a shape goes on record with the step, within the step's bounds and the
// player's allowance for the game. What is over the allowance is left out and counted for
// the results; the player is told the first time and hears OK after that, so that a bot
// that says more than is kept is not answered with an error at every step.
void Conversation::takeNote(const Command& command) {
  Game& game = host_.game;
  const bool isNote = command.kind == Command::Kind::Note;
  const std::int64_t step = game.frame();
  const std::size_t bytes = isNote ? NoteAllowance::noteBytes(command.note.size()) : NoteAllowance::shapeBytes();
  // An absorbed storm is told so: it has nothing to leave out.
  if (!notes_.allows(step, bytes) && game.players()[static_cast<std::size_t>(*player_)].alive) {
    if (game.leaveNoteOut(*player_) == 1) return decline(game::Refusal::TooManyNotes);
    return reply("OK\n");
  }
  const auto refusal = isNote ? game.note(*player_, command.note) : game.draw(*player_, command.shape);
  if (!refusal) {
    notes_.take(step, bytes);
    return accept("OK\n");
  }
  // Saying more than a step holds is declined, not held against the player.
  const bool overBound = refusal == game::Refusal::OneNotePerStep || refusal == game::Refusal::TooManyShapes;
  return overBound ? decline(*refusal) : refuse(*refusal);
}

// A network zephy's wind is worked out again; what comes of it goes into the game's record.
void Conversation::checkWind(game::Wind arrived) {
  Game& game = host_.game;
  auto result = windCheck_.windArrived(game, *player_, arrived);
  if (auto* decision = std::get_if<Decision>(&result)) return game.recordDecision(*player_, std::move(*decision));
  auto* check = std::get_if<PendingCheck>(&result);
  if (check == nullptr) return;
  if (host_.windChecks == nullptr) return game.recordDecision(*player_, workOut(*check));
  const long long step = check->seen.step;
  if (!host_.windChecks->submit(std::move(*check))) {
    game.recordDecision(*player_, skippedCheck(step, arrived, "the arena was still working out earlier winds"));
  }
}

void Conversation::accept(const std::string& text) {
  refusalsInARow_ = 0;
  reply(text);
}

// A refusal gets an error line and the conversation goes on, unless refusals are all it
// gets: then the client is cut off.
void Conversation::refuse(game::Refusal reason) {
  if (++refusalsInARow_ >= kMaxRefusalsInARow) {
    reply(game::refusalLine(game::Refusal::TooManyErrors));
    stop(Ending::TooManyErrors);
    return;
  }
  reply(game::refusalLine(reason));
}

// A well-formed line that asks more than a step holds: told so, and neither counted as an
// error nor as progress.
void Conversation::decline(game::Refusal reason) { reply(game::refusalLine(reason)); }

void Conversation::answerWorld() {
  const Game& game = host_.game;
  const GameSettings& s = game.settings();
  std::string line = game::kWorldCommand;
  const auto number = [&line](const char* key, double value) {
    line += key;
    appendNineDigits(line, value);
  };
  const auto integer = [&line](const char* key, long long value) {
    line += key;
    appendInteger(line, value);
  };
  number(" width=", s.width);
  number(" height=", s.height);
  number(" step_seconds=", kStepSeconds);
  integer(" steps_per_decision=", host_.stepsPerDecision);
  number(" duration=", s.durationSeconds);
  integer(" end_step=", game.lastFrame());
  integer(" step=", game.frame());
  line += " clock=";
  line += host_.lockstep ? "lockstep" : "realtime";
  integer(" player=", player_.value_or(-1));
  integer(" format=", format_);
  line += '\n';
  accept(line);
}

bool Conversation::answerHeldState() {
  if (phase_ != Phase::Holding) return false;
  phase_ = Phase::Talking;
  answerState();
  return true;
}

void Conversation::answerState() {
  const Game& game = host_.game;
  lastSeenFrame_ = game.frame();
  const int own = player_ ? game.ownIndex(*player_) : -1;
  if (player_) windCheck_.stateSent(game, *player_);
  reply(host_.blocks != nullptr ? host_.blocks->block(game.world(), game.frame(), own, format_)
                                : formatStateBlock(game.world(), game.frame(), own, format_));
}

void Conversation::end() { stop(Ending::GameOver); }

void Conversation::idle() {
  reply(game::refusalLine(game::Refusal::IdleTooLong));
  stop(Ending::Idle);
}

void Conversation::stop(Ending ending) {
  if (phase_ == Phase::Over) return;
  phase_ = Phase::Over;
  ending_ = ending;
  input_.clear();
  input_.shrink_to_fit();
  discarding_ = false;
}

std::string Conversation::takeReplies() {
  std::string taken;
  taken.swap(replies_);
  return taken;
}

// A client that has not read what it was sent gets nothing more once it holds the limit,
// or while the server's budget is spent: it is cut off rather than buffered for.
void Conversation::reply(const std::string& text) {
  if (phase_ == Phase::Over && ending_ == Ending::DoesNotRead) return;
  const bool budgetSpent = host_.budget != nullptr && host_.budget->exhausted() && unread_ > 0;
  if (unread_ >= host_.unreadLimit || budgetSpent) {
    stop(Ending::DoesNotRead);
    return;
  }
  note('>', text);
  replies_ += text;
  unread_ += text.size();
  if (host_.budget != nullptr) host_.budget->take(text.size());
}

void Conversation::written(std::size_t bytes) {
  bytes = std::min(bytes, unread_);
  unread_ -= bytes;
  if (host_.budget != nullptr) host_.budget->give(bytes);
}

void Conversation::forgetUnread() { written(unread_); }

void Conversation::note(char direction, std::string_view text) {
  if (transcript_ != nullptr) transcript_->note(direction, text);
}

}  // namespace arena
