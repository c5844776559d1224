#!/usr/bin/env python3
"""The real arena when its output cannot be written or a replay to view is damaged: each
failure named with its file, the exit status telling (2 could not start, 3 some output
lost), no line claiming a file that was not written; and a second Ctrl-C ends it at once."""
import argparse
import json
import os
import resource
import signal
import socket
import subprocess
import tempfile

from checks import expect, fail, page_data

TIMEOUT = 60  # seconds any one run may take before it counts as hanging
SHORT_GAME = ["--port", "0", "--seed", "7", "--duration", "1", "--time-scale", "50"]
CLAIMS = ("replay", "viewer", "chart", "results")


def claimed(out):
    """The files the arena says it wrote, by kind."""
    return {line.split(":", 1)[0] for line in out.splitlines() if line.split(":", 1)[0] in CLAIMS}


def run(arena, args, **popen):
    process = subprocess.Popen([arena] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **popen)
    try:
        out, err = process.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        fail("arena %s did not end" % " ".join(args), out, err)
    return process.returncode, out, err


def started(arena, args, **popen):
    """An arena that has said where it listens, and the port."""
    process = subprocess.Popen([arena] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **popen)
    out = ""
    while True:
        line = process.stdout.readline()
        out += line
        if not line:
            process.wait()
            fail("the arena did not start", out, process.stderr.read())
        if line.startswith("arena: listening on "):
            return process, out, int(line.rsplit(":", 1)[1])


def finished(process, out_so_far):
    try:
        out, err = process.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        fail("the arena did not end", out_so_far + out, err)
    return process.returncode, out_so_far + out, err


