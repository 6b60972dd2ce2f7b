"""Generated JSON documents with python's json module as the reference.

  docs N   one document a line, "doc <hex>", followed by its lookups:
           "get <hex path> raw|string|int <hex expected>"
           and array splits: "split <hex array text> <hex element>..."
  jwt N    "<hex token> <hex payload>"
Every expected raw text is checked here with json.loads before it is
printed, so the scanner is compared with what python reads."""
import base64
import json
import random
import sys

rng = random.Random(61227)
WS = [" ", "\t", "\r\n", "\n", ""]
POOL = list("abcXYZ019 -_/") + ['"', "\\", "\n", "\t", "\b", "\f", "\r", "\x01", "\x1f",
                                "\u00e9", "\u4e2d", "\u20ac", "\U0001F600", "{", "}", "[", "]",
                                ":", ","]
SHORT = {'"': '\\"', "\\": "\\\\", "\n": "\\n", "\t": "\\t", "\b": "\\b", "\f": "\\f",
         "\r": "\\r", "/": "\\/"}


def hx(text):
    data = text.encode("utf-8") if isinstance(text, str) else text
    return data.hex() if data else "-"


def ws():
    return rng.choice(WS) if rng.random() < 0.5 else ""


def u_escape(ch):
    code = ord(ch)
    units = [code] if code < 0x10000 else [0xD800 + ((code - 0x10000) >> 10),
                                           0xDC00 + ((code - 0x10000) & 0x3FF)]
    out = ""
    for unit in units:
        digits = "%04x" % unit
        out += "\\u" + (digits.upper() if rng.random() < 0.5 else digits)
    return out


def encode_string(value):
    out = '"'
    for ch in value:
        must = ch in '"\\' or ord(ch) < 0x20
        choice = rng.random()
        if not must and choice < 0.6:
            out += ch
        elif ch in SHORT and choice < 0.85:
            out += SHORT[ch]
        else:
            out += u_escape(ch)
    return out + '"'


def gen_string():
    n = rng.randrange(0, 12)
    chars = [rng.choice(POOL) for _ in range(n)]
    # Every quotation mark at either end of a value is stripped before it is
    # unescaped, so generated strings never begin or end with one.
    while chars and chars[0] == '"':
        chars.pop(0)
    while chars and chars[-1] == '"':
        chars.pop()
    return "".join(chars)


def gen_key(used):
    while True:
        key = "".join(rng.choice("abcdefgHIJK_09") for _ in range(rng.randrange(1, 6)))
        if key.lower() not in used:
            used.add(key.lower())
            return key


# Values are (text, python value, members); members is the list of
# (key, text, value) of an object, None for anything else.
def gen_value(depth, arrays):
    kind = rng.random()
    if depth < 3 and kind < 0.25:
        return gen_object(depth + 1, arrays)
    if depth < 3 and kind < 0.4:
        return gen_array(depth, arrays)
    if kind < 0.6:
        s = gen_string()
        return encode_string(s), s, None
    if kind < 0.8:
        n = rng.choice([0, 7, -17, 2**31 - 1, 2**31, -2**31, -2**31 - 1, 10**20, -10**19,
                        rng.randrange(-10**6, 10**6)])
        return str(n), n, None
    if kind < 0.9:
        f = round(rng.uniform(-1000, 1000), 2)
        return repr(f), f, None
    lit = rng.choice(["true", "false", "null"])
    return lit, json.loads(lit), None


def gen_array(depth, arrays):
    items = [gen_value(depth + 1, arrays) for _ in range(rng.randrange(0, 5))]
    text = "[" + ws()
    expected = []
    for i, (t, v, _) in enumerate(items):
        text += t
        if i + 1 < len(items):
            # White space in front of a comma stays with the element.
            gap = ws()
            text += gap + "," + ws()
            expected.append(t + gap)
        else:
            expected.append(t)
    text += ws() + "]"
    for e, (_, v, _) in zip(expected, items):
        assert json.loads(e) == v
    arrays.append((text, expected))
    return text, [v for _, v, _ in items], None


def gen_object(depth, arrays):
    used = set()
    members = []
    for _ in range(rng.randrange(0 if depth else 1, 6)):
        key = gen_key(used)
        text, value, _inner = gen_value(depth, arrays)
        members.append((key, text, value, _inner))
    body = ",".join(ws() + '"' + k + '"' + ws() + ":" + ws() + t + ws() for k, t, _, _ in members)
    return "{" + body + ws() + "}", {k: v for k, _, v, _ in members}, members


def expected_int(value):
    if isinstance(value, bool) or value is None or isinstance(value, (str, list, dict)):
        return 0
    n = int(value)  # truncates toward zero, as reading digits up to the "." does
    return max(-2**31, min(2**31 - 1, n))


def lookups(members, loaded):
    rows = []
    for _ in range(8):
        level, value, path = members, loaded, []
        while True:
            key, text, _, inner = rng.choice(level)
            seg = "".join(c.upper() if rng.random() < 0.3 else c for c in key)
            path.append(rng.choice(["", " ", "\t"]) + seg + rng.choice(["", " "]))
            value = value[key]
            if inner and rng.random() < 0.6:
                level = inner
                continue
            break
        assert json.loads(text) == value
        p = ":".join(path)
        rows.append("get %s raw %s" % (hx(p), hx(text)))
        if isinstance(value, str):
            rows.append("get %s string %s" % (hx(p), hx(value)))
        rows.append("get %s int %s" % (hx(p), hx(str(expected_int(value)))))
    return rows


def docs(count):
    for _ in range(count):
        arrays = []
        text, value, members = gen_object(0, arrays)
        assert json.loads(text) == value
        print("doc", hx(text))
        for row in lookups(members, value):
            print(row)
        for array_text, elements in arrays:
            print("split", hx(array_text), *[hx(e) for e in elements])


def jwt(count):
    for i in range(count):
        claims = {"upn": gen_string(), "n": rng.randrange(-10**12, 10**12), "i": i}
        payload = json.dumps(claims, ensure_ascii=rng.random() < 0.5).encode()
        b64 = base64.urlsafe_b64encode(payload).rstrip(b"=").decode()
        head = base64.urlsafe_b64encode(b'{"alg":"RS256"}').rstrip(b"=").decode()
        token = head + "." + b64 + "." + ("sig" if i % 2 else "")
        print(hx(token), hx(payload))


mode, count = sys.argv[1], int(sys.argv[2])
{"docs": docs, "jwt": jwt}[mode](count)
