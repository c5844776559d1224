#include "arena/net/server.h"

#include <algorithm>
#include <utility>
#include <limits>
#include <vector>

#include "arena/net/session.h"
#include "arena/sim/rules.h"

namespace arena {

Server::Server(asio::io_context& io, Game& game, ServerOptions options, ReplayWriter* replay)
    : game_(game),
      options_(std::move(options)),
      replay_(replay),
      acceptor_(io),
      timer_(io),
      turnTimer_(io),
      replyBudget_(options_.replyBudget),
      waitPlayers_(options_.waitPlayers) {
  if (!options_.listen) return;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(options_.bindAddress), options_.port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
}

Server::~Server() = default;

std::uint16_t Server::port() const { return options_.listen ? acceptor_.local_endpoint().port() : 0; }

void Server::start() {
  started_ = true;
  if (options_.listen) accept();
  for (auto& [entrant, entrance] : entrances_) {
    if (entrance.acceptor) acceptAt(entrant);
  }
  if (!options_.lockstep) {
    nextStep_ = std::chrono::steady_clock::now();
    scheduleStep();
  } else if (clockRunning()) {
    armTurnTimer();
  }
  // Frame 0 shows the built-in players joining: the game has held those since they joined.
  if (replay_ != nullptr) replay_->record(game_, game_.takeEvents());
}

void Server::accept() {
  acceptor_.async_accept([this](boost::system::error_code error, asio::ip::tcp::socket socket) {
    if (finished_ || error == asio::error::operation_aborted) return;
    if (error) return pauseAccepting([this] { accept(); });
    std::optional<int> entrant;
    if (options_.identify) {
      entrant = options_.identify(socket);
      if (!entrant || entrances_.count(*entrant) == 0) {
        refuseConnection(std::move(socket), game::Refusal::NotAPlayerOfThisGame);
        return accept();
      }
    }
    welcome(std::move(socket), entrant);
    accept();
  });
}

void Server::acceptAt(int entrant) {
  Entrance& entrance = entrances_.at(entrant);
  if (!entrance.acceptor || entrance.shut) return;
  entrance.acceptor->async_accept([this, entrant](boost::system::error_code error, asio::ip::tcp::socket socket) {
    if (finished_ || error == asio::error::operation_aborted || entrances_.at(entrant).shut) return;
    if (error) return pauseAccepting([this, entrant] { acceptAt(entrant); });
    welcome(std::move(socket), entrant);
    acceptAt(entrant);
  });
}

// Out of descriptors (or memory), a failed accept fails again at once: pause rather than
// spin, and let connections close meanwhile.
void Server::pauseAccepting(std::function<void()> retry) {
  auto pause = std::make_shared<asio::steady_timer>(timer_.get_executor(), std::chrono::milliseconds(100));
  pause->async_wait([this, pause, retry = std::move(retry)](boost::system::error_code aborted) {
    if (!aborted && !finished_) retry();
  });
}

void Server::welcome(asio::ip::tcp::socket socket, std::optional<int> entrant) {
  if (sessions_.size() >= options_.maxConnections)
    return refuseConnection(std::move(socket), game::Refusal::ServerFull);
  Entrance* entrance = entrant ? &entrances_.at(*entrant) : nullptr;
  if (entrance != nullptr && entrance->shut) return refuseConnection(std::move(socket), game::Refusal::TooLateToJoin);
  if (entrance != nullptr && entrance->open >= options_.connectionsPerEntrant) {
    return refuseConnection(std::move(socket), game::Refusal::TooManyConnections);
  }
  auto session = std::make_shared<Session>(std::move(socket), sessionSetup(entrant));
  sessions_.insert(session);
  if (entrance == nullptr) return session->start();
  entrantOf_[session.get()] = *entrant;
  ++entrance->open;
  if (entrance->admitted) return session->start();
  entrance->waiting.push_back(std::move(session));
}

// One line that says why, sent without waiting (the socket's buffer takes it), then closed.
void Server::refuseConnection(asio::ip::tcp::socket socket, game::Refusal why) {
  const std::string line = game::refusalLine(why);
  boost::system::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(asio::buffer(line), ignored);
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

void Server::addEntrance(int entrant, int listener) {
  Entrance& entrance = entrances_[entrant];
  if (listener < 0) return;
  entrance.acceptor = std::make_unique<asio::ip::tcp::acceptor>(timer_.get_executor());
  entrance.acceptor->assign(asio::ip::tcp::v4(), listener);
  if (started_) acceptAt(entrant);
}

void Server::admit(int entrant) {
  Entrance& entrance = entrances_.at(entrant);
  if (entrance.admitted) return;
  entrance.admitted = true;
  for (const auto& session : std::exchange(entrance.waiting, {})) session->start();
}

void Server::takeWaitingConnections(int entrant) {
  Entrance& entrance = entrances_.at(entrant);
  if (!entrance.acceptor || entrance.shut || finished_) return;
  boost::system::error_code error;
  entrance.acceptor->non_blocking(true, error);
  while (!error) {
    asio::ip::tcp::socket socket(timer_.get_executor());
    entrance.acceptor->accept(socket, error);
    if (!error) welcome(std::move(socket), entrant);
  }
}

void Server::shut(int entrant) {
  Entrance& entrance = entrances_.at(entrant);
  if (entrance.shut) return;
  entrance.shut = true;
  boost::system::error_code ignored;
  if (entrance.acceptor) entrance.acceptor->close(ignored);
  entrance.waiting.clear();
  std::vector<std::shared_ptr<Session>> unseated;
  for (const auto& session : sessions_) {
    const auto owner = entrantOf_.find(session.get());
    if (owner != entrantOf_.end() && owner->second == entrant && !session->player()) unseated.push_back(session);
  }
  for (const auto& session : unseated) session->close();
}

std::optional<int> Server::seatOf(int entrant) const { return entrances_.at(entrant).seat; }

int Server::connectionsOf(int entrant) const { return entrances_.at(entrant).open; }

std::optional<game::Refusal> Server::joinRefusal(int entrant) const {
  const Entrance& entrance = entrances_.at(entrant);
  if (entrance.seat) return game::Refusal::ProgramAlreadyJoined;
  if (entrance.shut) return game::Refusal::TooLateToJoin;
  return std::nullopt;
}

// A new connection talks to the game, tells the server when a player joins or waits for
// the next lockstep frame, and, when asked, keeps a transcript of its own.
SessionSetup Server::sessionSetup(std::optional<int> entrant) {
  SessionSetup setup{
      {game_, options_.lockstep, [this, entrant](int player) { onJoined(entrant, player); },
       [this] { tryLockstepAdvance(); }, options_.outputLimit, &replyBudget_, &stateBlocks_, &windChecks_, nullptr},
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(options_.idleTimeoutSeconds)),
      [this](const std::shared_ptr<Session>& session) { onClosed(session); },
      nullptr};
  if (entrant) setup.host.mayJoin = [this, e = *entrant] { return joinRefusal(e); };
  setup.host.stepsPerDecision = options_.lockstep ? options_.lockstepSteps : kStepsPerDecision;
  const int number = ++connections_;
  if (!options_.transcriptDir.empty()) {
    setup.transcript =
        std::make_unique<Transcript>(options_.transcriptDir + "/connection-" + std::to_string(number) + ".log", game_);
  }
  return setup;
}

// Real time: one simulation step per kStepSeconds / timeScale of wall time, scheduled
// against absolute deadlines so that the game clock does not drift.
void Server::scheduleStep() {
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(kStepSeconds / options_.timeScale));
  const auto now = std::chrono::steady_clock::now();
  nextStep_ += period;
  if (now - nextStep_ > std::chrono::seconds(1)) nextStep_ = now;  // hopelessly behind: skip, not race
  timer_.expires_at(nextStep_);
  timer_.async_wait([this](boost::system::error_code error) {
    if (error || finished_) return;
    if (clockRunning()) {
      advance(1);
    } else {
      nextStep_ = std::chrono::steady_clock::now();
    }
    if (!finished_) scheduleStep();
  });
}

