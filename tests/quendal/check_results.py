#!/usr/bin/env python3
"""Checks a results file against the JSON Schema and against the report it
was written with: every figure the report prints in the sign-agreement table,
the chronology signal, the running table and the undated candidates must be
the file's value as the report rounds it.

usage: check_results.py SCHEMA RESULTS REPORT
exit 0: agrees; 1: disagrees (reasons on stderr); 77: jsonschema missing.
"""
import json
import math
import re
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed", file=sys.stderr)
    sys.exit(77)

problems = []


def text(value, digits):
    if value is None:
        return "-"
    return f"{value:.{digits}f}"


def t_text(token):
    # The report prints an infinite t as inf; the file has null.
    return "-" if token in ("inf", "-inf") else token


def same(what, printed, value, digits):
    expected = text(value, digits)
    if printed != expected:
        problems.append(f"{what}: report {printed}, results {expected}")


def pair_tokens(tokens):
    """GLK [mark] TBP THO from the end of a row."""
    if len(tokens) >= 4 and re.fullmatch(r"\*{1,3}", tokens[-3]):
        return tokens[-4], tokens[-3], tokens[-2], tokens[-1], tokens[:-4]
    return tokens[-3], "", tokens[-2], tokens[-1], tokens[:-3]


def check_pair(what, tokens, p):
    glk, mark, tbp, tho, rest = pair_tokens(tokens)
    same(what + " GLK", glk, p["glk"], 1)
    if mark != p["glk_mark"]:
        problems.append(f"{what} GLK mark: report '{mark}', results '{p['glk_mark']}'")
    same(what + " TBP", t_text(tbp), p["tbp"], 2)
    same(what + " THO", t_text(tho), p["tho"], 2)
    return rest


def main():
    schema_path, results_path, report_path = sys.argv[1:4]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    with open(results_path, "rb") as f:
        raw = f.read()
    results = json.loads(raw.decode("utf-8"))  # fails unless UTF-8
    if re.search(rb"\bNaN\b|Infinity", raw):
        problems.append("NaN or Infinity written instead of null")
    validator = jsonschema.Draft202012Validator(schema)
    for error in validator.iter_errors(results):
        problems.append(f"schema: {'/'.join(map(str, error.path))}: {error.message}")
    with open(report_path, encoding="utf-8", errors="replace") as f:
        report = f.read().splitlines()

    for s in results["series"]:
        years = s["last"] - s["first"] + 1
        if len(s["raw"]) != years or len(s["index"]) != years:
            problems.append(f"series {s['id']}: raw/index not one value per year")
        if s["dated"] and (len(s["others"]["index"]) != years
                           or len(s["others"]["widths"]) != years):
            problems.append(f"series {s['id']}: others not one value per year")
    m = results["master"]
    if len(m["values"]) != len(m["depth"]):
        problems.append("master: values and depth differ in length")

    crit = [l for l in report if "Critical correlation" in l]
    if crit:
        same("critical", crit[0].split()[-1], results["critical"], 4)

    # Part 7: the sign-agreement table, in the order of the dated series.
    dated = [s for s in results["series"] if s["dated"]]
    try:
        at = next(i for i, l in enumerate(report) if l.startswith("  Seq Series      Corr  Years"))
    except StopIteration:
        problems.append("report has no sign-agreement table")
        at = None
    if at is not None:
        rows = []
        for line in report[at + 1:]:
            if not line.strip():
                break
            # Seq, the id (which may hold blanks), r with three decimals, years.
            m = re.match(r"^\s*(\d+) (.*?)\s+(-?\d+\.\d{3}|-)\s+(\d+)\s+(.*)$", line)
            if not m:
                problems.append(f"sign-agreement row not understood: {line}")
                continue
            rows.append(m.groups())
        if len(rows) != len(dated):
            problems.append(f"sign-agreement table: {len(rows)} rows for {len(dated)} series")
        for (seq, sid, r, years, pair), s in zip(rows, dated):
            check_pair(f"series {s['id']}", pair.split(), s)
            if sid.strip() != s["id"].strip():
                problems.append(f"sign-agreement row {seq}: {sid} for {s['id']}")
            same(f"series {s['id']} r", r, s["r"], 3)
            if int(years) != s["overlap"]:
                problems.append(f"series {s['id']} years: {years} for {s['overlap']}")

    signal = [l for l in report if l.strip().startswith("rbar ")]
    if results["rbar"] is not None:
        if not signal:
            problems.append("report has no rbar line")
        else:
            words = signal[0].replace(";", " ").split()
            same("rbar", words[1], results["rbar"], 3)
            same("EPS", words[words.index("EPS") + 1], results["eps"], 3)

    window_rows = [l.split() for l in report
                   if re.match(r"^    -?\d+--?\d+\s+\d+\s+\S+\s+\S+\s+\S+( \*)?$", l)]
    if len(window_rows) != len(results["running"]):
        problems.append(f"running table: {len(window_rows)} rows for "
                        f"{len(results['running'])} windows")
    for row, w in zip(window_rows, results["running"]):
        if row[0] != f"{w['first']}-{w['last']}":
            problems.append(f"running window {row[0]} for {w['first']}-{w['last']}")
        same(f"window {row[0]} rbar", row[3], w["rbar"], 3)
        same(f"window {row[0]} EPS", row[4], w["eps"], 3)
        if (len(row) > 5) != w["below_threshold"]:
            problems.append(f"window {row[0]}: mark differs from below_threshold")

    # Part 8: the candidates of each undated series in the report's order.
    for u in results["undated"]:
        head = next((i for i, l in enumerate(report)
                     if l.startswith(f"  {u['id']} ") and "stated" in l), None)
        if head is None:
            problems.append(f"undated {u['id']} not in the report")
            continue
        rows = []
        for line in report[head + 2:]:
            if not re.match(r"^\s+\d+\s+-?\d+--?\d+", line):
                break
            rows.append(line.split())
        if len(rows) != len(u["candidates"]):
            problems.append(f"undated {u['id']}: {len(rows)} rows for "
                            f"{len(u['candidates'])} candidates")
        for row, c in zip(rows, u["candidates"]):
            what = f"undated {u['id']} at {c['first']}"
            rest = check_pair(what, row, c)
            rank, span, shift, r, t, overlap = rest
            if int(rank) != c["rank"] or span != f"{c['first']}-{c['last']}":
                problems.append(f"{what}: row {rank} {span}")
            if int(shift) != c["shift"] or int(overlap) != c["overlap"]:
                problems.append(f"{what}: shift or overlap differs")
            same(what + " r", r, c["r"], 3)
            same(what + " t", t_text(t), c["t"], 2)

    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
