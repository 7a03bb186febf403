#!/usr/bin/env python3
"""Writes the standard console stream used by bench_term: about 8 MiB of what a module and
the screens send to a terminal (CR LF text lines, SGR colours, cursor moves, erase-line,
clear-screen, Japanese UTF-8, half-width katakana, long wrapping lines). Fixed seed, so the
same bytes every time.

Usage: gen_console_stream.py OUTPUT [SIZE_BYTES]
"""
import random
import sys

SEED = 20261214
DEFAULT_SIZE = 8 * 1024 * 1024

WORDS = ("sensor node temp humid lqi batt adc seq ack relay dio pwm rx tx ok err "
         "ravavaz commander monitor firmware verify erase write block module").split()
HIRAGANA = [chr(c) for c in range(0x3041, 0x3094)]
KANJI = list("温度湿度電圧受信送信中継接続確認書込消去検証失敗成功番号設定画面終了開始")
KATAKANA_HALF = [chr(c) for c in range(0xFF66, 0xFF9E)]


def ascii_text(rnd, n):
    out = []
    while sum(len(w) + 1 for w in out) < n:
        w = rnd.choice(WORDS)
        if rnd.random() < 0.3:
            w = f"{w}={rnd.randint(0, 65535):04X}"
        out.append(w)
    return " ".join(out)[:n]


def sgr(rnd):
    k = rnd.random()
    if k < 0.4:
        return f"\x1b[{rnd.randint(30, 37)}m"
    if k < 0.6:
        return f"\x1b[{rnd.randint(30, 37)};{rnd.randint(40, 47)}m"
    if k < 0.75:
        return rnd.choice(["\x1b[1m", "\x1b[4m", "\x1b[7m"])
    return "\x1b[0m"


def line(rnd):
    k = rnd.random()
    if k < 0.30:  # plain log line
        return ascii_text(rnd, rnd.randint(20, 100)) + "\r\n"
    if k < 0.50:  # coloured fields
        parts = [sgr(rnd) + ascii_text(rnd, rnd.randint(4, 18)) for _ in range(rnd.randint(2, 5))]
        return " ".join(parts) + "\x1b[0m\r\n"
    if k < 0.62:  # Japanese with some ASCII
        s = "".join(rnd.choice(HIRAGANA + KANJI) for _ in range(rnd.randint(8, 45)))
        return f"{ascii_text(rnd, 8)} {s} {rnd.randint(0, 999)}\r\n"
    if k < 0.70:  # half-width katakana
        s = "".join(rnd.choice(KATAKANA_HALF) for _ in range(rnd.randint(10, 70)))
        return s + "\r\n"
    if k < 0.78:  # long line that wraps
        return ascii_text(rnd, rnd.randint(150, 480)) + "\r\n"
    if k < 0.90:  # a screen redrawing a field: move, erase, write
        r, c = rnd.randint(1, 40), rnd.randint(1, 120)
        seq = f"\x1b[{r};{c}H" + rnd.choice(["\x1b[K", "\x1b[2K", "\x1b[1K", ""])
        return seq + sgr(rnd) + ascii_text(rnd, rnd.randint(5, 30)) + "\x1b[0m"
    if k < 0.995:  # relative moves
        moves = "".join(f"\x1b[{rnd.randint(0, 9)}{rnd.choice('ABCDG')}" for _ in range(rnd.randint(1, 4)))
        return moves + ascii_text(rnd, rnd.randint(3, 20))
    return "\x1b[2J\x1b[H"


def main():
    out = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) > 2 else DEFAULT_SIZE
    rnd = random.Random(SEED)
    chunks, total = [], 0
    while total < size:
        b = line(rnd).encode("utf-8")
        chunks.append(b)
        total += len(b)
    data = b"".join(chunks)[:size]
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
