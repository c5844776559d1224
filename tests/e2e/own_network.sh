#!/bin/sh
# Runs a command in a network namespace of its own whose loopback is up, so that it may take
# 127.0.0.1:1986 (or any port) while other tests do the same beside it. Needs root; the
# tests' CMakeLists checks that once and shares the machine's port under a lock otherwise.
# Usage: own_network.sh COMMAND [ARGUMENT...]
exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' own_network "$@"
