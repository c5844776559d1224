/*
 * Declares the programs' bounds as CLI11 options that write into the caller's ProgramBounds when
 * the command line is parsed. The two sizes given in megabytes land in this object first and reach
 * the bounds only through finish(). CLI11 keeps references to these variables, so this object and
 * the bounds must both outlive the parse. The stored option pointers then let given() repeat what
 * the user typed.
 */
#include "arena/app/program_options.h"

#include <CLI/CLI.hpp>

namespace arena {

// The megabyte fields are set from the bounds before the options are declared, because
// capture_default_str reads them at once for the help. The shift drops any part of a megabyte.
ProgramOptions::ProgramOptions(CLI::App& app, ProgramBounds& bounds)
    : bounds_(bounds), memoryMb_(bounds.limits.memoryBytes >> 20), outputMb_(bounds.limits.outputBytes >> 20) {
  // given() hands options on in this order. --program-cpu captures no default, since its 0 stands
  // for a value worked out later from the decisions.
  options_ = {
      app.add_option("--join-timeout", bounds.joinTimeoutSeconds,
                     "Seconds a program has to join after it is started, or it loses the game")
          ->check(CLI::Range(0.1, 600.0))
          ->capture_default_str(),
      app.add_option("--turn-timeout", bounds.turnTimeoutSeconds,
                     "Seconds a program may keep a lockstep game waiting, or it is cut off and loses")
          ->check(CLI::Range(0.1, 600.0))
          ->capture_default_str(),
      app.add_option("--program-memory", memoryMb_,
                     "Megabytes of memory for each program and all it starts, or it loses the game")
          ->check(CLI::Range(16, 1 << 30))
          ->capture_default_str(),
      app.add_option("--program-processes", bounds.limits.processes,
                     "Processes and threads each program may run at once, or it loses the game")
          ->check(CLI::Range(1, 4096))
          ->capture_default_str(),
      app.add_option("--program-cpu", bounds.limits.cpuSeconds,
                     "Seconds of processor time for each process of a program, or it loses the game (default: 10 "
                     "plus one per decision)")
          ->check(CLI::Range(1, 1 << 24)),
      app.add_option("--program-output", outputMb_, "Megabytes a program may write into its log, or it loses the game")
          ->check(CLI::Range(1, 1 << 20))
          ->capture_default_str(),
      app.add_option("--clock-speed", bounds.clockSpeed,
                     "Run each program's clocks and sleeps this many times as fast (Debian's libfaketime); the games "
                     "are the same, only sooner over")
          ->check(CLI::Range(1, kMostClockSpeed))
          ->capture_default_str(),
      app.add_flag("--unsafe-programs", bounds.unsafe,
                   "Play even where this machine cannot give programs the whole sandbox (said which part is missing)"),
  };
  for (CLI::Option* option : options_) option->group(kProgramBoundsGroup);
}

// 256 megabytes become 256 << 20 = 268435456 bytes. Until this is called the bounds keep their
// earlier sizes; calling it again gives the same result.
void ProgramOptions::finish() {
  bounds_.limits.memoryBytes = memoryMb_ << 20;
  bounds_.limits.outputBytes = outputMb_ << 20;
}

// Reads the parsed options, not the bounds, so it does not matter whether finish() has run.
// "--join-timeout 2.50 --unsafe-programs" comes back as those three strings, with 2.50 not
// rewritten as 2.5.
std::vector<std::string> ProgramOptions::given() const {
  std::vector<std::string> args;
  for (const CLI::Option* option : options_) {
    // An option left out is not passed on, so the receiving command applies its own default.
    if (option->count() == 0) continue;
    args.push_back(option->get_name());
    // A flag takes no value; an option's values go on as they were written, and so are read
    // back to the same bits.
    if (option->get_expected_max() != 0) {
      // CLI11 stores a result for a flag as well; without the test above, it would follow the
      // flag's name as a stray argument.
      for (const std::string& value : option->results()) args.push_back(value);
    }
  }
  return args;
}

}  // namespace arena
