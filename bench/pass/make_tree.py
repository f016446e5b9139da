#!/usr/bin/env python3
"""make_tree.py TREE LISTS FILES ARCHIVES: a disk tree of FILES files and a library that names them.

TREE gets 111 directories (the root, ten below it, ten below each of those) and FILES files
spread over them: 8.3 names of many stems, a few long and Japanese host names (shown under
aliases or in Shift-JIS), Shift-JIS texts with Japanese lines (text samples for the cards),
small binaries, and archives copied from the directory ARCHIVES (made there with the real
archivers). LISTS gets 100 library lists in ten forum directories (FORUM00..FORUM09, LIB0.LST
to LIB9.LST), one-line, two-line and variable layouts as in examples/tovik.cfg, Shift-JIS and
CR LF, which name about two files in three. The same FILES always give the same bytes and the
same file times (a fixed seed).
"""
import os
import random
import sys

STEMS = ["GAME", "STAR", "FONT", "TOOL", "MEMO", "NOTE", "EDIT", "DRAW", "PLAY", "TERM",
         "MAIL", "CHAT", "DISK", "COPY", "SORT", "CALC", "TIME", "MUSI", "SHOO", "PUZZ",
         "RPG", "ADV", "SLG", "MML", "FM", "PCM", "GRA", "PIC", "MAG", "DOC"]
TOP = ["GAMES", "TOOLS", "DOC", "MUSIC", "GRAPH", "COMM", "FONT", "UTIL", "TEXT", "MISC"]
WORDS = ["ゲーム", "フォント", "エディタ", "ツール", "音楽", "画像", "ビットマップ", "シューティング",
         "パズル", "ＲＰＧ", "通信", "ターミナル", "ユーティリティ", "サンプル", "メモ帳", "日記",
         "完全版", "体験版", "最新版", "修正版", "集", "ﾃﾞｰﾀ", "ｿﾌﾄ", "漢字", "辞書", "変換",
         "表示", "高速", "拡張", "マクロ", "スクリプト", "データ集", "宇宙", "迷路", "将棋", "麻雀"]
CATEGORIES = ["ゲーム", "ツール", "文書", "メモ", "音楽", "画像", "通信", "フォント"]
BASE_TIME = 733622400  # 1993-04-01 00:00 UTC


def directories():
    dirs = [""]
    for top in TOP:
        dirs.append(top + "/")
    for top in TOP:
        for sub in range(10):
            dirs.append(f"{top}/SUB{sub}/")
    return dirs


def phrase(rng, words):
    return "".join(rng.choice(WORDS) for _ in range(words))


def text(rng, i):
    lines = [f"{phrase(rng, 3)} の説明 {i}", phrase(rng, 4), "", f"Version 1.{i % 10} "
             + phrase(rng, 2), phrase(rng, 5)]
    return ("\r\n".join(lines[: rng.randrange(2, 6)]) + "\r\n").encode("cp932")


def binary(rng, size):
    return bytes(rng.randrange(256) for _ in range(size))


def main():
    tree, lists, count, archive_dir = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    rng = random.Random(16)
    archives = sorted(os.listdir(archive_dir))
    archive_bytes = {a: open(os.path.join(archive_dir, a), "rb").read() for a in archives}
    dirs = directories()
    for d in dirs:
        os.makedirs(os.path.join(tree, d), exist_ok=True)
    blobs = [binary(rng, rng.randrange(16, 3000)) for _ in range(64)]
    named = []  # (name, size) of the files the lists name
    for i in range(count):
        d = dirs[i % len(dirs)]
        stem = STEMS[i % len(STEMS)]
        digits = str(i)
        kind = rng.randrange(100)
        if kind < 28:
            ext, data = "TXT", text(rng, i)
        elif kind < 38:
            ext, data = "DOC", text(rng, i)
        elif kind < 41:
            archive = archives[i % len(archives)]
            ext, data = archive.rsplit(".", 1)[1].upper(), archive_bytes[archive]
        elif kind < 60:
            ext, data = "EXE", blobs[i % len(blobs)]
        else:
            ext, data = ["DAT", "COM", "MAG", "BIN"][i % 4], blobs[(i * 7) % len(blobs)]
        if i % 211 == 5:
            name = f"{stem.lower()}_long_name_{i}.{ext.lower()}"  # shown under an alias
        elif i % 307 == 7:
            name = f"表{digits[-5:]}.{ext}"  # a Shift-JIS 8.3 name
        else:
            name = f"{stem[: 8 - len(digits)] if len(digits) < 8 else ''}{digits}"[-8:] + "." + ext
        path = os.path.join(tree, d, name)
        with open(path, "wb") as f:
            f.write(data)
        t = BASE_TIME + i * 61
        os.utime(path, (t, t))
        if i % 3 != 2 and name.isascii() and "_" not in name:
            named.append((name, len(data)))
    for d in reversed(dirs):
        os.utime(os.path.join(tree, d), (BASE_TIME, BASE_TIME))

    for n in range(100):
        forum = os.path.join(lists, f"FORUM{n // 10:02d}")
        os.makedirs(forum, exist_ok=True)
        entries = named[n::100]
        layout = n % 3
        out = [f"; 生成したライブラリ {n}"]
        for k, (name, size) in enumerate(entries):
            date = f"{93 + k % 6:02d}-{1 + k % 12:02d}-{1 + k % 28:02d}"
            ident = f"PCS{n:02d}{k % 1000:03d}"
            desc = phrase(rng, rng.randrange(1, 4))
            field = f"{name:<12}{size:>7} "
            if layout == 0:
                out.append(f"{field}{date} {ident} {desc}")
            elif layout == 1:
                out.append(f"#{k % 10000:04d} {field}{date.replace('-', '/')} {ident} "
                           + rng.choice(CATEGORIES))
                out.append(f"      {desc}")
            else:
                out.append(f"[{name}]")
                out.append(f"={desc}")
        with open(os.path.join(forum, f"LIB{n % 10}.LST"), "wb") as f:
            f.write(("\r\n".join(out) + "\r\n").encode("cp932"))


main()