def file_size_limit(bytes_):
    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (bytes_, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
    return limit


def replay_lines(arena, work):
    """The lines of a whole replay of a short game, each with its line end."""
    path = os.path.join(work, "game.jsonl")
    status, out, err = run(arena, SHORT_GAME + ["--replay", path])
    expect(status == 0 and "replay" in claimed(out), "the game for the replay failed", out, err)
    with open(path) as f:
        lines = f.readlines()
    expect(len(lines) > 4 and all(line.endswith("\n") for line in lines), "a short replay", "".join(lines))
    return lines


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def replay_dev_full(arena, work):
    status, out, err = run(arena, SHORT_GAME + ["--replay", "/dev/full"])
    expect(status == 3, "exit status %d, not 3" % status, out, err)
    expect("arena: cannot write the replay to /dev/full: No space left on device\n" in err, "no message", out, err)
    expect(err.count("/dev/full") == 1, "the failure is told once", out, err)
    expect("game over" in out, "the game went on", out, err)
    expect(not claimed(out), "claims %s" % claimed(out), out, err)


def replay_disk_fills_up(arena, work):
    path = os.path.join(work, "replay.jsonl")
    room = 6000  # the header and a few frames of the game, not all of them
    status, out, err = run(arena, SHORT_GAME + ["--replay", path], preexec_fn=file_size_limit(room))
    expect(status == 3, "exit status %d, not 3" % status, out, err)
    expect(err.count("arena: cannot write the replay to %s: File too large\n" % path) == 1, "no single message",
           out, err)
    expect("game over at 1.0 s" in out, "the game went on to its end", out, err)
    expect(not claimed(out), "claims %s" % claimed(out), out, err)
    expect(not os.path.exists(os.path.join(work, "replay.html")), "a page from a failed replay", out, err)
    with open(path) as f:
        text = f.read()
    lines = text.splitlines()
    expect(0 < len(text) <= room and text.endswith("\n"), "the replay ends with a whole line", text)
    expect(json.loads(lines[0])["format"] == "arena-replay" and len(lines) >= 2, "the header and a frame", text)
    frames = [json.loads(line)["frame"] for line in lines[1:]]
    expect(frames == sorted(frames) and frames[-1] < 50, "the frames up to the failure, whole", text)


def results_unwritable(arena, work):
    not_a_folder = write(os.path.join(work, "file"), "")
    for path, reason in ((os.path.join(not_a_folder, "results.json"), "Not a directory"),
                         ("/dev/full", "No space left on device")):
        status, out, err = run(arena, SHORT_GAME + ["--results", path])
        expect(status == 3, "%s: exit status %d, not 3" % (path, status), out, err)
        expect("arena: cannot write the results to %s: %s\n" % (path, reason) in err, "no message", out, err)
        expect("game over" in out and not claimed(out), "claims %s" % claimed(out), out, err)


def transcripts_unwritable(arena, work):
    folders = ["/proc"]  # takes no new files, even from root
    if os.geteuid() != 0:  # root writes into read-only folders
        folders.append(os.path.join(work, "read-only"))
        os.mkdir(folders[-1], 0o555)
    for folder in folders:
        replay = os.path.join(work, "never.jsonl")
        status, out, err = run(arena, SHORT_GAME + ["--transcripts", folder, "--replay", replay])
        expect(status == 2, "%s: exit status %d, not 2" % (folder, status), out, err)
        expect("arena: cannot write transcripts into %s: " % folder in err, "no message", out, err)
        expect("listening" not in out and not os.path.exists(replay), "refused before the game", out, err)


def transcript_fails_later(arena, work):
    # Room for the first lines of the conversation, not for a whole state.
    process, out, port = started(arena, SHORT_GAME + ["--wait-players", "1", "--transcripts", work],
                                 preexec_fn=file_size_limit(300))
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as client:
        client.sendall(b"NAME writer\n" + b"GET_STATE\n" * 5)
        while client.recv(65536):
            pass
    status, out, err = finished(process, out)
    log = os.path.join(work, "connection-1.log")
    expect(status == 3, "exit status %d, not 3" % status, out, err)
    expect(err.count("arena: cannot write the transcript %s: File too large\n" % log) == 1, "no single message",
           out, err)
    expect(err.count("cannot write") == 1, "one failure, told once", out, err)
    expect("game over at 1.0 s" in out and "writer" in out, "the game went on with its player", out, err)
    with open(log) as f:
        expect("< NAME writer" in f.read(), "the transcript up to the failure", out, err)


def view_dev_full(arena, work):
    status, out, err = run(arena, ["--view", "/dev/full"])
    expect(status == 2, "exit status %d, not 2" % status, out, err)
    expect("line 1 of /dev/full" in err, "no line named", out, err)
    expect(not claimed(out), "claims %s" % claimed(out), out, err)


def view_broken_middle(arena, work):
    lines = replay_lines(arena, work)
    lines[2] = lines[2][:len(lines[2]) // 2] + "\n"
    path = write(os.path.join(work, "broken.jsonl"), "".join(lines))
    status, out, err = run(arena, ["--view", path])
    expect(status == 2, "exit status %d, not 2" % status, out, err)
    expect("arena: line 3 of %s is not a replay line\n" % path in err, "no line named", out, err)
    expect(not claimed(out) and not os.path.exists(os.path.join(work, "broken.html")), "a page drawn", out, err)


def view_cut_last_line(arena, work):
    lines = replay_lines(arena, work)
    last = json.loads(lines[-2])["frame"]
    lines[-1] = lines[-1][:len(lines[-1]) // 2]
    path = write(os.path.join(work, "cut.jsonl"), "".join(lines))
    status, out, err = run(arena, ["--view", path])
    expect(status == 0, "exit status %d, not 0" % status, out, err)
    expect("arena: warning: the last line of %s (line %d) is cut short" % (path, len(lines)) in err, "no warning",
           out, err)
    expect("ends at frame %d" % last in err, "the frame it ends at", out, err)
    expect(claimed(out) == {"viewer", "chart"}, "claims %s" % claimed(out), out, err)
    with open(os.path.join(work, "cut.html")) as f:
        page = f.read()
    data = page_data(page)
    expect(data is not None and data["seed"] == 7 and data["cut"] == {"line": len(lines), "frame": len(data["frames"]) - 1},
           "the page holds the game up to the cut", out, err)
    expect(os.path.getsize(os.path.join(work, "cut.svg")) > 0, "the chart", out, err)


def second_ctrl_c(arena, work):
    # The results go into a pipe nobody reads: once the game is over, the arena waits there
    # for as long as it takes, and only the second Ctrl-C can end it.
    results = os.path.join(work, "results")
    os.mkfifo(results)
    replay = os.path.join(work, "interrupted.jsonl")
    process, out, _ = started(arena, ["--port", "0", "--duration", "1000", "--replay", replay, "--results", results])
    process.send_signal(signal.SIGINT)
    while "arena: interrupted" not in out:
        line = process.stdout.readline()
        if not line:
            break
        out += line
    process.send_signal(signal.SIGINT)
    try:
        process.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("a second Ctrl-C did not end the arena", out + process.stdout.read(), process.stderr.read())
    rest, err = process.communicate()
    expect(process.returncode == -signal.SIGINT, "exit status %d, not the signal's" % process.returncode,
           out + rest, err)
    expect("results" not in claimed(out + rest), "results claimed", out + rest, err)
    # Whatever the moment, the replay is whole up to its last frame, good to watch.
    status, view_out, view_err = run(arena, ["--view", replay])
    expect(status == 0 and claimed(view_out) == {"viewer", "chart"}, "the replay after a second Ctrl-C",
           view_out, view_err)


def bind_any(arena, work):
    for args, warned in ((["--bind-any"], True), ([], False)):
        status, out, err = run(arena, SHORT_GAME + args)
        expect(status == 0, "exit status %d, not 0" % status, out, err)
        warning = "listening on every interface" in err and "no password" in err
        expect(warning == warned, "a warning %s" % ("missing" if warned else "without --bind-any"), out, err)


SCENARIOS = {f.__name__: f for f in (replay_dev_full, replay_disk_fills_up, results_unwritable,
                                     transcripts_unwritable, transcript_fails_later, view_dev_full,
                                     view_broken_middle, view_cut_last_line, second_ctrl_c, bind_any)}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        SCENARIOS[args.scenario](args.arena, work)
    print("ok:", args.scenario)


if __name__ == "__main__":
    main()
