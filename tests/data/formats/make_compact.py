#!/usr/bin/python3
"""Writes co021_34.cmp: the series of ../rwl/co021.rwl but 646107 in compact layout.

Run from this folder with Debian's python3: python3 make_compact.py
Per series a header "<count>=N <first year>=I <id>  -2(10F6.0)~" (the values are
hundredths of a millimetre, ten six-column fields a line), LF line ends. Series
646107 is left out: co021_646107_undated.rwl holds it undated, to be accepted at
its true first year 1200. Reads the decadal file on its own, without the
program's readers, and prints what the tests compare against.
"""
from tucson import read_tucson

series = read_tucson("../rwl/co021.rwl")
with open("co021_34.cmp", "w", newline="\n") as out:
    for sid, (first, values) in series.items():
        if sid == "646107":
            continue
        out.write(f"{len(values):9d}=N {first:8d}=I {sid:<8s}{'-2(10F6.0)~':>39s}\n")
        for p in range(0, len(values), 10):
            out.write("".join(f"{round(v * 100):6d}" for v in values[p:p + 10]) + "\n")
kept = [k for k in series if k != "646107"]
print(len(kept), "series; first", kept[0], series[kept[0]][0], series[kept[0]][1][:3])
