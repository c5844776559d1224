"""How the end-to-end scripts say that something went wrong: the message, then what the
program printed, and exit status 1."""
import sys


def fail(message, out="", err=""):
    print("FAIL:", message)
    print("--- stdout ---\n%s--- stderr ---\n%s" % (out, err))
    sys.exit(1)


def expect(condition, message, out="", err=""):
    if not condition:
        fail(message, out, err)


def verdict(problems):
    """Every problem found, or ok."""
    if problems:
        print("FAIL:", "; ".join(problems))
        sys.exit(1)
    print("ok")
