// One client's side of the game protocol, apart from any socket: the bytes it sends become
// lines and commands, the commands act on the game, and the replies queue up as text for
// whatever carries them. The server's sessions carry them over TCP; tests and the fuzzer
// hold a conversation directly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "arena/protocol/note_allowance.h"
#include "arena/protocol/reply_budget.h"
#include "arena/protocol/state_block.h"
#include "arena/protocol/transcript.h"
#include "arena/protocol/wind_check.h"
#include "arena/sim/game.h"
#include "game/refusals.h"

namespace arena {

struct Command;

/// What a conversation needs from the server around it.
struct ConversationHost {
  Game& game;
  bool lockstep = false;
  std::function<void(int player)> joined;  ///< a player has joined the game
  std::function<void()> stateAsked;        ///< lockstep: a GET_STATE now waits for the next frame
  /// A client with more unread replies than this gets no more: it is cut off.
  std::size_t unreadLimit = 4u << 20;
  /// Shared by every conversation of a server; none when null. While it is exhausted, a
  /// client that asks for more before reading what it has is cut off.
  ReplyBudget* budget = nullptr;
  /// Shared by every conversation of a server, so that a frame is formatted once; none
  /// when null.
  StateBlockCache* blocks = nullptr;
  /// Shared by every conversation of a server: works out a network zephy's winds again
  /// away from the game's thread. When null, each is worked out at once.
  WindCheckWorker* windChecks = nullptr;
  /// Whether a NAME may join now: nothing when it may, else why not. Every NAME may join
  /// when this is null.
  std::function<std::optional<game::Refusal>()> mayJoin = nullptr;
  /// Steps between two states a player is meant to act on: a lockstep advance, or the
  /// built-in players' decision period in real time. Told to players that ask (WORLD).
  std::int64_t stepsPerDecision = 40;
};

class Conversation {
 public:
  /// Talking: lines are handled as they come. Holding (lockstep): a GET_STATE waits for
  /// the next frame, and the lines behind it wait with it, so that replies keep the order
  /// of the commands. Over: the game ended or the client was cut off; nothing more is
  /// handled or kept.
  enum class Phase { Talking, Holding, Over };
  /// Why a conversation is over.
  enum class Ending { None, GameOver, TooManyErrors, DoesNotRead, Idle };

  /// A client that sends nothing but refusable lines this many times running is cut off.
  static constexpr int kMaxRefusalsInARow = 64;

  explicit Conversation(ConversationHost host, Transcript* transcript = nullptr);

  /// Bytes from the client: every complete line is handled, in order, while Talking.
  void receive(std::string_view bytes);
  /// Lockstep: answers a held GET_STATE with the frame the game has reached; false when
  /// none was held. The lines that waited behind it are handled by resume().
  bool answerHeldState();
  /// Handles the lines that waited behind a held GET_STATE.
  void resume();
  /// The game is over: nothing more is handled.
  void end();
  /// The client sent no line for too long: it is told so, and the conversation is over.
  void idle();

  /// The replies produced since the last call, in order.
  std::string takeReplies();
  /// This many bytes of replies have reached the client's socket.
  void written(std::size_t bytes);
  /// The client is gone: its unread replies no longer count against the budget.
  void forgetUnread();

  Phase phase() const { return phase_; }
  Ending ending() const { return ending_; }
  /// Lines handled so far (a client that sends none is idle, whatever bytes it sends).
  long long linesHandled() const { return linesHandled_; }
  std::optional<int> player() const { return player_; }

 private:
  void handleLine(std::string_view line);
  void takeNote(const Command& command);
  void checkWind(game::Wind arrived);
  void accept(const std::string& text);
  void refuse(game::Refusal reason);
  void decline(game::Refusal reason);
  void answerWorld();
  void answerState();
  void reply(const std::string& text);
  void stop(Ending ending);
  void note(char direction, std::string_view text);

  ConversationHost host_;
  Transcript* transcript_;
  Phase phase_ = Phase::Talking;
  Ending ending_ = Ending::None;
  std::string input_;        ///< received and not yet handled
  bool discarding_ = false;  ///< inside a line that was already refused as too long
  std::string replies_;
  std::size_t unread_ = 0;  ///< replies produced and not yet written
  long long linesHandled_ = 0;
  std::optional<int> player_;
  long long lastSeenFrame_ = -1;
  int refusalsInARow_ = 0;
  int format_ = game::kPlainFormat;  ///< of this connection's state blocks
  WindCheck windCheck_;
  NoteAllowance notes_;  ///< what this player's notes may still add to the replay
};

}  // namespace arena
