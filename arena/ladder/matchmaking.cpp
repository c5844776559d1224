#include "arena/ladder/matchmaking.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>

namespace arena::ladder {

namespace {

std::pair<int, int> pairOf(int a, int b) { return {std::min(a, b), std::max(a, b)}; }

bool lessSure(const Candidate& a, const Candidate& b) {
  return std::make_tuple(-a.deviation, a.games, a.id) < std::make_tuple(-b.deviation, b.games, b.id);
}

// How far apart two ratings are in units of their joint uncertainty.
double distance(const Candidate& a, const Candidate& b) {
  return std::abs(a.rating - b.rating) / std::sqrt(a.deviation * a.deviation + b.deviation * b.deviation);
}

struct Waiting {
  long lastMet = 0;
  const Candidate* a = nullptr;
  const Candidate* b = nullptr;
};

// Every free pair, the longest waiting first (ties by ids, for the same order every time).
std::vector<Waiting> freePairsByWait(const std::vector<Candidate>& free, const Meetings& meetings) {
  std::vector<Waiting> pairs;
  for (std::size_t i = 0; i < free.size(); ++i) {
    for (std::size_t j = i + 1; j < free.size(); ++j) {
      const Candidate* a = &free[i];
      const Candidate* b = &free[j];
      if (b->id < a->id) std::swap(a, b);
      pairs.push_back({meetings.lastMeeting(a->id, b->id), a, b});
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const Waiting& x, const Waiting& y) {
    return std::make_tuple(x.lastMet, x.a->id, x.b->id) < std::make_tuple(y.lastMet, y.a->id, y.b->id);
  });
  return pairs;
}

// Whether one game that meets none of these pairs could leave one of them past the bound. If
// from now on each game met the `perGame` longest-waiting pairs, the pair i-th in line would
// meet in game started + i / perGame; a game spent elsewhere puts every pair one game later.
// So the pairs are in time as long as each still is one game later. With two seats (one pair
// a game) that is earliest deadline first, which holds every pair to any bound of at least
// the number of pairs.
bool meetingDue(const std::vector<Waiting>& byWait, const Meetings& meetings, long bound, long perGame) {
  for (std::size_t i = 0; i < byWait.size(); ++i) {
    const long meetsIn = meetings.started + 1 + static_cast<long>(i) / perGame;
    if (meetsIn - byWait[i].lastMet > bound) return true;
  }
  return false;
}

// The longest a candidate has waited to meet any of those seated, in games.
long longestWaitWith(const Candidate& c, const std::vector<const Candidate*>& seated, const Meetings& meetings) {
  long oldest = meetings.started;
  for (const Candidate* s : seated) oldest = std::min(oldest, meetings.lastMeeting(c.id, s->id));
  return meetings.started - oldest;
}

// The free entries that may play: those with no overdue meeting with a busy entry. The
// others wait for it, or else the groups freed together as their games end would go on
// playing among themselves.
std::vector<Candidate> notWaitingForBusy(const std::vector<Candidate>& free, const std::vector<int>& busy,
                                         const Meetings& meetings, long overdue) {
  std::vector<Candidate> mayPlay;
  std::copy_if(free.begin(), free.end(), std::back_inserter(mayPlay), [&](const Candidate& c) {
    return std::none_of(busy.begin(), busy.end(),
                        [&](int other) { return meetings.started - meetings.lastMeeting(c.id, other) >= overdue; });
  });
  return mayPlay;
}

}  // namespace

void Meetings::record(const std::vector<int>& game) {
  for (std::size_t i = 0; i < game.size(); ++i) {
    for (std::size_t j = i + 1; j < game.size(); ++j) lastMet[pairOf(game[i], game[j])] = started;
  }
  ++started;
}

void Meetings::join(int id) { joined.try_emplace(id, started); }

long Meetings::lastMeeting(int a, int b) const {
  if (opponents.count(a) > 0 && opponents.count(b) > 0) return started;
  if (const auto met = lastMet.find(pairOf(a, b)); met != lastMet.end()) return met->second;
  const auto joinedAt = [this](int id) {
    const auto at = joined.find(id);
    return at == joined.end() ? 0L : at->second;
  };
  return std::max(joinedAt(a), joinedAt(b)) - 1;
}

long meetingBound(std::size_t activeEntries, std::size_t seats) {
  const long n = static_cast<long>(activeEntries);
  const long k = std::min(static_cast<long>(seats), n);
  if (k < 2) return 0;
  const long pairs = n * (n - 1) / 2;
  const long pairsPerGame = k * (k - 1) / 2;
  const long fewestGames = (pairs + pairsPerGame - 1) / pairsPerGame;
  // Seats filled one by one seldom pack the pairs perfectly: an eighth more of room for it.
  return std::max(2 * n, fewestGames + fewestGames / 8 + n);
}

std::vector<int> pickGame(const std::vector<Candidate>& allFree, const std::vector<int>& busy, std::size_t seats,
                          const Meetings& meetings) {
  const long bound = meetingBound(allFree.size() + busy.size(), seats);
  // Past half the bound a pair is overdue: it takes a seat before closeness in rating does.
  const long overdue = bound / 2;
  const std::vector<Candidate> free = notWaitingForBusy(allFree, busy, meetings, overdue);
  const std::size_t size = std::min(seats, free.size());
  std::vector<Candidate> programs;
  std::copy_if(free.begin(), free.end(), std::back_inserter(programs), [](const Candidate& c) { return c.program; });
  if (size < 2 || programs.empty()) return {};
  // A game of k seats meets k(k-1)/2 pairs, but the longest-waiting ones seldom fit in one
  // game: k/2 of them is what the seats reliably meet (one pair with two or three seats).
  const long perGame = std::max(1L, static_cast<long>(size / 2));
  const std::vector<Waiting> byWait = freePairsByWait(free, meetings);

  std::vector<const Candidate*> seated;
  if (meetingDue(byWait, meetings, bound, perGame)) {
    seated = {byWait.front().a, byWait.front().b};
  } else {
    seated = {&*std::min_element(free.begin(), free.end(), lessSure)};
  }
  const Candidate& first = *seated.front();
  const auto seatedAlready = [&seated](const Candidate& c) {
    return std::find(seated.begin(), seated.end(), &c) != seated.end();
  };
  while (seated.size() < size) {
    // The last seat of a game of built-in opponents so far is a program's.
    const bool programWanted = seated.size() + 1 == size && std::none_of(seated.begin(), seated.end(),
                                                                         [](const Candidate* c) { return c->program; });
    const Candidate* best = nullptr;
    long bestWait = 0;
    for (const Candidate& c : free) {
      if (seatedAlready(c) || (programWanted && !c.program)) continue;
      const long wait = longestWaitWith(c, seated, meetings);
      const long overdueWait = wait >= overdue ? wait : 0;
      if (best == nullptr || overdueWait > bestWait ||
          (overdueWait == bestWait &&
           std::make_tuple(distance(c, first), -c.deviation, c.games, c.id) <
               std::make_tuple(distance(*best, first), -best->deviation, best->games, best->id))) {
        best = &c;
        bestWait = overdueWait;
      }
    }
    seated.push_back(best);
  }
  std::vector<int> game;
  std::transform(seated.begin(), seated.end(), std::back_inserter(game), [](const Candidate* c) { return c->id; });
  return game;
}

}  // namespace arena::ladder
