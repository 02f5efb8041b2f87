#!/usr/bin/python3
"""Writes the format fixtures of this folder from the data-bank files in ../rwl.

Run from this folder with Debian's python3-numpy: python3 make_fixtures.py
Every file it writes is committed; the readers' tests compare against figures
computed here, independently of the program's readers.
"""
import numpy as np

from tucson import read_tucson

RWL = "../rwl/"


def chronology(series, leave_out):
    """Mean index chronology: each series divided by its own mean, averaged by year."""
    first = min(f for k, (f, v) in series.items() if k != leave_out)
    last = max(f + len(v) - 1 for k, (f, v) in series.items() if k != leave_out)
    total = np.zeros(last - first + 1)
    depth = np.zeros(last - first + 1, dtype=int)
    for k, (f, v) in series.items():
        if k == leave_out:
            continue
        v = np.array(v)
        total[f - first:f - first + len(v)] += v / v.mean()
        depth[f - first:f - first + len(v)] += 1
    return first, np.round(1000 * total / depth).astype(int), depth


def write_crn(path, site, first, index, depth):
    with open(path, "w", newline="\r\n") as out:
        out.write(f"{site:<6}  1 Mesa Verde (mean index of the data-bank file)       PSME\n")
        out.write(f"{site:<6}  2 Colorado     Douglas fir      2150M  3712-10829     1176 1963\n")
        out.write(f"{site:<6}  3 Made from co021.rwl for the tests\n")
        year = first
        while year < first + len(index):
            end = min((year // 10) * 10 + 10, first + len(index))
            pairs = "".join(f"{index[y - first]:4d}{depth[y - first]:3d}" for y in range(year, end))
            if year == first:
                # The first line names the year of its first value but holds the
                # values in their decade's places, 9990 before them, as the
                # field's tools write and read it.
                pairs = "9990  0" * (year % 10) + pairs
            if end == first + len(index):
                # The data bank fills the last decade with 9990 and a depth of 0.
                pairs += "9990  0" * (-end % 10)
            out.write(f"{site:<6}{year:4d}{pairs}\n")
            year = end


def write_csv(path, series):
    first = min(f for f, v in series.values())
    last = max(f + len(v) - 1 for f, v in series.values())
    ids = list(series)
    with open(path, "w", newline="\n") as out:
        out.write("year," + ",".join(ids) + "\n")
        for y in range(first, last + 1):
            row = []
            for k in ids:
                f, v = series[k]
                row.append(f"{v[y - f]:.2f}" if f <= y < f + len(v) else "NA")
            out.write(f"{y}," + ",".join(row) + "\n")


def write_fh_tree(path, series, ids):
    with open(path, "w", newline="\r\n") as out:
        for k in ids:
            f, v = series[k]
            out.write("HEADER:\n")
            out.write(f"KeyCode={k}\nDateBegin={f}\nDateEnd={f + len(v) - 1}\nLength={len(v)}\n")
            out.write("Unit=1/100 mm\nSpecies=PILO\nDATA:Tree\n")
            ints = [round(x * 100) for x in v]
            ints += [0] * (-len(ints) % 10)
            for p in range(0, len(ints), 10):
                out.write("".join(f"{x:6d}" for x in ints[p:p + 10]) + "\n")


def write_fh_chrono(path, key, first, index, depth):
    with open(path, "w", newline="\r\n") as out:
        out.write("HEADER:\n")
        out.write(f"KeyCode={key}\nDataFormat=Chrono\nDateBegin={first}\n")
        out.write(f"DateEnd={first + len(index) - 1}\nLength={len(index)}\nUnit=1/1000 mm\n")
        out.write("DATA:Chrono\n")
        quads = []
        for x, d in zip(index, depth):
            quads += [int(x), int(d), 0, 0]
        quads += [0] * (-len(quads) % 16)
        for p in range(0, len(quads), 16):
            out.write("".join(f"{x:5d}" for x in quads[p:p + 16]) + "\n")


def write_undated(path, sid, values):
    """One series moved to start at year 1, as decadal .01 mm."""
    with open(path, "w", newline="\r\n") as out:
        year, vals = 1, [round(x * 100) for x in values] + [999]
        i = 0
        while i < len(vals):
            n = 10 - year % 10 if i == 0 else 10
            out.write(f"{sid:<8}{year:4d}" + "".join(f"{x:6d}" for x in vals[i:i + n]) + "\n")
            i += n
            year += n


def write_climate(path):
    """Made up, in the layout of monthly climate records: a seasonal cycle and
    noise, one value missing as -99.9."""
    rng = np.random.default_rng(17)
    with open(path, "w", newline="\n") as out:
        out.write("Monthly mean temperature, deg C (made up for the tests)\n")
        out.write("YEAR   JAN   FEB   MAR   APR   MAY   JUN   JUL   AUG   SEP   OCT   NOV   DEC\n")
        for year in range(1900, 1980):
            t = -2 + 12 * np.sin(np.pi * (np.arange(12) - 3) / 6) + rng.normal(0, 1.5, 12)
            cells = [f"{x:6.1f}" for x in t]
            if year == 1931:
                cells[6] = " -99.9"
            out.write(f"{year}" + "".join(cells) + "\n")


def write_columns(path_one, path_two, values, first):
    with open(path_one, "w", newline="\n") as out:
        out.write("width\n")
        for v in values:
            out.write(f"{v:.2f}\n")
    with open(path_two, "w", newline="\n") as out:
        for i, v in enumerate(values):
            out.write(f"{first + i}\t{v:.2f}\n")


co021 = read_tucson(RWL + "co021.rwl")
LEFT_OUT = "646107"  # dated against the chronology of the other 34 series
first, index, depth = chronology(co021, LEFT_OUT)
write_crn("co021_mean.crn", "CO021", first, index, depth)
write_fh_chrono("co021_mean_chrono.fh", "CO021M", first, index, depth)
write_csv("co021.csv", co021)
write_undated("co021_646107_undated.rwl", "U646107", co021[LEFT_OUT][1])

write_columns("co021_646107_one.txt", "co021_646107_year_value.txt", co021[LEFT_OUT][1], 1)
write_climate("climate_monthly.txt")

ca533 = read_tucson(RWL + "ca533.rwl")
write_fh_tree("ca533_three.fh", ca533, list(ca533)[:3])

print("chronology", first, first + len(index) - 1, "values", len(index))
print("first five", index[:5], depth[:5], "last", index[-1], depth[-1])
print("year 1500", index[1500 - first], depth[1500 - first])
print("646107 true span", co021[LEFT_OUT][0], co021[LEFT_OUT][0] + len(co021[LEFT_OUT][1]) - 1)
for k in list(ca533)[:3]:
    f, v = ca533[k]
    print("ca533", k, f, f + len(v) - 1, v[:3], v[-1])
