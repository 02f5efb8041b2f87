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
