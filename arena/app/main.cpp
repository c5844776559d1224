// arena: the local game server, or (--fast) a headless tournament, or (--player) a trial of bots.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <variant>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include "arena/app/exit_status.h"
#include "arena/app/fast_mode.h"
#include "arena/app/ladder_command.h"
#include "arena/app/options.h"
#include "arena/app/program_games.h"
#include "arena/app/trial.h"
#include "arena/app/pictures.h"
#include "arena/tournament/seating.h"
#include "arena/live/live_feed.h"
#include "arena/live/live_http.h"
#include "arena/net/server.h"
#include "arena/protocol/transcript.h"
#include "arena/record/replay_writer.h"
#include "arena/record/results.h"
#include "arena/system/this_process.h"

namespace {

using namespace arena;

std::string botList(const std::vector<Controller>& bots) {
  const std::string list = controllerNames(bots);
  return list.empty() ? "none" : list;
}

// Asio holds on to the signals it waits for, and would swallow every later Ctrl-C while
// the game finishes or its pictures are drawn; given back, the next one ends the program.
void releaseSignals(asio::signal_set& signals) {
  boost::system::error_code ignored;
  signals.clear(ignored);
  signals.cancel(ignored);
}

// The spectators see the end and the final table before the view closes: the feed is
// drained on a thread of its own while this one, the view's, serves them.
void drainLiveView(asio::io_context& io, LiveFeed& live) {
  bool drained = false;
  const auto serving = asio::make_work_guard(io);
  std::thread waiter([&] {
    live.drain(std::chrono::seconds(2));
    asio::post(io, [&drained] { drained = true; });
  });
  while (!drained) io.run_one();
  waiter.join();
}

int runServer(const GameOptions& o) {
  // A folder that takes no transcripts is found out before anyone joins, not at the first
  // connection.
  if (!o.server.transcriptDir.empty()) {
    const std::string problem = transcriptDirProblem(o.server.transcriptDir);
    if (!problem.empty()) {
      std::fprintf(stderr, "arena: cannot write transcripts into %s: %s\n", o.server.transcriptDir.c_str(),
                   problem.c_str());
      return kCouldNotStart;
    }
  }
  Game game(o.game);
  // A game short of an opponent is not the game asked for, and one with nobody in it not a game.
  try {
    seatPlayers(game, opponentSeats(o.bots));
  } catch (const NoRoom& error) {
    std::fprintf(stderr, "arena: %s\n", error.what());
    return kCouldNotStart;
  }
  // One loop, on this thread, for the game's connections and the live view's.
  asio::io_context io;
  // The live view takes the replay's lines as they are made, with or without a file.
  std::unique_ptr<LiveFeed> live;
  std::unique_ptr<LiveHttp> http;
  std::unique_ptr<ReplayWriter> replay;
  try {
    if (o.httpPort) {
      live = std::make_unique<LiveFeed>();
      http = std::make_unique<LiveHttp>(io, *live, LiveHttpOptions{o.server.bindAddress, *o.httpPort});
    }
    if (!o.replayPath.empty() || live) {
      replay = std::make_unique<ReplayWriter>(o.replayPath, game, o.stepsPerFrame, live.get());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "arena: %s\n", error.what());
    return kCouldNotStart;
  }
  // Waiting before the first line is printed: whoever saw "listening" may press Ctrl-C.
  asio::signal_set signals(io, SIGINT, SIGTERM);
  std::optional<Server> server;
  try {
    server.emplace(io, game, o.server, replay.get());
  } catch (const boost::system::system_error& error) {
    std::fprintf(stderr, "arena: cannot listen on %s:%u: %s%s\n", o.server.bindAddress.c_str(),
                 static_cast<unsigned>(o.server.port), error.code().message().c_str(),
                 error.code() == asio::error::address_in_use ? " (is another game server running?)" : "");
    return kCouldNotStart;
  }
  std::printf("arena: seed %llu, world %gx%g, %d rain clouds, opponents %s, %g s of game time%s\n",
              static_cast<unsigned long long>(o.game.seed), o.game.width, o.game.height, o.game.rainClouds,
              botList(o.bots).c_str(), o.game.durationSeconds, o.server.lockstep ? ", lockstep" : "");
  std::printf("arena: listening on %s:%u\n", o.server.bindAddress.c_str(), static_cast<unsigned>(server->port()));
  if (http) std::printf("arena: watch it live at http://127.0.0.1:%u/\n", static_cast<unsigned>(http->port()));
  std::fflush(stdout);
  if (o.bindAny) {
    std::fprintf(stderr,
                 "arena: warning: listening on every interface (--bind-any): anyone who can reach port %u can "
                 "join the game and watch it; there is no password\n",
                 static_cast<unsigned>(server->port()));
    if (http) {
      std::fprintf(stderr, "arena: warning: the live view on port %u is open to every interface too\n",
                   static_cast<unsigned>(http->port()));
    }
  }

  signals.async_wait([&](boost::system::error_code error, int) {
    if (error) return;
    releaseSignals(signals);
    std::printf("arena: interrupted, ending the game (Ctrl-C again to quit at once)\n");
    std::fflush(stdout);
    server->stop();
  });
  server->onProgress([](const Game& g) {
    std::printf("%6.1f s ", g.time());
    for (const Player& p : g.players()) {
      std::printf(" | %.32s %s", p.name.c_str(),
                  p.alive ? std::to_string(static_cast<int>(p.finalMass)).c_str() : "absorbed");
    }
    std::printf("\n");
    std::fflush(stdout);
  });
  server->start();
  while (!server->finished()) io.run_one();
  releaseSignals(signals);
  if (http) {
    // The game's connections end first, the view serving on meanwhile; then the view.
    while (server->connectionCount() > 0) io.run_one();
    drainLiveView(io, *live);
    http->stop();
  }
  io.run();        // the last of each: replies, streams' ends, cancelled waits
  server.reset();  // every connection, and so every transcript, is closed

  std::printf("\narena: game over at %.1f s (frame %lld)\n", game.time(), static_cast<long long>(game.frame()));
  std::fputs(scoreboardText(game).c_str(), stdout);
  std::fflush(stdout);
  int status = kAllWell;
  if (!o.replayPath.empty()) {
    // The game's end closed it; a replay that failed was reported then, and is not drawn.
    if (replay->ok()) {
      std::printf("replay: %s\n", o.replayPath.c_str());
      std::fflush(stdout);
      status = std::max(status, writePictures(o.replayPath, kOutputLost));
    } else {
      status = kOutputLost;
    }
  }
  if (!o.resultsPath.empty()) {
    try {
      writeResultsFile(o.resultsPath, game);
      std::printf("results: %s\n", o.resultsPath.c_str());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "arena: %s\n", error.what());
      status = kOutputLost;
    }
  }
  if (failedTranscripts() > 0) status = kOutputLost;
  std::fflush(stdout);
  return status;
}

