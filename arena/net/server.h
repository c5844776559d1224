// The game server: one event loop (a Boost.Asio io_context, which the live view may share),
// non-blocking sockets, any number of players.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "arena/net/player_clock.h"
#include "arena/protocol/reply_budget.h"
#include "arena/protocol/wind_check.h"
#include "arena/net/session.h"
#include "arena/protocol/state_block.h"
#include "arena/sim/game.h"
#include "game/protocol_words.h"
#include "game/refusals.h"
#include "arena/record/replay_writer.h"

namespace arena {

namespace asio = boost::asio;

struct ServerOptions {
  /// Listens on bindAddress:port; off for a game whose every player comes through an
  /// entrance of its own (Server::addEntrance).
  bool listen = true;
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = game::kServerPort;
  double timeScale = 1;                  ///< real-time mode: game seconds per wall second
  bool lockstep = false;                 ///< advance only when every player has asked again
  std::int64_t lockstepSteps = 40;       ///< simulation steps per lockstep advance
  int waitPlayers = 0;                   ///< the clock starts once this many network players joined
  std::string transcriptDir;             ///< one transcript per connection there, when set
  std::size_t outputLimit = 4u << 20;    ///< a client with more unread replies than this is cut off
  std::size_t replyBudget = 256u << 20;  ///< unread replies of all clients together
  std::size_t maxConnections = 256;      ///< further connections are told so and closed
  /// Connections one entrant may hold at once: a program needs one, and no program may
  /// take the room of the others.
  int connectionsPerEntrant = 8;
  double idleTimeoutSeconds = 60;   ///< a connection without a line for this long is closed (0: never)
  double progressEverySeconds = 0;  ///< game seconds between progress calls (0: none)
  /// Lockstep: a living player that has not asked for the next frame this many wall seconds
  /// after the game could move on is cut off, so that a hung player cannot hold the game (0: never).
  double turnTimeoutSeconds = 0;
  /// When set, the time so far in which the machine's processors were short: the turn
  /// timeout counts a player's own time (see player_clock.h), not the machine's being busy.
  std::function<std::chrono::nanoseconds()> processorShortage;
  /// When set, a connection to bindAddress:port is the entrant this names, and one it
  /// cannot name is a stranger, refused.
  std::function<std::optional<int>(const asio::ip::tcp::socket&)> identify;
};

class Server {
 public:
  /// Binds at once (throws boost::system::system_error when the address is taken).
  Server(asio::io_context& io, Game& game, ServerOptions options, ReplayWriter* replay);
  ~Server();

  /// Starts accepting and running the game; run the io_context afterwards.
  void start();
  /// Ends the game now (Ctrl-C): closes every connection and stops.
  void stop();
  std::uint16_t port() const;
  /// Called every progressEverySeconds of game time.
  void onProgress(std::function<void(const Game&)> callback) { progress_ = std::move(callback); }
  bool finished() const { return finished_; }
  /// Network players that joined so far.
  int joinedPlayers() const { return joined_; }
  /// Starts the clock with whoever joined, however many --wait-players asked for; with
  /// nobody, the game plays itself to its end.
  void stopWaitingForPlayers();
  /// Players cut off for keeping a lockstep game waiting.
  const std::set<int>& cutOffPlayers() const { return cutOff_; }
  std::size_t connectionCount() const { return sessions_.size(); }

  // Entrants (the player programs of a tournament's game) have one seat each. Their
  // connections come through a listening socket of their own or are identified as theirs;
  // they wait, unread, until the entrant is admitted, so that seats are given in the order
  // the entrants are admitted, whatever order they connect in. The first NAME from any of
  // an entrant's connections seats it; a NAME on another one is refused.

  /// `listener` is a listening socket, taken over, or -1 for an entrant that connects to
  /// bindAddress:port and is told apart by `identify`.
  void addEntrance(int entrant, int listener);
  /// The entrant's connections start talking, those waiting and those to come.
  void admit(int entrant);
  /// Takes in every connection already made through the entrant's listener.
  void takeWaitingConnections(int entrant);
  /// No more connections or NAMEs from the entrant: its listener is closed and its
  /// connections without a seat too.
  void shut(int entrant);
  std::optional<int> seatOf(int entrant) const;
  /// The entrant's connections still open.
  int connectionsOf(int entrant) const;

 private:
  struct Entrance {
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor;  ///< null when connections are identified instead
    bool admitted = false;
    bool shut = false;
    std::optional<int> seat;
    int open = 0;
    std::vector<std::shared_ptr<Session>> waiting;  ///< not yet started
  };

  void accept();
  void acceptAt(int entrant);
  void pauseAccepting(std::function<void()> retry);
  void welcome(asio::ip::tcp::socket socket, std::optional<int> entrant);
  SessionSetup sessionSetup(std::optional<int> entrant);
  std::optional<game::Refusal> joinRefusal(int entrant) const;
  void refuseConnection(asio::ip::tcp::socket socket, game::Refusal why);
  void onJoined(std::optional<int> entrant, int player);
  void onClosed(const std::shared_ptr<Session>& session);
  void scheduleStep();
  void advance(std::int64_t steps);
  bool clockRunning() const;
  void tryLockstepAdvance();
  /// Whether a connected player with a living storm is in the game (lockstep waits for it).
  bool anyoneToWaitFor() const;
  void armTurnTimer();
  void waitForTurn(PlayerClock::duration left);
  void cutOffLatePlayers();
  void finish();
  void recordWindChecks();

  Game& game_;
  ServerOptions options_;
  ReplayWriter* replay_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer timer_;
  asio::steady_timer turnTimer_;  ///< lockstep: how long the players may keep the game waiting
  ReplyBudget replyBudget_;
  StateBlockCache stateBlocks_;
  WindCheckWorker windChecks_;
  std::chrono::steady_clock::time_point nextStep_;
  std::set<std::shared_ptr<Session>> sessions_;
  std::map<int, Entrance> entrances_;
  std::map<const Session*, int> entrantOf_;
  std::function<void(const Game&)> progress_;
  std::int64_t progressReported_ = 0;
  int connections_ = 0;
  int joined_ = 0;
  int waitPlayers_ = 0;
  std::set<int> cutOff_;
  PlayerClock::time_point turnStart_;
  std::chrono::nanoseconds shortageAtTurnStart_{};
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace arena
