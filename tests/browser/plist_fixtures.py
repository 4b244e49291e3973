#!/usr/bin/env python3
"""Writes the property-list fixtures of the browser tests into OUTDIR.

OUTDIR/lists/    single lists: well-formed ones written by plistlib in both forms, and hostile ones
                 made by hand (binary lists assembled byte by byte, XML with declarations).
OUTDIR/bundles/  ".download" bundles whose Info.plist plistlib wrote, in either form.

The tests and the fuzz driver read these files; nothing here is kept in the source tree.
"""
import datetime
import os
import plistlib
import struct
import sys

MIB = 1 << 20


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def both_forms(lists, stem, value):
    write(os.path.join(lists, stem + ".xml.plist"), plistlib.dumps(value, fmt=plistlib.FMT_XML))
    write(os.path.join(lists, stem + ".binary.plist"), plistlib.dumps(value, fmt=plistlib.FMT_BINARY))


def bplist(objects, top=0, ref_size=1, offset_size=1, num_objects=None, table_offset=None, offsets=None):
    """A binary list from raw object bytes; any trailer field can be given a hostile value."""
    body = b"bplist00"
    placed = []
    for obj in objects:
        placed.append(len(body))
        body += obj
    if offsets is not None:
        placed = offsets
    table = len(body)
    for offset in placed:
        body += offset.to_bytes(offset_size, "big")
    count = len(objects) if num_objects is None else num_objects
    body += bytes(6) + bytes([offset_size, ref_size])
    body += struct.pack(">QQQ", count, top, table if table_offset is None else table_offset)
    return body


def ascii_string(text):
    data = text.encode("ascii")
    assert len(data) < 15
    return bytes([0x50 | len(data)]) + data