// A command line that starts nothing: the help on standard output, a refusal on standard error.
int refuse(const Refusal& refusal) {
  std::fputs(refusal.message.c_str(), refusal.status == kAllWell ? stdout : stderr);
  return refusal.status;
}

int view(const ViewOptions& o) {
  return o.replayPath.empty() ? writeOpeningPage(kOpeningPageName) : writePictures(o.replayPath, kCouldNotStart);
}

template <class... Runs>
struct Overloaded : Runs... {
  using Runs::operator()...;
};
template <class... Runs>
Overloaded(Runs...) -> Overloaded<Runs...>;

}  // namespace

int main(int argc, char** argv) {
  system::keepGoingPastFileSizeLimits();
  if (argc > 1 && std::string_view(argv[1]) == "ladder") {
    const LadderCommand command = parseLadderCommand(argc - 1, argv + 1);
    if (const auto* refusal = std::get_if<Refusal>(&command)) return refuse(*refusal);
    return runLadderCommand(std::get<LadderOptions>(command));
  }
  return std::visit(
      Overloaded{[](const Refusal& r) { return refuse(r); }, [](const GameOptions& o) { return runServer(o); },
                 [](const TournamentOptions& o) { return runFast(o); },
                 [](const TrialOptions& o) { return runTrial(o); }, [](const TallyOptions& o) { return runTally(o); },
                 [](const ViewOptions& o) { return view(o); }, [](const HostOptions& o) { return hostGame(o); }},
      parseArenaCommand(argc, argv));
}
