// What network players' NOTE and DRAW commands add to a game's replay and its page: a
// 15 s real-time game of 16 network players, each quiet, or noting once a decision period
// as the kits do, or saying all a step holds (a 160-character note and 8 shapes) at every
// step. Played in-process, through the conversations a server would hold, so that what is
// recorded is what the arena records. Run: build/bench/notes_bench [seconds]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "arena/protocol/conversation.h"
#include "arena/record/replay_reader.h"
#include "arena/record/replay_writer.h"
#include "arena/sim/rules.h"
#include "arena/viewer/viewer.h"
#include "game/protocol_words.h"

namespace {

using namespace arena;

constexpr int kPlayers = 16;
constexpr int kStepsPerFrame = 5;  // the arena's --replay-every

struct Talk {
  const char* name;
  std::int64_t every;  ///< steps between two notes; 0: never
  std::size_t noteLength;
  std::size_t shapes;
};

// One step's words: a note of the length and the shapes, each a line across the world, all
// of them different from player to player and step to step, as a bot's reasons are (the page
// is compressed: the same words every step would cost it nothing).
std::string saying(const Talk& talk, int player, std::int64_t step) {
  std::uint64_t mix = static_cast<std::uint64_t>(step) * 1000003u + static_cast<std::uint64_t>(player) * 7919u;
  const auto next = [&mix] {
    mix = mix * 6364136223846793005u + 1442695040888963407u;
    return static_cast<unsigned>(mix >> 33);
  };
  std::string note = "step " + std::to_string(step) + " player " + std::to_string(player) + ":";
  while (note.size() < talk.noteLength) note += " chase #" + std::to_string(next() % 1000);
  note.resize(talk.noteLength);
  std::string lines = "NOTE " + note + "\n";
  for (std::size_t i = 0; i < talk.shapes; ++i) {
    lines += "DRAW LINE";
    for (int n = 0; n < 4; ++n) lines += " " + std::to_string(next() % 80000 / 100.0).substr(0, 6);
    lines += " purple\n";
  }
  return lines;
}

struct Sizes {
  std::uintmax_t replay = 0, page = 0;
  std::int64_t notesLeftOut = 0;
};

Sizes play(const Talk& talk, double seconds, const std::filesystem::path& folder) {
  GameSettings settings;
  settings.seed = 7;
  settings.durationSeconds = seconds;
  Game game(settings);
  std::vector<Conversation> players;
  players.reserve(kPlayers);
  for (int i = 0; i < kPlayers; ++i) {
    players.emplace_back(ConversationHost{game, false, {}, {}});
    players.back().receive("NAME p" + std::to_string(i) + "\n");
  }
  const std::string replayPath = (folder / (std::string(talk.name) + ".jsonl")).string();
  const std::string pagePath = (folder / (std::string(talk.name) + ".html")).string();
  {
    ReplayWriter writer(replayPath, game, kStepsPerFrame);
    writer.record(game, game.takeEvents());
    while (!game.over()) {
      for (int i = 0; i < kPlayers; ++i) {
        Conversation& player = players[static_cast<std::size_t>(i)];
        if (talk.every > 0 && game.frame() % talk.every == 0) player.receive(saying(talk, i, game.frame()));
        player.takeReplies();
      }
      writer.record(game, game.step());
    }
    writer.finish(game, game.takeEvents());
  }
  writeViewerPage(readReplay(replayPath), pagePath);
  Sizes sizes{std::filesystem::file_size(replayPath), std::filesystem::file_size(pagePath), 0};
  for (const Player& p : game.players()) sizes.notesLeftOut += p.stats.notesLeftOut;
  return sizes;
}

double megabytes(std::uintmax_t bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 15;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "notes_bench";
  std::filesystem::create_directories(folder);
  const Talk talks[] = {
      {"quiet", 0, 0, 0},
      {"each-period", kStepsPerDecision, 60, 3},
      {"each-period-full", kStepsPerDecision, game::kMaxNoteLength, game::kMaxShapesPerStep},
      {"each-step-full", 1, game::kMaxNoteLength, game::kMaxShapesPerStep},
  };
  std::printf("%d network players, %.1f s of game time, a frame every %d steps\n", kPlayers, seconds, kStepsPerFrame);
  std::printf("%-18s %12s %10s %16s\n", "players say", "replay (MB)", "page (MB)", "left out (all)");
  for (const Talk& talk : talks) {
    const Sizes sizes = play(talk, seconds, folder);
    std::printf("%-18s %12.2f %10.2f %16lld\n", talk.name, megabytes(sizes.replay), megabytes(sizes.page),
                static_cast<long long>(sizes.notesLeftOut));
  }
  std::filesystem::remove_all(folder);
  return 0;
}
