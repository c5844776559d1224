// The league's work folder: the files of its games under way, each game's in a folder of its
// own ("seed-N"), inside a folder of the league run's own named by the run's mark
// ("run-<pid>-<started>", process_mark.h). A run killed outright leaves its folder behind;
// any later run can tell by the name that its maker is gone, and remove it.
#pragma once

#include <set>
#include <string>

namespace arena::ladder {

/// This run's folder in `work` (not made).
std::string runFolder(const std::string& work);

/// Removes from `work` the folders of runs that are gone (as `proc`, the machine's /proc,
/// shows them), and from this run's own folder the games' folders not named in `playing`
/// ("seed-N", those under way). Nothing else goes: no folder of a run that still plays, no
/// entry of another name, nothing a symbolic link leads to. Returns how many folders went.
int sweepWorkFolder(const std::string& work, const std::set<std::string>& playing, const std::string& proc);

}  // namespace arena::ladder
