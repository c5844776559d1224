#!/usr/bin/env bash
# Runs a command behind whatever else the machine runs: in a session of its own and at the
# lowest priority. Where the kernel groups processes by session for the scheduler
# (autogroup), a new session would get an equal share beside the rest, so its group is
# given the lowest weight too. Started in the background by a script (no job control), its
# pid is the session's id: `kill -- -PID` ends it and everything it started.
# Usage: scripts/behind.sh COMMAND [ARGUMENT...]
stat=$(</proc/$$/stat)
read -r -a fields <<<"${stat##*) }"  # after the command's name: state, parent, group, session, ...
[ "${fields[3]}" -eq $$ ] || exec setsid bash "$0" "$@"
if [ -w /proc/self/autogroup ]; then echo 19 >/proc/self/autogroup 2>/dev/null || true; fi
exec nice -n 19 "$@"
