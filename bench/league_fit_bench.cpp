// The league's Plackett–Luce fit and its pages at scale: synthetic leagues of 4-seat games
// among 8 and 30 entries, the fit made afresh and made again after one more game, and the
// slowest answers of /table.json, /now and /fit while visitors ask for all three and games
// are recorded. Run: TMPDIR=/dev/shm build/bench/league_fit_bench [--with-mm]
// (--with-mm also times the tournaments' MM fit, a minute and more at 100,000 games; the
// league is written game by game, one transaction each, which a tmpfs makes quick).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "arena/ladder/ladder_store.h"
#include "arena/league_web/league_fit.h"
#include "arena/league_web/league_site.h"
#include "arena/live/live_http.h"
#include "arena/tournament/ratings.h"
#include "tests/support/rating_truth.h"

namespace {

using namespace arena;
using namespace arena::ladder;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A league of `entries` entries of spread strengths and `games` games of 4 seats: one game in
// 20 ends with two who lost by default, one in 50 with a tie in the middle.
class SyntheticLeague {
 public:
  SyntheticLeague(const std::string& path, std::size_t entries)
      : store_(path), truth_(test_support::syntheticLeague(entries, 1.0)) {
    for (std::size_t e = 0; e < entries; ++e) ids_.push_back(store_.addEntry("e" + std::to_string(e), true, "./e"));
  }
  void play(int games) {
    for (int g = 0; g < games; ++g) {
      const std::vector<int> seats = test_support::drawSeats(ids_.size(), 4, luck_);
      std::vector<int> places = truth_.play(seats, luck_);
      ++seed_;
      if (seed_ % 20 == 0) {
        for (int& p : places) p = std::min(p, 3);
      } else if (seed_ % 50 == 0) {
        for (int& p : places) p = p == 3 ? 2 : p;
      }
      GameRecord record{seed_, "{}", "", {}};
      for (std::size_t i = 0; i < seats.size(); ++i) {
        record.placed.push_back({ids_[static_cast<std::size_t>(seats[i])], places[i], 1, "", {}, {}});
      }
      store_.recordGame(record);
    }
  }
  LadderStore& store() { return store_; }

 private:
  LadderStore store_;
  test_support::League truth_;
  std::vector<int> ids_;
  Random luck_{7};
  std::uint64_t seed_ = 0;
};

// The tournaments' fit of the same games, as the league made it before.
double mmSeconds(LadderStore& store) {
  const Clock::time_point start = Clock::now();
  std::map<int, std::size_t> item;
  std::vector<TiedPlacing> placings;
  for (const FinishingOrder& order : store.finishingOrders()) {
    TiedPlacing placing{{}, order.places};
    for (const int entry : order.entries) {
      placing.items.push_back(static_cast<int>(item.emplace(entry, item.size()).first->second));
    }
    placings.push_back(std::move(placing));
  }
  eloScale(plackettLuce(placings, item.size()));
  return secondsSince(start);
}

void fitRow(SyntheticLeague& league, int games, std::size_t entries, bool withMm) {
  Clock::time_point start = Clock::now();
  league.store().finishingOrders();
  const double read = secondsSince(start);
  start = Clock::now();
  LeagueFit fit;
  fit.update(league.store());
  const double afresh = secondsSince(start);
  league.play(1);
  start = Clock::now();
  fit.update(league.store());
  const double again = secondsSince(start);
  std::printf("| %d | %zu | %.0f ms | %.0f ms | %.2f ms |", games, entries, read * 1000, afresh * 1000, again * 1000);
  if (withMm) std::printf(" %.1f s |", mmSeconds(league.store()));
  std::printf("\n");
  std::fflush(stdout);
}

// One GET on a connection of its own, answered whole: how long it took, or -1 for no 200.
double getSeconds(std::uint16_t port, const std::string& path) {
  const Clock::time_point start = Clock::now();
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({asio::ip::address_v4::loopback(), port}, ec);
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  if (!ec) asio::write(socket, asio::buffer(request), ec);
  std::string reply;
  char chunk[65536];
  while (!ec) {
    const std::size_t got = socket.read_some(asio::buffer(chunk), ec);
    reply.append(chunk, got);
  }
  return reply.rfind("HTTP/1.1 200 ", 0) == 0 ? secondsSince(start) : -1;
}

struct Latencies {
  std::vector<double> seconds;
  int failed = 0;
  void add(double s) {
    if (s < 0) {
      ++failed;
    } else {
      seconds.push_back(s);
    }
  }
  std::string said() {
    if (seconds.empty()) return "none answered";
    std::sort(seconds.begin(), seconds.end());
    char text[128];
    std::snprintf(text, sizeof text, "%zu answered, median %.1f ms, slowest %.1f ms%s", seconds.size(),
                  seconds[seconds.size() / 2] * 1000, seconds.back() * 1000, failed > 0 ? ", some not 200" : "");
    return text;
  }
};

// The league's pages served as `arena ladder run --http` serves them, from the moment the
// server starts (its first fit still being made), while games are recorded: a visitor asks
// for /fit, another for /now, another for /table.json, each again as soon as answered.
void pagesUnderLoad(const std::string& path, SyntheticLeague& league, double seconds) {
  constexpr std::size_t kPageThreads = 4;  // as the league serves them
  LeagueSite site(path, kPageThreads);
  LiveHttpOptions options;
  options.pages = [&site](std::string_view page) { return site.page(page); };
  options.pageThreads = kPageThreads;
  LiveHttp http([] { return std::shared_ptr<LiveFeed>(); }, options);
  std::atomic<bool> done{false};
  std::map<std::string, Latencies> measured;
  std::vector<std::thread> visitors;
  for (const char* page : {"/fit", "/now", "/table.json"}) {
    visitors.emplace_back([&, page, &into = measured[page]] {
      while (!done) into.add(getSeconds(http.port(), page));
    });
  }
  const Clock::time_point start = Clock::now();
  int recorded = 0;
  while (secondsSince(start) < seconds) {
    league.play(1);  // a game every 100 ms, each fitted again by the site's thread
    ++recorded;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  done = true;
  for (std::thread& v : visitors) v.join();
  const std::shared_ptr<const FittedLeague> fit = site.fit().latest();
  std::printf("%.0f s, %d games recorded meanwhile (the last fit covers %d):\n", seconds, recorded,
              fit ? fit->games : 0);
  for (auto& [page, latencies] : measured) std::printf("  %s: %s\n", page.c_str(), latencies.said().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const bool withMm = argc > 1 && std::strcmp(argv[1], "--with-mm") == 0;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("league-fit-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(folder);
  std::printf("| games | entries | read the games | fit afresh | fit again after one more game |%s\n",
              withMm ? " MM fit (tournaments) |" : "");
  std::printf("|---|---|---|---|---|%s\n", withMm ? "---|" : "");
  for (const std::size_t entries : {std::size_t{8}, std::size_t{30}}) {
    const std::string path = (folder / ("league-" + std::to_string(entries) + ".db")).string();
    SyntheticLeague league(path, entries);
    int played = 0;
    for (const int games : {20000, 100000}) {
      league.play(games - played);
      played = games + 1;  // and the one more of the row
      fitRow(league, games, entries, withMm);
    }
    if (entries == 30) pagesUnderLoad(path, league, 20);
  }
  std::filesystem::remove_all(folder);
}
