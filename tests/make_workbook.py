#!/usr/bin/env python3
"""Writes a workbook for the import tests: runs the Python code given with `path` (where to
write), `openpyxl`, `datetime`, and `handmade(path, sheet_rows, shared=None, styles=None)`, which
zips up the least a workbook needs around a sheet's <row> elements, to make what openpyxl does
not write (inline texts, numbers in exponent form and the like). `handmade` may store the parts
unpacked (compression=zipfile.ZIP_STORED), put a prolog before the sheet's root (prolog='<!DOCTYPE
…>') and leave the sheet's closing tags out (end='').
To damage a workbook once written: `flip_packed_byte(path, part)` flips a byte halfway through
the part's packed data, `replace_bytes(path, old, new)` changes bytes wherever they are, and
`promise_size(path, part, size)` makes the archive's directory promise another unpacked size.

usage: make_workbook.py PATH CODE
"""

import datetime, struct, sys, zipfile, openpyxl
path = sys.argv[1]
def handmade(path, sheet_rows, shared=None, styles=None, compression=zipfile.ZIP_DEFLATED,
             prolog="", end="</sheetData></worksheet>"):
    main = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    parts = {
        "xl/workbook.xml": f'<workbook {main} xmlns:x="{rel}"><sheets>'
                           '<sheet name="S" sheetId="1" x:id="rId1"/></sheets></workbook>',
        "xl/worksheets/sheet1.xml": f"{prolog}<worksheet {main}><sheetData>{sheet_rows}{end}",
    }
    links = [("rId1", "worksheet", "worksheets/sheet1.xml")]
    if shared is not None:
        parts["xl/sharedStrings.xml"] = f"<sst {main}>{shared}</sst>"
        links.append(("rId2", "sharedStrings", "/xl/sharedStrings.xml"))
    if styles is not None:
        parts["xl/styles.xml"] = f"<styleSheet {main}>{styles}</styleSheet>"
        links.append(("rId3", "styles", "styles.xml"))
    parts["xl/_rels/workbook.xml.rels"] = (
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        + "".join(f'<Relationship Id="{i}" Type="{rel}/{t}" Target="{p}"/>' for i, t, p in links)
        + "</Relationships>")
    with zipfile.ZipFile(path, "w", compression) as z:
        for name, text in parts.items():
            z.writestr(name, '<?xml version="1.0" encoding="UTF-8"?>' + text)



def flip_packed_byte(path, part):
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(part)
    data = bytearray(open(path, "rb").read())
    name_length, extra_length = struct.unpack("<HH", data[info.header_offset + 26:
                                                           info.header_offset + 30])
    start = info.header_offset + 30 + name_length + extra_length
    data[start + info.compress_size // 2] ^= 0xFF
    open(path, "wb").write(data)


def replace_bytes(path, old, new):
    data = open(path, "rb").read()
    assert old in data
    open(path, "wb").write(data.replace(old, new))


def promise_size(path, part, size):
    data = bytearray(open(path, "rb").read())
    # The name's last place is in the central directory, 46 bytes into the part's entry there.
    entry = data.rfind(part.encode()) - 46
    assert data[entry:entry + 4] == b"PK\x01\x02"
    data[entry + 24:entry + 28] = struct.pack("<I", size)
    open(path, "wb").write(data)


exec(sys.argv[2])
