"""The independent Tucson decadal reader that the fixture scripts of this folder share."""


def read_tucson(path):
    """Decadal .01 mm file with 999 stop markers -> {id: (first_year, [mm...])}."""
    series = {}
    for line in open(path, encoding="latin-1"):
        line = line.rstrip("\r\n")
        if len(line) < 12:
            continue
        sid, year = line[:8].strip(), int(line[8:12])
        vals = [int(line[p:p + 6]) for p in range(12, len(line), 6) if line[p:p + 6].strip()]
        first, values = series.setdefault(sid, (year, []))
        assert first + len(values) == year, (sid, year)
        for v in vals:
            if v == 999:
                break
            values.append(v / 100.0)
    return series


# ---- The standard reader's rules --------------------------------------------------
# What follows reads a decadal file by the rules of the field's standard R reader
# (dplR's read.tucson), written down here from its documented behaviour, with no
# part of the program's own readers: it is the independent check of them.
#
#   * A header of three lines is assumed when the first line's columns 9-12 are no
#     year, or its columns 13-72 hold anything but whole numbers; unless the line
#     splits into 3 to 13 words all numbers after the first.
#   * The lines are read in fixed fields: id in columns 1-8, year in 9-12, eleven
#     values of six columns (blanks stripped); when the first data line holds a
#     tab, tab-separated fields instead. A field that is not a number is missing
#     (a non-integral number refuses the file); a line whose year is no number is
#     left out.
#   * The reading is refused when a line holds values past its decade and one
#     more, when every line but each series' last holds too few, when a decade
#     lies beyond this year + 100, or when two lines give one series the same
#     year; the file is then read again as blank-separated words (id, year,
#     values), and refused when that fails the same checks.
#   * A series is the lines of one id, wherever they stand. 999 in a series makes
#     it 0.01 mm, -9999 0.001 mm; negative values and 999 (at 0.01 mm) are missing.
#     A series spans its first to its last value that is not missing.

import datetime
import re


class Refused(Exception):
    pass


def _number(field):
    """A field's number: int, None for a blank or a word (missing)."""
    t = field.strip()
    if not t or t.upper() == "NA":
        return None
    try:
        return int(t)
    except ValueError:
        pass
    try:
        x = float(t)
    except ValueError:
        return None  # a word: missing
    if x != x:
        return None
    if x != round(x):
        raise Refused("non-integral numbers found")
    return int(x)


def _is_year(text):
    t = text.strip()
    try:
        y = float(t)
    except ValueError:
        return False
    return -1e4 <= y <= 1e4 and y == round(y)


def _has_header(first):
    if len(first) < 12:
        raise Refused("first line in rwl file ends before col 12")
    head = not _is_year(first[8:12])
    if not head:
        fields = [first[12 + 6 * k:18 + 6 * k].strip() for k in range(10)]
        good = [i for i, f in enumerate(fields) if f]
        if not good:
            head = True
        else:
            for f in fields[:good[-1] + 1]:
                try:
                    x = float(f)
                except ValueError:
                    head = True
                    break
                if x != round(x):
                    head = True
                    break
    if head:
        parts = first.strip().split()
        if 3 <= len(parts) <= 13:
            try:
                [float(p) for p in parts[1:]]
                head = False
            except ValueError:
                pass
    return head


def _rows_fixed(lines):
    rows = []
    for line in lines:
        year = _number(line[8:12]) if _is_year(line[8:12]) else None
        if year is None:
            continue
        vals = [_number(line[12 + 6 * k:18 + 6 * k]) for k in range(11)]
        rows.append((line[:8].strip(), year, vals))
    return rows


def _rows_split(lines, sep):
    rows = []
    for line in lines:
        parts = line.split(sep) if sep else line.split()
        if sep:
            parts = [p.strip() for p in parts]
        if len(parts) < 2 or not _is_year(parts[1]):
            continue
        vals = [_number(p) for p in parts[2:13]]
        vals += [None] * (11 - len(vals))
        rows.append((parts[0], int(float(parts[1])), vals))
    return rows


def _rows_ok(rows):
    if not rows:
        return "no data lines"
    this_year = datetime.date.today().year
    last = {}
    for sid, year, vals in rows:
        last[sid] = max(last.get(sid, year), year)
    used = {}
    too_few = []
    for sid, year, vals in rows:
        n = max((i + 1 for i, v in enumerate(vals) if v is not None), default=0)
        full = 10 - year % 10
        if n > full + 1:
            return "%s %d: row has too many values" % (sid, year)
        if year != last[sid]:
            too_few.append(n < full)
        if (year + 10) // 10 * 10 > this_year + 100:
            return "file format problems (or data from the future)"
        seen = used.setdefault(sid, set())
        for y in range(year, year + n):
            if y in seen:
                return "%s: year %d on two lines" % (sid, y)
            seen.add(y)
    if too_few and all(too_few):
        return "all rows (last rows excluded) have too few values"
    return None


def read_tucson_standard(path):
    """{id: (first year, last year)} as the standard reader reads the file, in the
    order the ids first appear; raises Refused when it refuses the file."""
    text = open(path, "rb").read().decode("latin-1")
    lines = re.split(r"\r\n|\r|\n", text)
    if lines and lines[-1] == "":
        lines.pop()
    if not lines:
        raise Refused("file is empty")
    body = lines[3:] if _has_header(lines[0]) else lines
    data = [line for line in body if line.strip()]
    tabbed = bool(data) and "\t" in data[0]
    rows = _rows_split(body, "\t") if tabbed else _rows_fixed(body)
    why = _rows_ok(rows)
    if why:
        rows = _rows_split(body, None)
        if _rows_ok(rows):
            raise Refused("failed to read rwl file (%s)" % why)
    series = {}
    for sid, year, vals in rows:
        series.setdefault(sid, []).append((year, vals))
    out = {}
    for sid, decades in series.items():
        flat = [(year + k, v) for year, vals in decades for k, v in enumerate(vals) if v is not None]
        thousandths = any(v == -9999 for _, v in flat)
        years = [y for y, v in flat if v >= 0 and (thousandths or v != 999)]
        if years:
            out[sid] = (min(years), max(years))
    if not out:
        raise Refused("no values")
    return out
