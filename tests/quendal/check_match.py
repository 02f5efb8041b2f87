#!/usr/bin/env python3
"""Checks a quendal-match results file against its JSON Schema and against
itself: matches ranked by p, p_corrected the correction of p for the
positions tried, first/last/shift consistent, every reference named in the
library.

usage: check_match.py SCHEMA RESULTS
exit 0: agrees; 1: disagrees (reasons on stderr); 77: jsonschema missing.
"""
import json
import math
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed", file=sys.stderr)
    sys.exit(77)

schema = json.load(open(sys.argv[1], encoding="utf-8"))
doc = json.load(open(sys.argv[2], encoding="utf-8"))
jsonschema.validate(doc, schema)

problems = []
files = {(r["file"], r["id"]) for r in doc["library"]}
for s in doc["series"]:
    length = s["last"] - s["first"] + 1
    ps = [m["p"] for m in s["matches"]]
    if ps != sorted(ps):
        problems.append(f"{s['id']}: matches not ranked by p")
    for m in s["matches"]:
        if (m["reference"], m["id"]) not in files:
            problems.append(f"{s['id']}: {m['reference']} not in the library")
        if m["last"] - m["first"] + 1 != length or m["first"] - s["first"] != m["shift"]:
            problems.append(f"{s['id']}: position {m['first']}-{m['last']} shift {m['shift']}")
        expected = -math.expm1(s["positions"] * math.log1p(-m["p"]))
        if not math.isclose(m["p_corrected"], expected, rel_tol=1e-9, abs_tol=1e-300):
            problems.append(f"{s['id']}: p_corrected {m['p_corrected']}, expected {expected}")
    if s["clearly_ahead"] and not (s["matches"] and s["matches"][0]["p_corrected"] < 0.01):
        problems.append(f"{s['id']}: clearly ahead with corrected p not below 0.01")
for p in problems:
    print(p, file=sys.stderr)
sys.exit(1 if problems else 0)
