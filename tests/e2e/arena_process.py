"""An arena that an end-to-end test starts and ends itself."""
import signal
import subprocess


def start(command):
    """Starts the arena (a list: the program, perhaps behind prlimit, and its options) and
    returns the process and the port it has said it listens on."""
    arena = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    while True:
        line = arena.stdout.readline()
        if not line:
            arena.wait()
            raise RuntimeError("the arena did not start")
        if line.startswith("arena: listening on"):
            return arena, int(line.rsplit(":", 1)[1])


def stop(arena, how=signal.SIGINT):
    """Ends the arena as a user would, killing it only if it does not end; returns the rest of
    its output."""
    arena.send_signal(how)
    try:
        rest, _ = arena.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        arena.kill()
        rest, _ = arena.communicate()
    return rest