bool Server::clockRunning() const { return joined_ >= waitPlayers_; }

void Server::stopWaitingForPlayers() {
  waitPlayers_ = std::min(waitPlayers_, joined_);
  if (!options_.lockstep || finished_) return;
  if (joined_ == 0) {
    advance(std::numeric_limits<std::int64_t>::max());
  } else {
    armTurnTimer();
    tryLockstepAdvance();
  }
}

void Server::advance(std::int64_t steps) {
  for (std::int64_t i = 0; i < steps && !finished_; ++i) {
    recordWindChecks();
    std::vector<GameEvent> events = game_.step();
    if (replay_ != nullptr) replay_->record(game_, std::move(events));
    if (progress_ && options_.progressEverySeconds > 0) {
      const auto due = static_cast<std::int64_t>(game_.time() / options_.progressEverySeconds);
      if (due > progressReported_) {
        progressReported_ = due;
        progress_(game_);
      }
    }
    if (game_.over()) finish();
  }
}

void Server::onJoined(std::optional<int> entrant, int player) {
  if (entrant) {
    entrances_.at(*entrant).seat = player;
    game_.markContestant(player);  // before its join is recorded, at the next step
  }
  ++joined_;
  if (joined_ == waitPlayers_) armTurnTimer();  // the clock starts: the first frame is asked for
  tryLockstepAdvance();
}

void Server::onClosed(const std::shared_ptr<Session>& session) {
  sessions_.erase(session);
  if (const auto owner = entrantOf_.find(session.get()); owner != entrantOf_.end()) {
    --entrances_.at(owner->second).open;
    entrantOf_.erase(owner);
  }
  if (finished_) {
    if (sessions_.empty()) timer_.cancel();  // nobody left to wait for
    return;
  }
  if (session->player()) game_.leave(*session->player());
  tryLockstepAdvance();
}

