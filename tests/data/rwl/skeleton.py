#!/usr/bin/python3
"""Independent check of the viewer's skeleton marks and of the master's widths
beside a series, for co021 without series 646118 (the viewer tests' run).

Written from the rules' description with numpy only:
- skeleton mark of ring i: narrowness n = 1 - w[i] / mean(w[i-1], w[i+1]);
  1 + floor((n - 0.3) / 0.05) when n >= 0.3, at most 10; 0 for the first and
  last ring, next to a missing ring, or with a zero neighbour mean;
- master's widths beside series S: for each year, the mean over the other
  series with a value of their width over their own mean width (absent rings
  left out of the mean and of the year), times S's own mean width.

    /usr/bin/python3 tests/data/rwl/skeleton.py
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from figures import read_decadal  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def marks(w):
    out = np.zeros(len(w), dtype=int)
    for i in range(1, len(w) - 1):
        a, b, c = w[i - 1], w[i], w[i + 1]
        if np.isnan(a) or np.isnan(b) or np.isnan(c) or (a + c) / 2 <= 0:
            continue
        n = 1 - b / ((a + c) / 2)
        if n >= 0.3 - 1e-9:
            out[i] = min(10, 1 + int(np.floor((n - 0.3) / 0.05 + 1e-9)))
    return out


def relative(w):
    used = np.where(w > 0, w, np.nan)
    return used / np.nanmean(used)


def main():
    rings = read_decadal(os.path.join(HERE, "co021.rwl"))
    rings.pop("646118")
    sid = "641114"
    first, w = rings[sid]
    m = marks(w)
    marked = [(first + i, int(v)) for i, v in enumerate(m) if v]
    print(f"{sid} {first}-{first + len(w) - 1}: {len(marked)} rings marked, "
          f"marks sum {int(m.sum())}, 10s {int((m == 10).sum())}")
    print("  first marked:", " ".join(f"{y}:{v}" for y, v in marked[:8]))
    mean = np.nanmean(np.where(w > 0, w, np.nan))
    print(f"  series mean width {mean:.6f} mm")
    for year in (1300, 1500, 1700, 1900):
        values = []
        for other, (f, v) in rings.items():
            if other == sid or not (f <= year < f + len(v)):
                continue
            r = relative(v)[year - f]
            if not np.isnan(r):
                values.append(r)
        print(f"  master beside it, {year}: {np.mean(values) * mean:.6f} mm "
              f"({len(values)} series)")


if __name__ == "__main__":
    main()
