#include "arena/programs/program_tournament.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>

#include "arena/tournament/seating.h"
#include "arena/programs/cgroup.h"
#include "arena/programs/isolation.h"

namespace arena {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct Host {
  int game = 0;
  programs::Launched process;
  std::string output;
  Clock::time_point deadline;
};

std::string gameName(const ProgramTournament& t, int game) {
  return "game " + std::to_string(game + 1) + " of " + std::to_string(t.games) + " (seed " +
         std::to_string(t.firstSeed + static_cast<std::uint64_t>(game)) + ")";
}

// The report of a host that ended: the game, or why there is none.
bool seated(const Host& host) { return host.output.find('\n') != std::string::npos; }

PlayedGame readReport(const ProgramTournament& t, const Host& host, const std::string& ending) {
  const std::string_view output(host.output);
  const json report =
      json::parse(output.substr(output.rfind(kSeatedLine, 0) == 0 ? sizeof kSeatedLine - 1 : 0), nullptr, false);
  if (report.is_object() && report.contains("no_room")) {
    throw NoRoom(gameName(t, host.game) + ": " + report["no_room"].get<std::string>());
  }
  if (!report.is_object() || !report.contains("results")) {
    const std::string why =
        report.is_object() && report.contains("error") ? report["error"].get<std::string>() : "its host " + ending;
    throw std::runtime_error(gameName(t, host.game) + " could not be played: " + why);
  }
  PlayedGame played;
  played.results = report["results"];
  played.outcomes = outcomesOf(played.results);
  played.replay = report.value("replay", "");
  played.replayLost = report.value("replay_lost", false);
  if (report.contains("slow_clocks") && report["slow_clocks"].is_array()) {
    for (const json& label : report["slow_clocks"]) {
      if (label.is_string()) played.slowClocks.push_back(label.get<std::string>());
    }
  }
  return played;
}

// A host killed outright (by the tournament for its time, by whoever killed a tournament)
// leaves its programs' control groups behind: they are swept as the tournament starts (what
// is found then is said) and as each game ends. A group still busy as a game ends is most
// likely one whose last processes are still on their way out: it goes at the next sweep.
void sweepGroups(bool say) {
  const programs::GroupsSwept swept = programs::sweepMachineGroups();
  if (!say) return;
  if (swept.removed > 0) {
    std::fprintf(stderr, "arena: removed %d control groups left by game hosts that died\n", swept.removed);
  }
  for (const std::string& busy : swept.busy) {
    std::fprintf(stderr, "arena: warning: %s, left by a game host that died, still holds processes: it stays\n",
                 busy.c_str());
  }
}

}  // namespace

json hostReport(const json& results, const std::string& replay, bool replayLost,
                const std::vector<std::string>& slowClocks) {
  return {{"results", results}, {"replay", replay}, {"replay_lost", replayLost}, {"slow_clocks", slowClocks}};
}

void warnOfSlowClocks(std::set<std::string>& warned, const std::vector<std::string>& slowClocks) {
  for (const std::string& label : slowClocks) {
    if (!warned.insert(label).second) continue;
    std::fprintf(stderr,
                 "arena: warning: %s keeps its own clock: --clock-speed could not reach it (a statically linked "
                 "program, or one that reads the time without the C library); its games are right, only slower\n",
                 label.c_str());
  }
}

std::vector<std::vector<Outcome>> runProgramTournament(const ProgramTournament& t, const GameOver& gameOver) {
  // Games that share this machine's network share its port too: one at a time.
  const int atOnce = t.isolated ? t.atOnce : 1;
  const std::string self = programs::selfPath();
  std::vector<std::vector<Outcome>> outcomes(static_cast<std::size_t>(t.games));
  std::map<int, Host> running;  // by the read end of its output
  int next = 0;
  sweepGroups(true);
  const auto endAll = [&running] {
    for (auto& [fd, host] : running) {
      programs::closeDescriptor(fd);
      programs::killHost(host.process.pid);
    }
    running.clear();
    programs::sweepMachineGroups();  // the hosts just killed ran no destructor
  };
  try {
    while (next < t.games || !running.empty()) {
      const auto starting = [&running] {
        return std::count_if(running.begin(), running.end(), [](const auto& entry) { return !seated(entry.second); });
      };
      while (next < t.games && static_cast<int>(running.size()) < atOnce && starting() < t.startingAtOnce) {
        std::vector<std::string> args = t.hostArgs;
        args.insert(args.end(), {"--host-game", std::to_string(next)});
        Host host{next, programs::launchHost(self, args, t.isolated), "",
                  Clock::now() +
                      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t.gameLimitSeconds))};
        running.emplace(host.process.output, std::move(host));
        ++next;
      }
      std::vector<int> outputs;
      outputs.reserve(running.size());
      for (const auto& [fd, host] : running) outputs.push_back(fd);
      const std::vector<int> ready = programs::readyOutputs(outputs, std::chrono::milliseconds(200));
      for (const int fd : outputs) {
        Host& host = running.at(fd);
        if (std::find(ready.begin(), ready.end(), fd) != ready.end()) {
          char buffer[65536];
          const std::size_t got = programs::readOutput(fd, buffer, sizeof buffer);
          if (got > 0) {
            host.output.append(buffer, got);
            if (host.output.size() > (64u << 20))
              throw std::runtime_error(gameName(t, host.game) + ": its host says too much");
            continue;
          }
          // The host is done: its report, then the next game.
          programs::closeDescriptor(fd);
          const Host done = std::move(host);
          running.erase(fd);
          const std::string ending = programs::reapHost(done.process.pid);
          sweepGroups(false);
          PlayedGame played = readReport(t, done, ending);
          if (gameOver) gameOver(done.game, played);
          outcomes[static_cast<std::size_t>(done.game)] = std::move(played.outcomes);
        } else if (Clock::now() > host.deadline) {
          throw std::runtime_error(gameName(t, host.game) + " overran its time and was ended");
        }
      }
    }
  } catch (...) {
    endAll();
    throw;
  }
  return outcomes;
}

}  // namespace arena
