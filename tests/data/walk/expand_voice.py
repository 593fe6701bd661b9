#!/usr/bin/env python3
"""Reference expander of walking voice code strings.

A voice code string holds tokens: "<C:n>" names phrase n of the phrase table
(0-108), "<S:u1,u2,...>" carries literal UTF-16 code units in decimal. Text
outside tokens is dropped; a "<" without a later ">" is skipped.

Usage:
  expand_voice.py rows FILE.tsv     one line per case row: RESULT LENGTH HEX
  expand_voice.py random COUNT SEED one line per generated string:
                                    CODESHEX RESULT LENGTH HEX
HEX is the expanded text as 4-digit hex UTF-16 units ("-" when empty);
LENGTH counts the terminating 0 (0 for an empty text or a failure).
Rows of FILE.tsv: codes, result, length, text (UTF-8); "#" lines are notes.
"""
import random
import sys

PHRASES = [
    "沿", "道路", "马路", "路口", "向", "出发", "到达", "随后", "按", "图示",
    "到", "前往", "方向", "红绿灯", "过", "从", "东", "南", "西", "北",
    "左", "右", "东北", "东南", "西北", "西南", ",", ".", "当前位置", "天桥",
    "地下通道", "公园", "广场", "阶梯", "环岛", "转弯", "直行", "右前方", "右转", "右后方",
    "左后方", "左转", "左前方", "往回走", "继续向前", "过马路", "您", "已", "附近", "目的地",
    "在", "当前", "侧", "前方", "途经", "继续", "您已偏离路线", "叮", "已为您重新规划路线",
    "重新规划路线失败",
    "模拟引导开始", "模拟引导结束", "行程引导开始", "行程引导结束", "卫星信号正常",
    "卫星信号弱", "网络未连接", "途径点", "骑形", "最",
    "中间", "靠", "并", "步行导航开始", "步行导航结束", "骑行导航开始", "骑行导航结束",
    "乘", "轮渡", "请",
    "室内", "路线", "步行", "起点", "室内导航开始", "室内导航结束",
    "室内导航结束，即将进入室外导航", "请先走近室内以开启室内导航", "您已偏航，为您重新规划路线",
    "车速过快，请减速慢行",
    "即将", "跑步", "暂停", "注意", "安全", "上", "进", "走到", "全程", "预计",
    "千", "米", "小时", "分钟", "岔路", "行走", "下", "前行", "经过",
]
assert len(PHRASES) == 109

SPECIAL_CHARS = 511


def units_of(text):
    data = text.encode("utf-16-le")
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]


def read_decimal(units):
    """Optional sign and decimal digits at the start; None without a digit."""
    i, neg = 0, False
    if units and units[0] in (ord("-"), ord("+")):
        neg = units[0] == ord("-")
        i = 1
    digits = ""
    while i < len(units) and ord("0") <= units[i] <= ord("9"):
        digits += chr(units[i])
        i += 1
    if not digits:
        return None
    v = int(digits)
    return -v if neg else v


def find(units, pattern, start=0):
    for i in range(start, len(units) - len(pattern) + 1):
        if units[i:i + len(pattern)] == pattern:
            return i
    return -1


def expand(units):
    """(result, expanded units); result 1 done, 2 unreadable token."""
    out = []
    i = 0
    while i < len(units):
        if units[i] != ord("<"):
            i += 1
            continue
        j = find(units, [ord(">")], i + 1)
        if j < 0:
            i += 1
            continue
        tok = units[i:j + 1]
        i = j + 1
        c = find(tok, units_of("C:"))
        if c >= 0:
            code = read_decimal(tok[c + 2:-1])
            if code is None or not 0 <= code <= 108:
                return 2, []
            out += units_of(PHRASES[code])
            continue
        s = find(tok, units_of("S:"))
        if s < 0:
            return 2, []
        body = tok[s + 2:-1][:SPECIAL_CHARS]
        pieces, cur = [], []
        for u in body:
            if u == ord(","):
                pieces.append(cur)
                cur = []
            else:
                cur.append(u)
        pieces.append(cur)
        values = []
        for p in pieces:
            v = read_decimal(p)
            values.append(0 if v is None else v)
        if any(v < 0 or v > 0xFFFF for v in values):
            return 2, []
        for v in values:
            if v == 0:
                break
            out.append(v)
    return 1, out


def line(result, out):
    length = len(out) + 1 if result == 1 and out else 0
    text = "".join("%04x" % u for u in out) if result == 1 and out else "-"
    return "%d %d %s" % (result, length, text)


def rows(path):
    with open(path, encoding="utf-8") as f:
        for raw in f:
            raw = raw.rstrip("\n")
            if raw.startswith("#") or not raw.strip():
                continue
            codes = raw.split("\t")[0]
            print(line(*expand(units_of(codes))))


def random_codes(rng):
    def number():
        return str(rng.choice([0, 1, 7, 26, 53, 108, 109, 255, 65535, 65536, 70000,
                               rng.randrange(0, 120), rng.randrange(0, 70000), rng.randrange(0, 10 ** 9)]))

    def special(n):
        vals = [number() if rng.random() < 0.2 else str(rng.randrange(1, 0xD800)) for _ in range(n)]
        return "<S:" + ",".join(vals) + ">"

    frags = [
        lambda: "<", lambda: ">", lambda: "C:", lambda: "S:", lambda: ",", lambda: "-", lambda: "+",
        lambda: number(), lambda: "abc", lambda: "中", lambda: " ", lambda: "<C:", lambda: "<S:",
        lambda: "<C:%d>" % rng.randrange(-3, 113),
        lambda: "<C:%s>" % rng.choice(["", "x", "-", "+5", "07", " 5", "5x"]),
        lambda: special(rng.randrange(0, 6)),
        lambda: special(rng.randrange(200, 320)) if rng.random() < 0.1 else "<S:>",
    ]
    return "".join(rng.choice(frags)() for _ in range(rng.randrange(0, 13)))


def random_cases(count, seed):
    rng = random.Random(seed)
    for _ in range(count):
        units = units_of(random_codes(rng))
        codes_hex = "".join("%04x" % u for u in units) or "-"
        print(codes_hex, line(*expand(units)))


def main(argv):
    if len(argv) == 3 and argv[1] == "rows":
        rows(argv[2])
    elif len(argv) == 4 and argv[1] == "random":
        random_cases(int(argv[2]), int(argv[3]))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