// Lockstep: the game moves on once every living player has seen this frame and asked
// for the next; then each held request is answered with the new frame.
void Server::tryLockstepAdvance() {
  if (!options_.lockstep || finished_ || !clockRunning()) return;
  bool anyone = false;
  for (const auto& session : sessions_) {
    const auto player = session->player();
    // A player cut off (still draining, not yet closed) holds up nobody.
    if (!player || !game_.players()[static_cast<std::size_t>(*player)].alive || !session->talking()) continue;
    if (!session->waitingForNextFrame()) return;
    anyone = true;
  }
  if (!anyone) {
    // Everybody who played has gone or been absorbed: the rest of the game plays itself.
    if (joined_ > 0) advance(std::numeric_limits<std::int64_t>::max());
    return;
  }
  advance(options_.lockstepSteps);
  const std::vector<std::shared_ptr<Session>> waiting(sessions_.begin(), sessions_.end());
  for (const auto& session : waiting) session->answerHeldState();
  armTurnTimer();
  // The advance may have taken the last living storm of a player still connected: an
  // absorbed player's states are answered at once, so nobody would ask for the next frame.
  if (!finished_ && !anyoneToWaitFor()) advance(std::numeric_limits<std::int64_t>::max());
}

bool Server::anyoneToWaitFor() const {
  return std::any_of(sessions_.begin(), sessions_.end(), [this](const auto& session) {
    const auto player = session->player();
    return player && game_.players()[static_cast<std::size_t>(*player)].alive && session->talking();
  });
}

// From each lockstep advance (and the clock's start), the players have so long to ask again.
void Server::armTurnTimer() {
  if (options_.turnTimeoutSeconds <= 0 || finished_) return;
  turnStart_ = PlayerClock::now();
  shortageAtTurnStart_ = options_.processorShortage ? options_.processorShortage() : std::chrono::nanoseconds{};
  waitForTurn(
      std::chrono::duration_cast<PlayerClock::duration>(std::chrono::duration<double>(options_.turnTimeoutSeconds)));
}

// Time in which the machine was too busy to run the players is given back to them.
void Server::waitForTurn(PlayerClock::duration left) {
  turnTimer_.expires_after(left);
  turnTimer_.async_wait([this](boost::system::error_code error) {
    if (error || finished_) return;
    const auto shortage =
        options_.processorShortage ? options_.processorShortage() - shortageAtTurnStart_ : std::chrono::nanoseconds{};
    const auto stillLeft = timeLeft(PlayerClock::now() - turnStart_, shortage, options_.turnTimeoutSeconds);
    // Looked at again no sooner than 10 ms: what is left shrinks as the machine stays short.
    if (stillLeft > PlayerClock::duration::zero()) {
      return waitForTurn(std::max<PlayerClock::duration>(stillLeft, std::chrono::milliseconds(10)));
    }
    cutOffLatePlayers();
  });
}

void Server::cutOffLatePlayers() {
  // Judged all at once: closing one may move the game on, and the others with it.
  std::vector<std::shared_ptr<Session>> late;
  for (const auto& session : sessions_) {
    const auto player = session->player();
    if (!player || !game_.players()[static_cast<std::size_t>(*player)].alive || !session->talking()) continue;
    if (!session->waitingForNextFrame()) late.push_back(session);
  }
  for (const auto& session : late) {
    cutOff_.insert(*session->player());
    session->close();  // it leaves the game, and the game goes on without it
  }
  tryLockstepAdvance();
}

void Server::stop() {
  if (!finished_) finish();
}

// What the worker has worked out goes into the game's record of the coming step.
void Server::recordWindChecks() {
  for (auto& [player, decision] : windChecks_.takeDone()) game_.recordDecision(player, std::move(decision));
}

void Server::finish() {
  finished_ = true;
  timer_.cancel();
  turnTimer_.cancel();
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  for (auto& [entrant, entrance] : entrances_) {
    if (entrance.acceptor) entrance.acceptor->close(ignored);
    // Connections that never got to talk have nothing to be told.
    for (const auto& session : std::exchange(entrance.waiting, {})) session->close();
  }
  windChecks_.drain();  // a few at most, each bounded by the world's size
  recordWindChecks();
  if (replay_ != nullptr) replay_->finish(game_, game_.takeEvents());
  const std::vector<std::shared_ptr<Session>> open(sessions_.begin(), sessions_.end());
  for (const auto& session : open) session->finish();
  // A client that never reads would keep its last replies (and us) waiting forever.
  if (sessions_.empty()) return;
  timer_.expires_after(std::chrono::seconds(2));
  timer_.async_wait([this](boost::system::error_code error) {
    if (error) return;
    const std::vector<std::shared_ptr<Session>> stuck(sessions_.begin(), sessions_.end());
    for (const auto& session : stuck) session->close();
  });
}

}  // namespace arena
