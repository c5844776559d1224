"""How the end-to-end scripts say that something went wrong: the message, then what the
program printed, and exit status 1; and what a replay page the arena wrote holds."""
import base64
import gzip
import json
import re
import sys


def fail(message, out="", err=""):
    print("FAIL:", message)
    print("--- stdout ---\n%s--- stderr ---\n%s" % (out, err))
    sys.exit(1)


def expect(condition, message, out="", err=""):
    if not condition:
        fail(message, out, err)


def page_data(page_text):
    """The game a replay page holds (packed: gzip, then base64), or None if it holds none."""
    found = re.search(r'<script type="text/plain" id="replay" data-form="gzip-base64">([^<]*)</script>', page_text)
    if not found:
        return None
    return json.loads(gzip.decompress(base64.b64decode(found.group(1))))


def verdict(problems):
    """Every problem found, or ok."""
    if problems:
        print("FAIL:", "; ".join(problems))
        sys.exit(1)
    print("ok")
