// Who meets whom next in the league. Two aims pull against each other:
//  - the games that teach the ratings most: the entry whose rating is least sure, against the
//    entries closest to it in units of the two ratings' joint uncertainty (a close game
//    between uncertain ratings is the hardest to foretell, and so moves them most);
//  - a table whose order means something: every pair of entries must meet now and then, or
//    groups that play among themselves are ranked against each other through a handful of
//    games.
// The first decides each game until some pair has gone so long without meeting that one more
// game elsewhere could carry it past the bound (meetingBound); then that pair seeds the game.
// Every game seats a program: the built-in opponents are there to measure the programs
// against, so two of them need never meet, and they alone make no game.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace arena::ladder {

struct Candidate {
  int id = 0;
  double rating = 1500;
  double deviation = 350;
  int games = 0;
  bool program = true;  ///< a player program, else a built-in opponent
};

/// What the league remembers of who met whom. Games are numbered from 0 in the order they
/// started, every game counted.
struct Meetings {
  /// The number of the game in which each pair (lower id first) last met.
  std::map<std::pair<int, int>, long> lastMet;
  /// The number of the game in which each entry joined; an entry absent here was there from
  /// the first game.
  std::map<int, long> joined;
  /// How many games have started.
  long started = 0;
  /// The built-in opponents: a pair of two never waits to meet.
  std::set<int> opponents;

  /// A game just started with these entries: every pair of them has met in it.
  void record(const std::vector<int>& game);
  /// An entry joins before the next game; its pairs count their waits from here.
  void join(int id);
  /// The game in which a and b last met. A pair that never met counts as having met just
  /// before the later of the two joined (-1 for entries there from the start), so that its
  /// wait is measured like any other's; two built-in opponents as having met just now.
  long lastMeeting(int a, int b) const;
};

/// The longest a pair of `activeEntries` entries waits between its meetings, in games started,
/// in games of `seats` seats: max(2N, F + F/8 + N), F = ceil(N(N-1)/2 / (k(k-1)/2)), k = min(seats, N).
/// F is the fewest games in which every pair can meet, F/8 the room that seating entries one
/// by one takes over a perfect packing of pairs into games, and N games the room
/// for the least sure entries to play more than the others. With two seats one game is one
/// pair, so for N > 3 the pairs, not 2N, set the bound.
///
/// It holds for a fixed set of entries that are all free whenever a game is picked (one game
/// at a time): with two seats by construction (earliest deadline first), with more as
/// measured by bench/matchmaking_bench for 5 to 16 entries. It can be exceeded: while an
/// entry is busy in another game none of its pairs can meet; right after an entry joins, all
/// its pairs fall due together. The pairs that waited longest then go first until the league
/// is back within the bound.
long meetingBound(std::size_t activeEntries, std::size_t seats);

/// The entries of the next game, at most `seats` of them, a program among them; none when
/// fewer than two may play or no program may.
/// `free` are the active entries in no game now, `busy` the ids of the active entries in
/// games now. A free entry whose meeting with a busy one is overdue (half the bound waited)
/// waits for it rather than play elsewhere: otherwise the same groups go on playing among themselves, each freed
/// together as its game ends. Of the others, the first seat goes to the longest-waiting pair
/// when its meeting is due (its lower id first), else to the least sure entry; each further
/// seat to the entry whose pairs with those seated are overdue, else to the one closest in
/// rating to the first, the last to a program if none is seated yet. Ties go to fewer games, then to the lower id, so
/// that the same table and meetings always give the same game.
std::vector<int> pickGame(const std::vector<Candidate>& free, const std::vector<int>& busy, std::size_t seats,
                          const Meetings& meetings);

}  // namespace arena::ladder