def main(out):
    lists = os.path.join(out, "lists")
    bundles = os.path.join(out, "bundles")
    when = datetime.datetime(2024, 3, 1, 12, 30, 15)

    # ---- well-formed lists, both forms
    both_forms(lists, "types", {
        "string": "plain",
        "unicode": "Résumé 📄 – naïve.pdf",   # a UTF-16 string in the binary form
        "empty": "",
        "long": "x" * 300,                     # a length that needs its own integer
        "same1": "shared", "same2": "shared",  # one object referenced twice in the binary form
        "byte": 200, "short": 40000, "int": 3000000000, "big": 2 ** 62,
        "negative": -42, "min": -2 ** 63, "max": 2 ** 63 - 1,
        "real": 2.5, "yes": True, "no": False,
        "date": when, "old": datetime.datetime(1990, 1, 2, 3, 4, 5),
        "data": b"\x00\x01binary\xff",
        "array": [1, "two", [3]],
        "dict": {"nested": {"deep": "value"}},
    })
    both_forms(lists, "array-top", ["not", "a", "dictionary"])
    both_forms(lists, "integer-too-wide", {"n": 2 ** 63})
    both_forms(lists, "nested-128", nested(128))
    both_forms(lists, "nested-129", nested(129))

    # Exactly at the size cap, and one byte over it.
    head = plistlib.dumps({"s": ""}, fmt=plistlib.FMT_XML)
    filler = MIB - len(head)
    write(os.path.join(lists, "cap-exact.xml.plist"), head.replace(b"<string></string>", b"<string>" + b"a" * filler + b"</string>"))
    write(os.path.join(lists, "cap-over.xml.plist"), head.replace(b"<string></string>", b"<string>" + b"a" * (filler + 1) + b"</string>"))

    # ---- hostile binary lists
    good = plistlib.dumps({"DownloadEntryURL": "https://example.com/a.zip", "n": 1}, fmt=plistlib.FMT_BINARY)
    write(os.path.join(lists, "empty.plist"), b"")
    write(os.path.join(lists, "one-byte.plist"), b"b")
    write(os.path.join(lists, "one-byte-xml.plist"), b"<")
    write(os.path.join(lists, "header-only.plist"), b"bplist00")
    write(os.path.join(lists, "other-version.plist"), b"bplist15" + good[8:])
    write(os.path.join(lists, "truncated-half.plist"), good[: len(good) // 2])
    write(os.path.join(lists, "truncated-trailer.plist"), good[:-1])
    write(os.path.join(lists, "many-objects.plist"), bplist([b"\x09"], num_objects=2 ** 60))
    write(os.path.join(lists, "top-out-of-range.plist"), bplist([b"\x09"], top=5))
    write(os.path.join(lists, "ref-size-zero.plist"), bplist([b"\xA1\x00"], ref_size=0))
    write(os.path.join(lists, "table-past-end.plist"), bplist([b"\x09"], table_offset=2 ** 40))
    write(os.path.join(lists, "offset-past-end.plist"), bplist([b"\x09"], offsets=[200]))
    write(os.path.join(lists, "offset-in-header.plist"), bplist([b"\x09"], offsets=[3]))
    write(os.path.join(lists, "string-past-end.plist"), bplist([b"\x5Eab"]))
    write(os.path.join(lists, "huge-length.plist"), bplist([b"\x5F\x13" + b"\x7f" + b"\xff" * 7]))
    write(os.path.join(lists, "utf16-past-end.plist"), bplist([b"\x64\x00a\x00b"]))
    write(os.path.join(lists, "array-past-end.plist"), bplist([b"\xAF\x10\xff\x00"]))
    write(os.path.join(lists, "ref-out-of-range.plist"), bplist([b"\xA1\x09"]))
    write(os.path.join(lists, "self-array.plist"), bplist([b"\xA1\x00"]))
    write(os.path.join(lists, "self-dict.plist"), bplist([b"\xD1\x01\x00", ascii_string("k")]))
    write(os.path.join(lists, "mutual-cycle.plist"), bplist([b"\xA1\x01", b"\xA1\x00"]))
    write(os.path.join(lists, "key-not-string.plist"), bplist([b"\xD1\x01\x01", b"\x10\x05"]))
    write(os.path.join(lists, "ascii-high-byte.plist"), bplist([b"\x52a\xe9"]))
    write(os.path.join(lists, "date-nan.plist"), bplist([b"\x33" + struct.pack(">d", float("nan"))]))
    write(os.path.join(lists, "uid.plist"), bplist([b"\x80\x01"]))
    # 40 levels of arrays that each reference the next level twice: 2^40 values once expanded.
    levels = 40
    write(os.path.join(lists, "shared-expansion.plist"),
          bplist([b"\xA2" + bytes([i + 1, i + 1]) for i in range(levels)] + [b"\x09"]))
    # 60,000 arrays, each inside the one before (under the size cap in either form).
    depth = 60000
    objects = [b"\xA1" + (i + 1).to_bytes(2, "big") for i in range(depth - 1)] + [b"\xA0"]
    write(os.path.join(lists, "nested-60000.binary.plist"), bplist(objects, ref_size=2, offset_size=3))
    write(os.path.join(lists, "nested-60000.xml.plist"),
          b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">' + b"<array>" * depth + b"</array>" * depth + b"</plist>\n")

    # ---- hostile XML lists
    xml_head = b'<?xml version="1.0" encoding="UTF-8"?>\n'
    write(os.path.join(lists, "entities.xml.plist"), xml_head +
          b'<!DOCTYPE plist [\n<!ENTITY a "aaaaaaaaaa">\n<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">\n'
          b'<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">\n<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">\n]>\n'
          b'<plist version="1.0"><dict><key>DownloadEntryURL</key><string>&d;</string></dict></plist>\n')
    write(os.path.join(lists, "external-entity.xml.plist"), xml_head +
          b'<!DOCTYPE plist [<!ENTITY x SYSTEM "file:///etc/passwd">]>\n'
          b'<plist version="1.0"><dict><key>DownloadEntryURL</key><string>&x;</string></dict></plist>\n')
    write(os.path.join(lists, "undeclared-entity.xml.plist"), xml_head +
          b'<plist version="1.0"><dict><key>DownloadEntryURL</key><string>&x;</string></dict></plist>\n')
    write(os.path.join(lists, "two-values.xml.plist"), xml_head + b"<plist><true/><false/></plist>")
    write(os.path.join(lists, "key-without-value.xml.plist"), xml_head + b"<plist><dict><key>a</key></dict></plist>")
    write(os.path.join(lists, "unknown-element.xml.plist"), xml_head + b"<plist><dict><key>a</key><script/></dict></plist>")
    write(os.path.join(lists, "bad-integer.xml.plist"), xml_head + b"<plist><integer>12x</integer></plist>")
    write(os.path.join(lists, "bad-date.xml.plist"), xml_head + b"<plist><date>yesterday</date></plist>")
    write(os.path.join(lists, "bad-data.xml.plist"), xml_head + b"<plist><data>!!!</data></plist>")
    write(os.path.join(lists, "not-a-plist.xml.plist"), xml_head + b"<html><body/></html>")
    write(os.path.join(lists, "unclosed.xml.plist"), xml_head + b"<plist><dict><key>a</key><string>b</string>")

    # ---- bundles
    entry = {
        "DownloadEntryURL": "https://example.com/files/archive.zip?token=secret",
        "DownloadEntryPath": "/home/someone/Downloads/Résumé 📄.zip",
        "DownloadEntryProgressTotalToLoad": 123456789012,
        "DownloadEntryIdentifier": "5A1B2C3D-0000-4000-8000-000000000001",
        "DownloadEntryDateAddedKey": when,
        "contentType": "application/zip",
    }
    for name, fmt in (("xml.zip.download", plistlib.FMT_XML), ("binary.zip.download", plistlib.FMT_BINARY)):
        write(os.path.join(bundles, name, "Info.plist"), plistlib.dumps(entry, fmt=fmt))
    write(os.path.join(bundles, "contents.zip.download", "Contents", "Info.plist"),
          plistlib.dumps({"URL": "https://example.com/c.zip"}, fmt=plistlib.FMT_BINARY))
    write(os.path.join(bundles, "photo.JPG.download", "Info.plist"),
          plistlib.dumps({"DownloadEntryURL": "https://example.com/photo.JPG"}, fmt=plistlib.FMT_XML))
    write(os.path.join(bundles, "nourl.zip.download", "Info.plist"),
          plistlib.dumps({"DownloadEntryPath": "/x/nourl.zip"}, fmt=plistlib.FMT_BINARY))


def nested(levels):
    value = []
    for _ in range(levels - 1):
        value = [value]
    return value


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: plist_fixtures.py OUTDIR")
    main(sys.argv[1])
