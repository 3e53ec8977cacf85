#!/usr/bin/env python3
"""Writes a test workbook with openpyxl, the library the portals' own exports resemble most.
Usage: write_workbook.py LAYOUT.json OUT.xlsx

LAYOUT is {"sheets": [{"name": "...", "rows": [[cell, ...], ...]}, ...]}: JSON numbers become number
cells, texts text cells, null an empty cell. A cell written as {"decimal": "1234567890.0"} becomes
a number cell whose stored text keeps the fraction, the way some spreadsheet programs save codes."""
import json
import sys

import openpyxl


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        layout = json.load(f)
    wb = openpyxl.Workbook()
    for i, sheet in enumerate(layout["sheets"]):
        ws = wb.active if i == 0 else wb.create_sheet()
        ws.title = sheet["name"]
        for row in sheet["rows"]:
            ws.append([float(c["decimal"]) if isinstance(c, dict) else c for c in row])
    wb.save(sys.argv[2])


if __name__ == "__main__":
    main()
