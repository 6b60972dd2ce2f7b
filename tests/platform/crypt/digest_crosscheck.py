"""Random digest and HMAC-MD5 cases with python's hashlib and hmac as the
reference. Prints one case a line: algorithm, key hex, message hex, digest
hex ("-" stands for empty)."""
import hashlib
import hmac
import random
import sys


def hx(b):
    return b.hex() if b else "-"


def main():
    count = int(sys.argv[1])
    rng = random.Random(20261227)
    lengths = [0, 1, 55, 56, 63, 64, 65, 127, 128, 1000]
    for i in range(count):
        n = lengths[i] if i < len(lengths) else rng.randrange(0, 3000)
        msg = bytes(rng.randrange(256) for _ in range(n))
        for alg in ("md5", "sha1", "sha256"):
            print(alg, "-", hx(msg), hashlib.new(alg, msg).hexdigest())
        key = bytes(rng.randrange(256) for _ in range(rng.choice([0, 1, 16, 63, 64, 65, 200])))
        print("hmacmd5", hx(key), hx(msg), hmac.new(key, msg, "md5").hexdigest())


main()
