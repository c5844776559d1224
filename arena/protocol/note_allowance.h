// What one network player's NOTE and DRAW commands may still add to its game's replay:
// one step's worth of them per decision period, a few saved up, and a byte budget for the
// whole game (the numbers are in game/protocol_words.h). Without it a player could record
// a decision at every step, forty times what a built-in player records, and make the
// replay and its page many times the size of the game itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "game/protocol_words.h"

namespace arena {

class NoteAllowance {
 public:
  /// `stepsPerDecision`: the player's decision period, as WORLD tells it.
  explicit NoteAllowance(std::int64_t stepsPerDecision) : period_(std::max<std::int64_t>(1, stepsPerDecision)) {}

  /// What a note of this text or a shape adds to the replay, by the budget's count.
  static std::size_t noteBytes(std::size_t characters) { return characters; }
  static std::size_t shapeBytes() { return game::kShapeNoteBytes; }

  /// Whether `bytes` more at `step` may go on record: the step's first note or shape needs
  /// a period's turn and pays for the step's record too; the rest of the step needs bytes.
  bool allows(std::int64_t step, std::size_t bytes) const {
    if (step != recordedStep_ && dueAt_ && step < *dueAt_ - (game::kNoteStepsSaved - 1) * period_) return false;
    return spent_ + cost(step, bytes) <= game::kNoteBudgetBytes;
  }

  /// They went on record (allows said so and the game took them).
  void take(std::int64_t step, std::size_t bytes) {
    spent_ += cost(step, bytes);
    if (step == recordedStep_) return;
    // A turn a period: the next is due a period after this one, or after the last one due
    // when the player is ahead of the clock; up to kNoteStepsSaved may be taken early.
    dueAt_ = std::max(dueAt_.value_or(step), step) + period_;
    recordedStep_ = step;
  }

 private:
  std::size_t cost(std::int64_t step, std::size_t bytes) const {
    return bytes + (step == recordedStep_ ? 0 : game::kNoteStepBytes);
  }

  std::int64_t period_;
  std::optional<std::int64_t> dueAt_;  ///< when the next turn is due; none before the first
  std::int64_t recordedStep_ = -1;     ///< the last step that went on record
  std::size_t spent_ = 0;              ///< bytes of the budget taken
};

}  // namespace arena
