// Who meets whom next in the league: the games that teach the ratings most. The program whose
// rating is least sure takes the next game, against the entries (programs or built-in
// opponents) whose ratings are closest to its own in units of the two ratings' joint
// uncertainty: a close game between uncertain ratings is the one whose result is hardest to
// foretell, and so moves them most. Every game has a program in it: the built-in opponents
// are there to be measured against.
#pragma once

#include <cstddef>
#include <vector>

namespace arena::ladder {

struct Candidate {
  int id = 0;
  double rating = 1500;
  double deviation = 350;
  int games = 0;
  bool program = true;  ///< a player program, else a built-in opponent
};

/// The entries of the next game, at most `seats` of them (fewer when fewer are free), the
/// least certain program first; none when no program is free. Ties go to fewer games, then to the lower id, so that the
/// same table always gives the same game.
std::vector<int> pickGame(const std::vector<Candidate>& free, std::size_t seats);

}  // namespace arena::ladder
