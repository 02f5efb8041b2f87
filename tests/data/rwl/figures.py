#!/usr/bin/python3
"""Independent check of the crossdating figures the tests of quendal expect.

Written from the method's description with numpy and scipy only (nothing here is
shared with quendal's code): 50% smoothing spline (scipy's make_smoothing_spline
with the weight lambda that gives a response of one half at the wavelength),
ratio indices, absent rings left out, Tukey biweight mean master (start at the
median, scale 9 MAD) of the other series, Pearson r of 50-year segments.

    /usr/bin/python3 tests/data/rwl/figures.py
"""
import math
import os
import sys

import numpy as np
from scipy import stats
from scipy.interpolate import make_smoothing_spline

HERE = os.path.dirname(os.path.abspath(__file__))


def read_decadal(path):
    """Series of a decadal file at .01 mm: {id: (first year, values in mm)}."""
    rings = {}
    for line in open(path, encoding="latin-1"):
        line = line.rstrip("\r\n")
        if len(line) < 12 or not line[6:12].strip().lstrip("-").isdigit():
            continue
        sid, year = line[:6].strip(), int(line[6:12])
        for k in range(10):
            field = line[12 + 6 * k:18 + 6 * k].strip()
            if not field:
                break
            v = int(field)
            if v in (999, -9999):
                break
            rings.setdefault(sid, {})[year + k] = v / 100.0
    out = {}
    for sid, years in rings.items():
        first, last = min(years), max(years)
        out[sid] = (first, np.array([years.get(y, np.nan) for y in range(first, last + 1)]))
    return out


def spline_lambda(wavelength):
    # Response of the cubic smoothing spline at unit spacing:
    # 1 / (1 + lam * 12 (1 - cos w)^2 / (2 + cos w)), one half at w = 2 pi / wavelength.
    c = math.cos(2 * math.pi / wavelength)
    return (2 + c) / (12 * (1 - c) ** 2)


def ratio_indices(values, wavelength=32.0, omit_absent=True):
    x = np.arange(len(values), dtype=float)
    curve = make_smoothing_spline(x, values, lam=spline_lambda(wavelength))(x)
    level = abs(np.nanmean(values))
    idx = values / np.maximum(curve, 0.05 * level)
    if omit_absent:
        idx[values == 0] = np.nan
    return idx


def biweight(v):
    v = v[~np.isnan(v)]
    if len(v) == 0:
        return np.nan
    if len(v) <= 2:
        return v.mean()
    c = np.median(v)
    mad = np.median(np.abs(v - c))
    if mad == 0:
        return c
    for _ in range(100):
        u = (v - c) / (9 * mad)
        w = np.where(np.abs(u) < 1, (1 - u * u) ** 2, 0.0)
        c = (w * v).sum() / w.sum()
    return c


def master(indices, years, without=None):
    """{year: biweight of every series but `without`}."""
    m = {}
    for y in years:
        vals = [idx[y - first] for sid, (first, idx) in indices.items()
                if sid != without and first <= y < first + len(idx)]
        m[y] = biweight(np.array(vals, dtype=float))
    return m


def segment_r(indices, sid, start, length, shift, m):
    first, idx = indices[sid]
    a, b = [], []
    for y in range(start, start + length):
        s = idx[y - first] if first <= y < first + len(idx) else np.nan
        t = m.get(y + shift, np.nan)
        if not (np.isnan(s) or np.isnan(t)):
            a.append(s)
            b.append(t)
    return stats.pearsonr(a, b)[0], len(a)


def main():
    raw = read_decadal(os.path.join(HERE, "ca533.rwl"))
    indices = {sid: (first, ratio_indices(v)) for sid, (first, v) in raw.items()}
    years = range(1015, 1085)
    others = master(indices, years, without="CAM211")
    everyone = master(indices, years)
    print("ca533 CAM211 segment 1025-1074, spline 32, no AR, Pearson")
    for shift in (0, -1):
        r, n = segment_r(indices, "CAM211", 1025, 50, shift, others)
        r_all, _ = segment_r(indices, "CAM211", 1025, 50, shift, everyone)
        print(f"  shift {shift:+d}: r {r:.4f} over {n} years with the master of the others; "
              f"{r_all:.4f} with CAM211 inside its own master")


if __name__ == "__main__":
    sys.exit(main())
