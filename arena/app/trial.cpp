#include "arena/app/trial.h"

#include <cstdio>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "arena/app/exit_status.h"
#include "arena/app/pictures.h"
#include "arena/app/program_games.h"
#include "arena/record/results.h"
#include "arena/system/output_file.h"
#include "arena/tournament/seating.h"

namespace arena {
namespace {

using nlohmann::json;

std::string opponentsOf(const TrialOptions& o) {
  const std::string list = controllerNames(o.bots);
  return list.empty() ? "nobody" : list;
}

std::string programsOf(const TrialOptions& o) {
  std::string list;
  for (const PlayerProgram& p : o.programs) list += (list.empty() ? "" : ", ") + p.label;
  return list;
}

// A player's fate as the real-time scoreboard words it, and how a program lost by default.
std::string fateOf(const json& p) {
  if (p.contains("forfeit")) return "lost by default: " + p["forfeit"].get<std::string>();
  if (p.value("survived", false)) return "survived";
  char text[96];
  std::snprintf(text, sizeof text, "absorbed by %.32s at %.1f s", p.value("absorbed_by", std::string("?")).c_str(),
                p.value("absorbed_at", 0.0));
  return text;
}

// The scoreboard of a real-time game, from the game's results; a program is named by its
// label and the name it gave.
std::string scoreboardOf(const json& results) {
  std::string text;
  char line[512];
  std::snprintf(line, sizeof line, "%-5s %-20s %-8s %10s  %s\n", "place", "player", "kind", "mass", "fate");
  text += line;
  for (const json& p : results["players"]) {
    std::string who = p.value("name", std::string("?"));
    if (p.contains("program") && p["program"] != who) who = p["program"].get<std::string>() + " (" + who + ")";
    std::snprintf(line, sizeof line, "%-5d %-20.48s %-8s %10.2f  %s\n", p.value("place", 0), who.c_str(),
                  p.value("kind", std::string("?")).c_str(), p.value("final_mass", 0.0), fateOf(p).c_str());
    text += line;
  }
  return text;
}

// The folders the trial writes into exist before its programs start.
bool makeFolders(const TrialOptions& o) {
  for (const std::string& folder : {o.replayPath, o.programLogDir}) {
    const std::string problem = system::makeFolder(folder);
    if (!problem.empty()) {
      std::fprintf(stderr, "arena: cannot make the folder %s: %s\n", folder.c_str(), problem.c_str());
      return false;
    }
  }
  return true;
}

// Every file the trial wrote in full, as the other modes name them, and the programs' logs.
int reportFiles(const TrialOptions& o, const PlayedGame& played) {
  int status = kAllWell;
  if (!played.replay.empty()) {
    std::printf("replay: %s\n", played.replay.c_str());
    std::fflush(stdout);
    status = writePictures(played.replay, kOutputLost);
  }
  if (played.replayLost) status = kOutputLost;
  const ProgramGame game = programGame(o, 0);
  for (std::size_t i = 0; i < game.programs.size(); ++i) {
    std::printf("log: %s (what %s printed)\n", programLogPath(game, i).c_str(), game.programs[i].label.c_str());
  }
  if (!o.resultsPath.empty()) {
    try {
      writeResultsFile(o.resultsPath, played.results);
      std::printf("results: %s\n", o.resultsPath.c_str());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "arena: %s\n", error.what());
      status = kOutputLost;
    }
  }
  std::fflush(stdout);
  return status;
}

}  // namespace

int runTrial(const TrialOptions& o) {
  if (!makeFolders(o)) return kCouldNotStart;
  std::optional<ProgramTournament> hosting;
  try {
    hosting = programTournament(o);
  } catch (const ProgramsRefused& refusal) {
    std::fprintf(stderr, "arena: %s\n", refusal.what());
    return kCouldNotStart;
  }
  std::printf("arena: seed %llu, world %gx%g, %d rain clouds, %s against %s, %g s of game time, lockstep\n",
              static_cast<unsigned long long>(o.game.seed), o.game.width, o.game.height, o.game.rainClouds,
              programsOf(o).c_str(), opponentsOf(o).c_str(), o.game.durationSeconds);
  std::fflush(stdout);
  PlayedGame played;
  try {
    std::set<std::string> told;
    runProgramTournament(*hosting, [&played, &told](int, const PlayedGame& game) {
      warnOfSlowClocks(told, game.slowClocks);
      played = game;
    });
  } catch (const NoRoom& error) {
    std::fprintf(stderr, "arena: %s\n", error.what());
    return kCouldNotStart;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "arena: %s\n", error.what());
    return kGameFailed;
  }
  std::printf("\narena: game over at %.1f s (frame %lld)\n", played.results.value("time", 0.0),
              played.results.value("frames", 0LL));
  std::fputs(scoreboardOf(played.results).c_str(), stdout);
  std::fflush(stdout);
  return reportFiles(o, played);
}

}  // namespace arena
