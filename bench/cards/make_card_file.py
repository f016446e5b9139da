#!/usr/bin/env python3
"""make_card_file.py OUT.tvk CARDS: a card file of CARDS cards and its report OUT.dfr.

The cards have the layout of examples/tovik.cfg (disk and directory on line 3, forum ID and
library on line 4, members on line 5, the description on line 7), Shift-JIS and CR LF as the
card writer writes them: names of many stems and extensions, archives with one to eight
members (some Japanese), Japanese descriptions and categories, about 250 files a disk in a few
directories. The same CARDS always give the same bytes (a fixed seed).
"""
import random
import sys

STEMS = ["GAME", "STAR", "FONT", "TOOL", "MEMO", "NOTE", "EDIT", "DRAW", "PLAY", "TERM",
         "MAIL", "CHAT", "DISK", "COPY", "SORT", "CALC", "TIME", "MUSI", "SHOO", "PUZZ",
         "RPG", "ADV", "SLG", "MML", "FM", "PCM", "GRA", "PIC", "MAG", "DOC"]
EXTENSIONS = [("LZH", True), ("ZIP", True), ("LZH", True), ("TXT", False), ("DOC", False),
              ("EXE", False), ("COM", False), ("DAT", False), ("MAG", False), ("BAT", False)]
MEMBER_EXTENSIONS = ["EXE", "COM", "DAT", "DOC", "TXT", "CFG", "FNT", "MML", "PIC", "BIN"]
JAPANESE_MEMBERS = ["説明書", "表紙", "読んでね", "取扱説明", "更新履歴", "遊び方"]
WORDS = ["ゲーム", "フォント", "エディタ", "ツール", "音楽", "画像", "ビットマップ", "シューティング",
         "パズル", "ＲＰＧ", "通信", "ターミナル", "ユーティリティ", "サンプル", "メモ帳", "日記",
         "完全版", "体験版", "最新版", "修正版", "集", "ﾃﾞｰﾀ", "ｿﾌﾄ", "漢字", "辞書", "変換",
         "表示", "高速", "拡張", "マクロ", "スクリプト", "データ集", "宇宙", "迷路", "将棋", "麻雀"]
CATEGORIES = ["ゲーム", "ツール", "文書", "メモ", "音楽", "画像", "通信", "フォント"]
DIRECTORIES = ["", "", "", "SUB\\", "GAMES\\", "TOOLS\\", "DOC\\", "GAMES\\OLD\\"]
FORUMS = ["FORUMA:LIB1.LST", "FORUMA:LIB4.LST", "FORUMB:LIB2.LST", "FORUMC:LIB3.LST",
          "FORUMD:LIB7.LST"]
FILES_PER_DISK = 250


def name83(rng):
    stem = rng.choice(STEMS)
    stem += str(rng.randrange(10 ** (8 - len(stem))))[: 8 - len(stem)]
    return stem[:8]


def card(rng, disk, directory):
    stem = name83(rng)
    ext, archive = rng.choice(EXTENSIONS)
    size = rng.randrange(20, 1_500_000)
    date = f"{rng.randrange(86, 100):02d}-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d}"
    time = f"{rng.randrange(24):02d}:{rng.randrange(60):02d}"
    first = f"{stem:<8} {ext:<3} {size:>9} {date} {time}" + (f"  {ext}" if archive else "")
    listed = rng.random() < 0.7
    category = rng.choice(CATEGORIES) if listed and rng.random() < 0.5 else ""
    place = f"{disk:<12}{directory}".rstrip()
    library = ""
    if listed:
        library = rng.choice(FORUMS)
        if rng.random() < 0.8:
            library = f"PCS{rng.randrange(100000):05d} {library}"
    if archive:
        members = []
        for _ in range(rng.randrange(1, 9)):
            if rng.random() < 0.1:
                members.append(f"{rng.choice(JAPANESE_MEMBERS)}.TXT")
            else:
                members.append(f"{name83(rng)}.{rng.choice(MEMBER_EXTENSIONS)}")
        contents = " ".join(members)
    else:
        contents = f"{stem}.{ext}"
    description = ""
    if listed:
        description = "".join(rng.choice(WORDS) for _ in range(rng.randrange(1, 5)))
        if rng.random() < 0.3:
            description += " " + rng.choice(WORDS)
    return [first, category, place, library, contents, "", description, "", "", ""]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_card_file.py OUT.tvk CARDS")
    out, count = sys.argv[1], int(sys.argv[2])
    rng = random.Random(15)
    disks = []
    with open(out, "wb") as cards:
        chunk = []
        for n in range(count):
            if n % FILES_PER_DISK == 0:
                disks.append(f"DISK{len(disks) + 1:05d}")
                directory = ""
            if rng.random() < 0.05:
                directory = rng.choice(DIRECTORIES)
            chunk.append("\r\n".join(card(rng, disks[-1], directory)) + "\r\n")
            if len(chunk) == 10000:
                cards.write("".join(chunk).encode("cp932"))
                chunk = []
        cards.write("".join(chunk).encode("cp932"))
    report = out[:-4] + ".dfr" if out.lower().endswith(".tvk") else out + ".dfr"
    with open(report, "wb") as lines:
        for disk in sorted(disks):
            free = rng.randrange(0, 1_261_568)
            line = f"{disk:<11} | {free:>9}バイト | {1_261_568:>9}バイト\n"
            lines.write(line.encode("cp932"))


if __name__ == "__main__":
    main()
