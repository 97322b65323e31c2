#!/usr/bin/env python3
"""vlmtool value --svg read back by an XML parser: a collection made by
vlmtool import and two dated price guides; the image of the total and the
image by set must be well-formed SVG 1.1 with a line of every date, dated
and money axis labels, a title, and the set names (with & and <) in the
legend. The check itself must refuse a broken copy.

usage: svg_test.py VLMTOOL
"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
HEADER = ("year,abbreviation,set_name,number,type,player,class,price_mint,price_near_mint,"
          "price_very_good,quantity_mint,quantity_near_mint,quantity_very_good\r\n")


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def run(tool, *args):
    r = subprocess.run([tool, *args], capture_output=True, text=True)
    if r.returncode != 0:
        fail("vlmtool %s: exit %d: %s" % (" ".join(args), r.returncode, r.stderr))
    return r.stdout


def check(path, dates, legend):
    """The problems of the SVG at path; raises when it is not well-formed."""
    root = ET.parse(path).getroot()
    problems = []
    if root.tag != SVG + "svg":
        problems.append("the root is %s, not svg" % root.tag)
    if root.get("version") != "1.1":
        problems.append("no version 1.1")
    for a in ("width", "height", "viewBox"):
        if not root.get(a):
            problems.append("no " + a)
    title = root.find(SVG + "title")
    if title is None or not (title.text or "").startswith("Worth by date"):
        problems.append("no title")
    lines = root.iter(SVG + "polyline")
    lines = list(lines)
    if len(lines) != max(1, len(legend)):
        problems.append("%d lines, not %d" % (len(lines), max(1, len(legend))))
    for line in lines:
        points = (line.get("points") or "").split()
        if len(points) != len(dates):
            problems.append("a line of %d points for %d dates" % (len(points), len(dates)))
    texts = ["".join(t.itertext()) for t in root.iter(SVG + "text")]
    for d in dates:
        if d not in texts:
            problems.append("no date label " + d)
    if sum(1 for t in texts if re.fullmatch(r"-?\d+\.\d\d", t)) < 2:
        problems.append("no money labels")
    for name in legend:
        if name not in texts:
            problems.append("no legend entry " + name)
    return problems


def main():
    if len(sys.argv) != 2:
        fail(__doc__)
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        coll = os.path.join(tmp, "c")
        os.mkdir(coll)
        rows = os.path.join(tmp, "in.csv")
        with open(rows, "w", newline="") as f:
            f.write(HEADER + "91,BTOPP,Tops & <Co>,1,,Ann,R,1.5,1,0.5,2,1,0\r\n"
                    "92,FFLEE,Fleer,5,,Ren,,2,1.5,1,1,1,1\r\n")
        run(tool, "import", "--date", "2024-01-15", rows, coll)
        for date, prices in (("2024-02-01", "91,BTOPP,1,,4.00,,\n"), ("2024-03-01", "92,FFLEE,5,,0.50,,\n")):
            with open(rows, "w") as f:
                f.write(prices)
            run(tool, "import-prices", "--date", date, rows, coll)
        table = run(tool, "value", coll)
        dates = [line.split()[0] for line in table.splitlines()]
        if dates[0] != "before" or len(dates) != 4:
            fail("unexpected dates in the table:\n" + table)

        total = os.path.join(tmp, "total.svg")
        if run(tool, "value", "--svg", total, coll) != table:
            fail("--svg did not print the table")
        by_set = os.path.join(tmp, "by.svg")
        run(tool, "value", "--by", "set", "--svg", by_set, coll)
        for path, legend in ((total, []), (by_set, ["91 BTOPP Tops & <Co>", "92 FFLEE Fleer"])):
            try:
                problems = check(path, dates, legend)
            except ET.ParseError as e:
                fail("%s is not well-formed: %s" % (os.path.basename(path), e))
            if problems:
                fail("%s: %s" % (os.path.basename(path), "; ".join(problems)))

        # The check refuses what it should: a cut copy and one without its line.
        with open(by_set, encoding="utf-8") as f:
            text = f.read()
        broken = os.path.join(tmp, "broken.svg")
        with open(broken, "w", encoding="utf-8") as f:
            f.write(text[: len(text) // 2])
        try:
            check(broken, dates, [])
            fail("a cut SVG was read as well-formed")
        except ET.ParseError:
            pass
        with open(broken, "w", encoding="utf-8") as f:
            f.write(re.sub(r"<polyline[^>]*>.*?</polyline>", "", text))
        if not check(broken, dates, []):
            fail("an SVG without its lines passed")
    print("svg passed")


main()
