// Run on the Windows build (under Wine in CI), where no test framework is built: the arena
// must play a seeded game to the same bits as on Linux, built-in opponents and zephy's own
// steering included. Every length the game takes must come from IEEE-exact operations;
// a C library's math function, which differs between glibc and the Windows runtime in the
// last bit, shows up here as a different fingerprint.
#include <cstdint>
#include <cstdio>

#include "tests/support/seeded_game.h"

namespace {

void show(const char* what, std::uint64_t value) {
  std::printf("%s %llu (0x%016llx)\n", what, static_cast<unsigned long long>(value),
              static_cast<unsigned long long>(value));
}

}  // namespace

int main() {
  const arena::Game game = test_support::playedGame(42);
  const std::uint64_t got = test_support::fingerprint(game);
  if (got == test_support::kStoredFingerprintOfSeed42) {
    std::printf("ok: seed 42 played %lld frames to the stored fingerprint\n", static_cast<long long>(game.frame()));
    return 0;
  }
  std::printf("FAILED: seed 42 played %lld frames, %zu clouds left, to another fingerprint\n",
              static_cast<long long>(game.frame()), game.world().clouds().size());
  show("  stored:", test_support::kStoredFingerprintOfSeed42);
  show("  played:", got);
  return 1;
}
