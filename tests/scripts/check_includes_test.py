#!/usr/bin/env python3
"""check_includes_test.py SCRIPT: runs the layer check on small trees, each with one fault or
none, and checks its exit status and what it names."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else None

# Every rule kept: app/ includes anything, a stage its allowed lower folders and the one
# allowed header of a folder, a header declares constant externs and functions only, and what
# lies outside the product folders is not looked at.
CLEAN = {
    "text/sjis.h": '#include "text/other.h"\nextern const char* const kName;\n',
    "platform/file.h": '#include "text/sjis.h"\nextern "C" {\nint open_file(const char* p);\n}\n',
    "console/screen.cpp": '#include "platform/file.h"\n#include "console/boxes.h"\n',
    "ui/stage_ui.h": '#include "platform/file.h"\nextern const int kRows;\n',
    "config/settings.h": '#include "text/sjis.h"\nextern int ReadSettings(\n    int mode);\n'
                         'extern const std::array<int, 3> kLines;\n',
    "lister/listing.cpp": '#include "platform/find.h"\n',
    "scan/walk.cpp": '#include "config/settings.h"\n#include "ui/stage_ui.h"\n',
    "library/match.cpp": '#include "scan/file_table.h"\n#include "library/pages.h"\n',
    "cards/writer.cpp": '#include "library/match.h"\n#include "scan/walk.h"\n'
                        '#include "lister/file_line.h"\n#include <vector>\n#include "gtest/x.h"\n',
    "merge/merge.cpp": '#include "scan/file_table.h"\n',
    "report/report.h": '#include "scan/file_table.h"\nextern const Settings& view;\n',
    "app/run.h": '#include "console/screen.h"\nextern std::string exitMessage;\n',
    "lister/fuzz/fuzz.cpp": '#include "text/sjis.h"\n',
    "config/notes.h": '// #include "console/screen.h"\n/* #include "app/run.h"\n'
                      'extern int old; */\nconst char* s = R"(/*)"; // extern int x;\n',
    "tests/scan/walk_test.cpp": '#include "console/screen.h"\n#include "app/run.h"\n',
    "bench/walk/bench.cpp": '#include "app/run.h"\n',
    "examples/x.h": "extern int counter;\n",
    "build-rel/gen.h": '#include "app/run.h"\n',
}

# name, file added to the clean tree, its text, the line named, what the message holds
FAULTS = [
    ("stage includes console", "scan/dialog.cpp", '#include "scan/a.h"\n#include "console/boxes.h"\n',
     2, ["includes console/boxes.h", "scan/ may include"]),
    ("stage includes app", "merge/m.cpp", '#include "app/run_control.h"\n', 1, ["app/run_control.h"]),
    ("library beyond the file table", "library/l.cpp", '#include "scan/walk.h"\n', 1,
     ["includes scan/walk.h", "scan/file_table.h"]),
    ("cards beyond the file line", "cards/c.cpp", '#include "lister/listing.h"\n', 1,
     ["lister/listing.h"]),
    ("stage includes a later stage", "scan/s.cpp", '#include "cards/writer.h"\n', 1,
     ["cards/writer.h"]),
    ("text includes platform", "text/t.cpp", '#include "platform/file.h"\n', 1,
     ["text/ may include text/ only"]),
    ("lister includes a stage", "lister/fuzz/f.cpp", '  #  include "scan/walk.h"\n', 1,
     ["lister/fuzz/f.cpp:1:", "scan/walk.h"]),
    ("ui includes console", "ui/u.h", '#include "console/keys.h"\n', 1, ["console/keys.h"]),
    ("mutable extern", "config/c.h", "#pragma once\nextern int counter;\n", 2,
     ["extern int counter;", "mutable extern"]),
    ("extern reference to a mutable object", "scan/p.h", "extern Pass&\n    pass;\n", 1,
     ["extern Pass& pass;"]),
    ("extern pointer to const, the pointer mutable", "text/n.h", "extern const char* name;\n", 1,
     ["extern const char* name;"]),
    ("extern array", "console/a.h", "extern char buffer[16];\n", 1, ["buffer[16]"]),
    ("extern with C linkage", "platform/c.h", 'extern "C" int flag;\n', 1, ["flag"]),
    ("include after a string that holds a comment opener", "config/s.cpp",
     'const char* s = "/*";\n#include "console/screen.h"\n', 2, ["console/screen.h"]),
    ("folder without a rule", "gadgets/main.cpp", '#include "app/run.h"\n', None,
     ["gadgets/: a folder of sources with no layer rule"]),
]


def write_tree(root, files):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def run_check(root):
    return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)


class CheckIncludesTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CLEAN)
            result = run_check(root)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(result.stdout, "")

    def test_each_fault_is_named(self):
        for name, relative, text, line, fragments in FAULTS:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(root, CLEAN)
                write_tree(root, {relative: text})
                result = run_check(root)
                self.assertEqual(result.returncode, 1, result.stdout)
                problems = result.stdout.splitlines()
                self.assertEqual(len(problems), 1, result.stdout)
                if line is not None:
                    self.assertTrue(problems[0].startswith(f"{relative}:{line}:"), problems[0])
                for fragment in fragments:
                    self.assertIn(fragment, problems[0])


if __name__ == "__main__":
    unittest.main()
