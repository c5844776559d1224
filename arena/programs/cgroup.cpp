// The names of the control groups, alike on every system (Windows' job objects have none,
// but a name is asked for all the same).
#include "arena/programs/cgroup.h"

namespace arena::programs {
namespace {

constexpr std::string_view kProgramGroup = "arena-program-";
constexpr std::string_view kTrialGroup = "arena-trial-";

bool allDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string programGroupName(std::size_t index) {
  return std::string(kProgramGroup) + markText(thisProcessMark()) + "-" + std::to_string(index);
}

std::string trialGroupName() { return std::string(kTrialGroup) + markText(thisProcessMark()); }

std::optional<ProcessMark> groupMaker(std::string_view name) {
  const bool program = name.substr(0, kProgramGroup.size()) == kProgramGroup;
  if (!program && name.substr(0, kTrialGroup.size()) != kTrialGroup) return std::nullopt;
  name.remove_prefix(program ? kProgramGroup.size() : kTrialGroup.size());
  const auto mark = leadingMark(name);
  if (!mark) return std::nullopt;
  const std::string_view rest = name.substr(mark->second);
  // A program's group ends in its index; the trial's in the mark itself.
  if (program ? rest.size() < 2 || rest.front() != '-' || !allDigits(rest.substr(1)) : !rest.empty()) {
    return std::nullopt;
  }
  return mark->first;
}

}  // namespace arena::programs
