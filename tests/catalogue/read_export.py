#!/usr/bin/env python3
"""Reads an export back with Python's own readers (and the sqlite3 shell) and prints one line
per record: its fields in the column order, each as the hex of its UTF-8 bytes, blank between."""
import csv
import json
import subprocess
import sys
from html.parser import HTMLParser

COLUMNS = ["card_file", "card", "deleted", "disk", "directory", "name", "size", "date", "time",
           "type", "category", "forum_id", "library", "members", "description", "text_sample",
           "raw"]


def emit(fields):
    print(" ".join(f.encode("utf-8").hex() or "-" for f in fields))


def from_object(o):
    assert list(o.keys()) == COLUMNS, list(o.keys())
    assert isinstance(o["deleted"], bool) and isinstance(o["card"], int)
    assert o["size"] is None or isinstance(o["size"], int)
    assert isinstance(o["members"], list) and len(o["raw"]) == 10
    out = []
    for c in COLUMNS:
        v = o[c]
        if c == "deleted":
            v = "1" if v else "0"
        elif c == "size":
            v = "" if v is None else str(v)
        elif c in ("members", "raw"):
            v = "\n".join(v)
        out.append(str(v))
    emit(out)


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.scripts = {}
        self.ids = set()
        self.external = []
        self.in_script = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "id" in a:
            self.ids.add(tag + "#" + a["id"])
        for k in ("src", "href"):
            if k in a:
                self.external.append(a[k])
        if tag == "script":
            self.in_script = a.get("id", "")
            self.scripts[self.in_script] = ""

    def handle_endtag(self, tag):
        if tag == "script":
            self.in_script = None

    def handle_data(self, data):
        if self.in_script is not None:
            self.scripts[self.in_script] += data


def main():
    form, path = sys.argv[1], sys.argv[2]
    if form == "csv":
        with open(path, newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f, strict=True))
        assert rows[0] == COLUMNS, rows[0]
        for r in rows[1:]:
            assert len(r) == len(COLUMNS), r
            emit(r)
    elif form == "json":
        with open(path, encoding="utf-8") as f:
            for o in json.load(f):
                from_object(o)
    elif form == "jsonl":
        with open(path, encoding="utf-8") as f:
            for line in f.read().split("\n")[:-1]:
                from_object(json.loads(line))
    elif form == "sqlite":
        out = subprocess.run(["sqlite3", "-json", path, "SELECT " + ",".join(COLUMNS) +
                              " FROM cards ORDER BY id"], check=True, capture_output=True)
        for o in json.loads(out.stdout.decode("utf-8") or "[]"):
            emit(["" if o[c] is None else str(o[c]) for c in COLUMNS])
    elif form == "html":
        page = Page()
        with open(path, encoding="utf-8") as f:
            page.feed(f.read())
        page.close()
        assert not page.external, page.external
        assert {"input#search", "span#shown"} <= page.ids, page.ids
        assert set(page.scripts) == {"cards", "disks-data", ""}, list(page.scripts)
        for disk in json.loads(page.scripts["disks-data"]):
            print("disk", " ".join(str(x) for x in disk))
        for c in json.loads(page.scripts["cards"]):
            emit([c[8], "1" if c[9] else "0", c[0], c[1], c[2],
                  "" if c[3] is None else str(c[3]), c[4], c[5], c[6], "\n".join(c[7])])
    else:
        sys.exit("unknown form " + form)


main()
