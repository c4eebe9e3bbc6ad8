"""Reads workbooks back with openpyxl and prints what a spreadsheet shows.

Usage: read_workbook.py FILE...
Prints one JSON object per file, a JSON array in all: the sheet names and
every cell that the sheet's XML holds, as [row, column, value, type, bold,
horizontal alignment]. Texts are decoded from the format's "_xHHHH_" escapes
as a spreadsheet program decodes them.
"""
import json
import sys

import openpyxl
from openpyxl.utils.escape import unescape


def read(path):
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    cells = []
    for (row, col), cell in sorted(ws._cells.items()):
        value = cell.value
        if isinstance(value, str):
            value = unescape(value)
        cells.append([row, col, value, cell.data_type, bool(cell.font.b), cell.alignment.horizontal])
    return {"sheets": wb.sheetnames, "cells": cells}


print(json.dumps([read(p) for p in sys.argv[1:]]))
