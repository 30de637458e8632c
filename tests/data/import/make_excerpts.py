#!/usr/bin/env python3
# Makes the excerpts of tests/data/import/ from the real downloads of
# tests/data/nomenclature/, by the rule that README.md there gives. Run it
# from the top of the clone; it writes the same bytes every time.
import csv, io, struct, zipfile

SOURCE = "tests/data/nomenclature/"
OUT = "tests/data/import/"


def choose(rows, key):
    """Indexes of the rows that the rule keeps, in the export's order."""
    keep = set()
    lunar = [i for i, r in enumerate(rows) if key(r, "target") == "Moon"]
    approved = [i for i in lunar if key(rows[i], "approval") in ("Approved", "Adopted by IAU")]
    seen_codes = set()
    for i in approved:  # the first feature of every code, and of Mons/Montes, Dorsum/Dorsa, Rima/Rimae
        code = key(rows[i], "code")
        first = key(rows[i], "name").split(" ")[0]
        variant = (code, first in ("Montes", "Dorsa", "Rimae"))
        if variant not in seen_codes:
            seen_codes.add(variant)
            keep.add(i)
    folded_words = set()
    for i in approved:  # the first name of each first word that Windows-1252 cannot hold
        word = key(rows[i], "name").split(" ")[0]
        try:
            word.encode("cp1252")
        except UnicodeEncodeError:
            if word not in folded_words:
                folded_words.add(word)
                keep.add(i)
    keep.add(next(i for i in approved if "'" in key(rows[i], "name")))  # an apostrophe
    keep.add(max(approved, key=lambda i: (len(key(rows[i], "name").encode()), -i)))  # the longest name
    keep.update(i for i in approved if key(rows[i], "diameter").strip(" 0.") == "")  # zero diameters
    for status in sorted({key(rows[i], "approval") for i in lunar} - {"Approved", "Adopted by IAU"}):
        keep.add(next(i for i in lunar if key(rows[i], "approval") == status))  # dropped, not approved
    others = [i for i, r in enumerate(rows) if key(r, "target") not in ("Moon", None)]
    keep.update(others[:3])  # other bodies
    keep.update([i for i in others if "+West" in key(rows[i], "system")][:1])
    return sorted(keep)


def csv_excerpt():
    text = open(SOURCE + "searchresults-2024-01-29.csv", encoding="utf-8", newline="").read()
    lines = text.split("\n")
    records = list(csv.reader(io.StringIO(text, newline="")))
    heading, rows = records[0], records[1:]
    column = {"name": "Feature Name", "target": "Target", "approval": "Approval Status",
              "code": "Feature Type Code", "diameter": "Diameter", "system": "Coordinate System"}
    key = lambda r, k: r[heading.index(column[k])]
    keep = choose(rows, key)
    # Every record of this export is one line (the last without a line end):
    # keep the lines as they are.
    assert len(lines) == len(records)
    with open(OUT + "excerpt.csv", "w", encoding="utf-8", newline="") as out:
        out.write(lines[0] + "\n")
        for i in keep:
            out.write(lines[i + 1] + "\n")
    return heading, [rows[i] for i in keep]


def tsv_excerpt(heading, rows):
    # The older download's form: blank lines, underscored headings, one with
    # a leading blank, tabs, no quoting, the coordinate system with double blanks.
    names = [h.replace(" ", "_") for h in heading]
    names[names.index("Additional_Info")] = " Additional_Info"
    names[names.index("Continent_Ethnicity")] = "Continent\tEthnicity"
    with open(OUT + "excerpt.tsv", "w", encoding="utf-8", newline="") as out:
        out.write("\n\n\n\n\n" + "\t".join(names) + "\r\n")
        for r in rows:
            r = list(r)
            system = heading.index("Coordinate System")
            if r[heading.index("Target")] == "Moon":
                r[system] = "Planetographic  +East  -180 - 180"
            continent = heading.index("Continent Ethnicity")
            r[continent] = r[continent] + "\t"
            out.write("\t".join(x.replace("\t", " ") if i != continent else x for i, x in enumerate(r)) + "\r\n")


def dbf_excerpt():
    package = zipfile.ZipFile(SOURCE + "MOON_nomenclature-2015.zip")
    data = package.read("MOON_nomenclature.dbf")
    count, header_size, record_size = struct.unpack("<IHH", data[4:12])
    fields, at, offset = {}, 32, 1
    while data[at] != 0x0D:
        name = data[at:at + 11].split(b"\0")[0].decode()
        fields[name] = (offset, data[at + 16])
        offset += data[at + 16]
        at += 32
    records = [data[header_size + k * record_size: header_size + (k + 1) * record_size] for k in range(count)]

    def key(record, k):
        if k == "target":
            return "Moon"
        if k == "system":
            return ""
        o, n = fields[k]
        return record[o:o + n].decode("utf-8").rstrip(" ")
    keep = choose(records, key)
    header = bytearray(data[:header_size])
    header[4:8] = struct.pack("<I", len(keep))
    table = bytes(header) + b"".join(records[i] for i in keep)
    open(OUT + "excerpt.dbf", "wb").write(table)
    with zipfile.ZipFile(OUT + "excerpt.zip", "w", zipfile.ZIP_DEFLATED) as out:
        for name in ("MOON_nomenclature.cpg", "MOON_nomenclature.prj"):
            info = zipfile.ZipInfo(name, date_time=(2015, 9, 22, 0, 5, 0))
            out.writestr(info, package.read(name), zipfile.ZIP_DEFLATED)
        info = zipfile.ZipInfo("MOON_nomenclature.dbf", date_time=(2015, 9, 22, 0, 5, 0))
        out.writestr(info, table, zipfile.ZIP_DEFLATED)


heading, rows = csv_excerpt()
tsv_excerpt(heading, rows)
dbf_excerpt()
