// Run on the Windows build (under Wine in CI), where no test framework is built: the arena
// must play seeded games to the same bits as on Linux, built-in opponents and zephy's own
// steering included. Every length the game takes must come from IEEE-exact operations; a
// C library's math function, whose last bit differs between glibc and the Windows runtime,
// shows up here as another fingerprint.
#include <cstdint>
#include <cstdio>

#include "tests/support/seeded_game.h"

namespace {

int failures = 0;

void compare(const char* what, std::uint64_t stored, std::uint64_t played) {
  if (played == stored) {
    std::printf("ok: %s: %llu\n", what, static_cast<unsigned long long>(played));
    return;
  }
  ++failures;
  std::printf("FAILED: %s: stored %llu, played %llu\n", what, static_cast<unsigned long long>(stored),
              static_cast<unsigned long long>(played));
}

}  // namespace

int main() {
  compare("the world seed 42 leaves", test_support::kStoredFingerprintOfSeed42,
          test_support::fingerprint(test_support::playedGame(42)));
  compare("the worlds and records of seeds 1 to 20", test_support::kStoredOutcomesOfSeeds1To20,
          test_support::outcomesOfSeeds(1, 20));
  if (failures != 0) std::printf("this platform does not play the games the native build stored\n");
  return failures == 0 ? 0 : 1;
}
