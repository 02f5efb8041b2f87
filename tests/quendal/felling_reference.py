#!/usr/bin/python3
"""Independent figures for felling_test.cpp: scipy fits the sapwood counts by
maximum likelihood and numpy builds the intervals and the group's combined
probability. Run: /usr/bin/python3 tests/quendal/felling_reference.py"""
import csv
import os

import numpy as np
from scipy import stats

HERE = os.path.dirname(os.path.abspath(__file__))
CSV = os.path.join(HERE, "..", "..", "quendal", "data", "sapwood_counts.csv")

sets = {}
with open(CSV) as f:
    for row in csv.DictReader(f):
        sets.setdefault(row["data_set"], []).extend([int(row["n_sapwood"])] * int(row["count"]))


def fit(name, dist):
    x = np.array(sets[name], dtype=float)
    if dist == "lognormal":
        s, _, scale = stats.lognorm.fit(x, floc=0)
        return np.log(scale), s, lambda v: stats.lognorm.pdf(v, s, scale=scale)
    if dist == "normal":
        m, sd = stats.norm.fit(x)
        return m, sd, lambda v: stats.norm.pdf(v, m, sd)
    if dist == "weibull":
        c, _, scale = stats.weibull_min.fit(x, floc=0)
        return c, scale, lambda v: stats.weibull_min.pdf(v, c, scale=scale)
    a, _, scale = stats.gamma.fit(x, floc=0)
    return a, 1 / scale, lambda v: stats.gamma.pdf(v, a, scale=scale)


def hdi(years, p, mass=0.954):
    keep = p > 0
    years, p = years[keep], p[keep]
    order = np.sort(p)[::-1]
    height = order[np.argmax(np.cumsum(order) >= p.sum() * mass)]
    inside = p >= height
    return years[inside].min(), years[inside].max(), p[inside].sum() / p.sum()


def timber(pdf, last, sapwood):
    n = np.arange(sapwood, sapwood + 101)
    p = pdf(n)
    return last + np.arange(101), p / p.sum()


for name in ["Hollstein_1980", "Miles_1997_SC", "Sohar_2012_ELL_t", "Brathen_1982"]:
    for dist in ["lognormal", "normal", "weibull", "gamma"]:
        if dist != "normal" and min(sets[name]) <= 0:
            continue
        a, b, _ = fit(name, dist)
        print(f"fit {name} {dist}: {a:.6f} {b:.6f} n={len(sets[name])}")

_, _, holl = fit("Hollstein_1980", "lognormal")
n = np.arange(0, 101)
print("Hollstein_1980 lognormal model interval (0..100 rings):", hdi(n, holl(n)))
for dist in ["lognormal", "normal", "weibull", "gamma"]:
    _, _, pdf = fit("Hollstein_1980", dist)
    y, p = timber(pdf, 1642, 9)
    lo, hi, m = hdi(y, p)
    print(f"1642 with 9 sapwood, Hollstein {dist}: {lo}-{hi} mass {m:.6f}; p(1650) {p[8]:.8f}")
_, _, miles = fit("Miles_1997_SC", "lognormal")
y, p = timber(miles, 1500, 30)
print("1500 with 30 sapwood, Miles_1997_SC lognormal:", hdi(y, p))


def combine(pdf, timbers):
    lasts = [t[1] for t in timbers]
    axis = np.arange(min(lasts) - 3, max(lasts) + 101)
    cols = []
    for _, last, sapwood, waney in timbers:
        c = np.zeros(len(axis))
        if waney:
            c[axis == last] = 1
        elif sapwood is None:
            c[axis >= last] = np.nan
        else:
            y, p = timber(pdf, last, sapwood)
            c[np.isin(axis, y)] = p
        cols.append(c)
    cols = np.array(cols)
    comb = np.nanprod(cols, axis=0)
    exact = [i for i, t in enumerate(timbers) if t[3]]
    if exact:
        comb[np.any(cols[exact] == 1, axis=0)] = 1
    elif comb.sum() > 0:
        comb = comb / comb.sum()
    if comb.sum() == 0:
        return "cannot combine", None
    agreement = []
    for i, t in enumerate(timbers):
        if t[2] is None and not t[3]:
            agreement.append(None)
            continue
        c = np.nan_to_num(cols[i])
        agreement.append(100 * (c * comb).sum() / (c * c).sum())
    overall = 100 * np.prod([a / 100 for a in agreement if a is not None]) ** (1 / np.sqrt(len(timbers)))
    return hdi(axis, comb), (axis, comb, agreement, overall)


groups = {
    "agree": [("trs_06", 1000, 5, False), ("trs_07", 1009, 10, False), ("trs_08", 1007, 15, False),
              ("trs_09", 1005, 16, False), ("trs_10", 1010, 8, False)],
    "one late": [("A", 1600, 10, False), ("B", 1605, 12, False), ("C", 1603, 8, False),
                 ("D", 1660, 5, False)],
    "waney": [("W", 1642, None, True), ("S", 1630, 12, False), ("H", 1600, None, False)],
}
for name, members in groups.items():
    interval, detail = combine(holl, members)
    print(f"group {name}: {interval}")
    if detail:
        axis, comb, agreement, overall = detail
        top = int(np.argmax(comb))
        print(f"  most probable {axis[top]} p {comb[top]:.8f}; agreement",
              [None if a is None else round(a, 4) for a in agreement], f"overall {overall:.4f}")

# fellingdater's own worked example (its tests): Wazny_1990, 10 sapwood rings
# on a last ring of 1234, 95% -> lognormal 1234-1250, normal 1234-1248.
for dist in ["lognormal", "normal"]:
    _, _, pdf = fit("Wazny_1990", dist)
    y, p = timber(pdf, 1234, 10)
    print(f"Wazny_1990 {dist}, 1234 with 10 sapwood, 95%:", hdi(y, p, 0.95))
