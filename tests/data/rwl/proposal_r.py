#!/usr/bin/python3
"""Independent check of the r figures of one proposed edit.

co021.rwl, series 641114 with its ring of 1700 left out (the rings before it
then stated one year late, as tests/quendal/proposals_test.cpp makes the
error): quendal proposes "a ring is missing at 1698: insert one" (two years
from the truth: the ring inserted as the mean of its neighbours fits there a
little better) with r of the whole series against the master of the other
series before and after the edit. Recomputed here with numpy and scipy from the method's description (the
spline, indices and biweight master of figures.py, nothing of quendal's code);
the inserted ring is the mean of its two neighbours.

    /usr/bin/python3 tests/data/rwl/proposal_r.py [year of the insert, 1698]
"""
import os
import sys

import numpy as np
from scipy import stats

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from figures import HERE, biweight, ratio_indices, read_decadal  # noqa: E402


def whole_r(first, values, others):
    idx = ratio_indices(values)
    years = range(first, first + len(values))
    m = np.array([others.get(y, np.nan) for y in years])
    ok = ~np.isnan(idx) & ~np.isnan(m)
    return stats.pearsonr(idx[ok], m[ok])[0], int(ok.sum())


def main():
    year = int(sys.argv[1]) if len(sys.argv) > 1 else 1698
    raw = read_decadal(os.path.join(HERE, "co021.rwl"))
    first, values = raw["641114"]
    # The error: the ring of 1700 left out, the last year kept.
    cut = 1700 - first
    err_first, err = first + 1, np.concatenate([values[:cut], values[cut + 1:]])
    # The edit: a ring inserted at `year`, the ring stated there and all before
    # it one year earlier; the new ring is the mean of its neighbours.
    at = year - err_first
    new = (err[at] + err[at + 1]) / 2
    fixed_first, fixed = err_first - 1, np.concatenate([err[:at + 1], [new], err[at + 1:]])

    indices = {sid: (f, ratio_indices(v)) for sid, (f, v) in raw.items() if sid != "641114"}
    lo, hi = fixed_first - 10, first + len(values) + 10
    others = {}
    for y in range(lo, hi):
        vals = [idx[y - f] for f, idx in indices.values() if f <= y < f + len(idx)]
        others[y] = biweight(np.array(vals, dtype=float))

    r0, n0 = whole_r(err_first, err, others)
    r1, n1 = whole_r(fixed_first, fixed, others)
    print(f"co021 641114, ring of 1700 left out; proposal: insert at {year}")
    print(f"  r before {r0:.10f} over {n0} years")
    print(f"  r after  {r1:.10f} over {n1} years")


if __name__ == "__main__":
    sys.exit(main())
