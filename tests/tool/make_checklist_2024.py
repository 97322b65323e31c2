#!/usr/bin/env python3
"""Writes checklist_2024.csv: a checklist of 660 cards of 2024 as a maker
prints it, in the export's column names: printed numbers (1, 27a, US1,
RC-12, T206-3, BCP-1), players with accented names and letters code page
437 lacks, combination cards longer than the record's 25 characters, and
teams. The same file every run.

Usage: make_checklist_2024.py [OUT]
"""
import csv
import sys

TEAMS = [
    "Arizona Diamondbacks", "Atlanta Braves", "Baltimore Orioles", "Boston Red Sox", "Chicago Cubs",
    "Chicago White Sox", "Cincinnati Reds", "Cleveland Guardians", "Colorado Rockies", "Detroit Tigers",
    "Houston Astros", "Kansas City Royals", "Los Angeles Angels", "Los Angeles Dodgers", "Miami Marlins",
    "Milwaukee Brewers", "Minnesota Twins", "New York Mets", "New York Yankees", "Oakland Athletics",
    "Philadelphia Phillies", "Pittsburgh Pirates", "San Diego Padres", "San Francisco Giants",
    "Seattle Mariners", "St. Louis Cardinals", "Tampa Bay Rays", "Texas Rangers", "Toronto Blue Jays",
    "Washington Nationals",
]

FIRST = ["Yordan", "José", "Shōta", "Julio", "Andrés", "Jasson", "Eugenio", "Teoscar", "Adolis", "Luis",
         "Ronald", "Vladimir", "Félix", "Ramón", "Jesús", "Iván", "Sebastián", "Adrián", "Rafael", "Yoshinobu",
         "Seiya", "Masataka", "Kodai", "Jung Hoo", "Mookie", "Aaron", "Juan", "Bobby", "Gunnar", "Corbin"]
LAST = ["Álvarez", "Ramírez", "Imanaga", "Rodríguez", "Giménez", "Domínguez", "Suárez", "Hernández",
        "García", "Arráez", "Acuña", "Guerrero", "Bautista", "Laureano", "Sánchez", "Herrera", "Rivera",
        "Morejón", "Devers", "Yamamoto", "Suzuki", "Yoshida", "Senga", "Lee", "Betts", "Judge", "Soto",
        "Witt", "Henderson", "Carroll", "Łukasz", "Dvořák"]
SUFFIX = ["", "", "", "", " Jr.", "", "", " II", "", ""]

COMBOS = [
    "Freddie Freeman / Kris Bryant",
    "Guerrero Jr. / Perez / Ohtani",
    "Shohei Ohtani / Mookie Betts / Freddie Freeman",
    "Yordan Álvarez / Kyle Tucker",
    "Aaron Judge / Juan Soto",
    "Ronald Acuña Jr. / Matt Olson",
    "Corbin Carroll / Ketel Marte",
    "Gunnar Henderson / Adley Rutschman",
    "Julio Rodríguez / Cal Raleigh",
    "José Ramírez / Andrés Giménez",
]


def player(n):
    return FIRST[n % len(FIRST)] + " " + LAST[(n * 7) % len(LAST)] + SUFFIX[n % len(SUFFIX)]


def rows():
    n = 0
    # The base set: 330 cards, the first ten combination cards of two or three players.
    for k in range(1, 331):
        if k <= len(COMBOS):
            yield "2024", "BTOPP", "Topps", str(k), COMBOS[k - 1], "League Leaders"
        else:
            yield "2024", "BTOPP", "Topps", str(k), player(n), TEAMS[n % len(TEAMS)]
        n += 1
    # Short-printed variations of ten base cards: 27a and the like.
    for k in (27, 45, 63, 81, 99, 117, 135, 153, 171, 189):
        yield "2024", "BTOPP", "Topps", f"{k}a", player(k), TEAMS[k % len(TEAMS)]
    # The update series, rookie cards and the T206 insert.
    for k in range(1, 201):
        yield "2024", "BTOPP", "Topps", f"US{k}", player(n), TEAMS[n % len(TEAMS)]
        n += 1
    for k in range(1, 21):
        yield "2024", "BTOPP", "Topps", f"RC-{k}", player(n), TEAMS[n % len(TEAMS)]
        n += 1
    for k in range(1, 31):
        yield "2024", "BTOPP", "Topps", f"T206-{k}", player(n), TEAMS[n % len(TEAMS)]
        n += 1
    # Bowman's chrome prospects.
    for k in range(1, 71):
        yield "2024", "BBOWM", "Bowman Chrome", f"BCP-{k}", player(n), TEAMS[n % len(TEAMS)]
        n += 1


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "checklist_2024.csv"
    with open(out, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(["year", "abbreviation", "set_name", "printed_number", "player", "team"])
        count = 0
        for r in rows():
            w.writerow(r)
            count += 1
    assert count == 660, count


if __name__ == "__main__":
    main()
