#!/usr/bin/env python3
"""Records the questions of one whole quendal run, as it writes them between
answers, answered as the window's default settings answer them.

    capture_run.py QUENDAL FOLDER DATED UNDATED OUT.json

FOLDER holds the two series files and receives the report; it is named in the
record as it stands, so tests answer from the same names. Each record entry is
the output written since the last answer, and the answers the window's defaults
give to it. The answers here come from this script's own table, not from the
window's code, so the record checks the window's dialogue independently.
"""
import json
import os
import select
import subprocess
import sys

# (words of the question, answer) for the window's defaults; first match wins.
def table(folder, dated, undated):
    return [
        ("<CR> to continue =>", ""),
        ("Identify Job", "KIRVO"),
        ("Title of this run", "Title"),
        ("Crossdated Tree-Ring", os.path.join(folder, dated)),
        ("Undated Tree-Ring", os.path.join(folder, undated)),
        ("Format is measurements", "Y"),
        ("Initial or number of option", None),  # the option menu's sequence
        ("Name of NEW file to create =>", os.path.join(folder, "KIRVOqnd.out")),
        ("Overwrite existing file?", "Y"),
        ("(R) highest correlation or (D) adjustment", "R"),
        ("Parts of output to print", "12345678"),
        ("Rigidity of SPLINE", "32"),
        ("Keep autoregressive modeling?", "N"),
        ("No AR modeling =>", "N"),
        ("Omit absent rings in correlations?", "N"),
        ("Length in years of SEGMENTS to examine", "50"),
        ("Change segment length?", "N"),
        ("(maximum is half of segment length)", "25"),
        ("Format for Master Dating Series", "N"),
        ("Do LOG-TRANSFORM on series", "N"),
        ("First difference transform of data", "N"),
        ("absent rings included in correlations, OK?", "N"),
        ("List measurements?", "N"),
        ("Type of correlation:", "P"),
        ("Desired critical level", "0.3281"),
    ]


OPTIONS = ["1", "3", "2", "4", "5", "6", "7", "8", "9", "F", ""]


def main():
    quendal, folder, dated, undated, out = sys.argv[1:6]
    answers = table(folder, dated, undated)
    child = subprocess.Popen([quendal], cwd=folder, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    record, text, option = [], b"", 0
    fd = child.stdout.fileno()
    while True:
        ready, _, _ = select.select([fd], [], [], 2.0)
        chunk = os.read(fd, 65536) if ready else b""
        if ready and not chunk:
            break  # the run ended
        text += chunk
        if ready or not text.rstrip().endswith(b"=>"):
            if not ready:
                sys.exit("quendal is quiet with no question: " + text[-200:].decode())
            continue
        # Quiet for 2 s after "=>": quendal waits for its answer.
        upper = text.decode("utf-8").upper()
        for words, answer in answers:
            if words.upper() in upper:
                if answer is None:
                    answer = OPTIONS[min(option, len(OPTIONS) - 1)]
                    option += 1
                break
        else:
            sys.exit("unknown question: " + text[-200:].decode())
        record.append({"output": text.decode("utf-8"), "answers": [answer]})
        child.stdin.write(answer.encode() + b"\n")
        child.stdin.flush()
        text = b""
    child.wait()
    with open(out, "w", encoding="utf-8") as f:
        json.dump({"folder": folder, "dated": os.path.join(folder, dated),
                   "undated": os.path.join(folder, undated), "exit": child.returncode,
                   "record": record}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
