#include "arena/programs/sandbox.h"

#include <windows.h>

#include "arena/programs/windows_shared.h"

namespace arena::programs {

SandboxParts findSandbox() {
  SandboxParts parts;
  std::string why;
  parts.cgroups = machineCgroups(why);
  return parts;
}

SandboxParts probeSandbox(bool ownNetworks, const std::string& ownNetworksWhy) {
  SandboxParts parts = findSandbox();
  std::string why;
  // Whether this process may make jobs: a trial one, at once closed.
  if (!parts.cgroups || !ProgramCgroup::make(*parts.cgroups, "", {1u << 30, 16}, why)) {
    parts.cgroups.reset();
    parts.missing.push_back("no job objects for programs (" + why +
                            "): their memory, processes and processor time are not bounded");
  }
  if (programsLoseTheirRights()) {
    parts.missing.push_back(
        "Windows has no sandbox for the programs' files here (Linux's bubblewrap): programs run without "
        "privileges and at low integrity, so that they cannot change this user's files, but they can read them");
  } else {
    parts.missing.push_back(
        "Windows has no sandbox for the programs' files here (Linux's bubblewrap), and programs cannot be started "
        "at low integrity: they run as this user, and can read and write what it can");
  }
  if (!ownNetworks) {
    parts.missing.push_back("programs have no network of their own (" + ownNetworksWhy +
                            "): they share this machine's, and can reach its services");
  }
  return parts;
}

long machinePid() { return static_cast<long>(::GetCurrentProcessId()); }

}  // namespace arena::programs
