#!/usr/bin/env python3
"""check_includes.py [ROOT]: checks the layer rules of the product folders under ROOT (the
repository by default).

Every .h/.cpp of a product folder may include, as "folder/...", only what the rule table below
allows its folder; a header below app/ may not declare a mutable extern variable. Prints one
line per broken rule (file:line: what, and the rule) and exits 1; exits 0 when none is broken.
tests/, bench/, examples/ and build directories are not product folders.
"""

import os
import re
import sys

# Folder -> what its files may include: "folder/" for a whole folder, "folder/file.h" for one
# header of it. A folder always includes its own headers.
BASE = ["platform/", "text/"]
STAGE = ["config/", "ui/"] + BASE
RULES = {
    "text": [],
    "platform": ["text/"],
    "console": BASE,
    "ui": BASE,
    "config": BASE,
    "lister": BASE,
    "scan": ["lister/file_line.h", "lister/listing.h"] + STAGE,
    "library": ["scan/file_table.h"] + STAGE,
    "cards": ["library/", "scan/", "lister/file_line.h"] + STAGE,
    "merge": ["scan/"] + STAGE,
    "report": ["scan/"] + STAGE,
    "pass": ["scan/", "library/", "cards/", "merge/", "report/"] + STAGE,
    "batch": ["scan/", "library/", "cards/", "merge/", "report/"] + STAGE,
    "catalogue": ["config/", "platform/", "text/"],
    "cardtool": ["catalogue/", "config/", "platform/", "text/"],
    "app": None,  # anything
}
# Top-level folders that are no product folders.
NOT_PRODUCT = {"tests", "bench", "examples", "docs", "scripts", "cmake"}
SOURCE_SUFFIXES = (".h", ".cpp")

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"/]+)/([^"]+)"')
EXTERN = re.compile(r"\bextern\b")


def blank_comments(text):
    """The text with every comment turned into blanks, line ends kept, so that line numbers
    still hold and a commented-out include or extern counts for nothing."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren] if open_paren >= 0 else ""
            end = text.find(")" + delimiter + '"', open_paren + 1) if open_paren >= 0 else -1
            end = n if end < 0 else end + len(delimiter) + 2
            out.append(text[i:end])
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def allowed(folder, target_folder, target_rest):
    rule = RULES[folder]
    if rule is None or target_folder == folder:
        return True
    for entry in rule:
        if entry.endswith("/"):
            if entry == target_folder + "/":
                return True
        elif entry == target_folder + "/" + target_rest:
            return True
    return False


def describe(folder):
    rule = RULES[folder]
    return ", ".join([folder + "/"] + rule) if rule else folder + "/ only"


def mutable_extern(statement):
    """True when `statement` ("extern ... ;", comments blanked) declares a variable that is not
    const: a function, a linkage block or an explicit instantiation is none."""
    body = statement[statement.index("extern") + len("extern"):].strip().rstrip(";").strip()
    body = re.sub(r'^"[^"]*"\s*', "", body)  # a linkage says nothing of constness
    if body.startswith("template"):
        return False
    body = re.sub(r"\s*=.*$", "", body, flags=re.S)  # an initializer says nothing of constness
    if re.search(r"[A-Za-z_]\w*\s*\(", body) and not re.search(r"\(\s*[*&]", body):
        return False  # a function declaration
    body = re.sub(r"\[[^\]]*\]", "", body)  # array bounds
    # The object is const when const qualifies it: after the last '*', or, without a pointer,
    # anywhere among the specifiers (also for a reference, whose object is what it names).
    tail = body[body.rfind("*") + 1:] if "*" in body else body
    return not re.search(r"\b(const|constexpr)\b", tail)


def check_file(root, relative, folder, problems):
    with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as f:
        text = blank_comments(f.read())
    lines = text.split("\n")
    for number, line in enumerate(lines, 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        target_folder, target_rest = m.group(1), m.group(2)
        if target_folder not in RULES:
            continue  # not a product header
        if not allowed(folder, target_folder, target_rest):
            problems.append(
                f"{relative}:{number}: includes {target_folder}/{target_rest}: "
                f"{folder}/ may include {describe(folder)}")
    if folder == "app" or not relative.endswith(".h"):
        return
    for m in EXTERN.finditer(text):
        end = text.find(";", m.start())
        statement = text[m.start():end + 1] if end >= 0 else text[m.start():]
        if "{" in statement:
            continue  # extern "C" { ... }: what it holds is looked at on its own
        if mutable_extern(statement):
            number = text.count("\n", 0, m.start()) + 1
            declaration = " ".join(statement.split())
            problems.append(
                f"{relative}:{number}: {declaration}: a header below app/ declares no "
                f"mutable extern variable")


def product_folders(root):
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if not os.path.isdir(path) or name.startswith(".") or name in NOT_PRODUCT:
            continue
        if name.startswith("build") or os.path.exists(os.path.join(path, "CMakeCache.txt")):
            continue
        yield name


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    problems = []
    for folder in product_folders(root):
        sources = []
        for directory, subdirs, files in os.walk(os.path.join(root, folder)):
            subdirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    sources.append(os.path.relpath(os.path.join(directory, name), root))
        if not sources:
            continue
        if folder not in RULES:
            problems.append(f"{folder}/: a folder of sources with no layer rule")
            continue
        for relative in sources:
            check_file(root, relative, folder, problems)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} broken layer rule(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
