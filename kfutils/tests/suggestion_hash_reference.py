#!/usr/bin/env python3
"""Reference values of the suggestion dictionary's two hashes.

Written apart from the C++ code, from the definitions alone, to give
SuggestionDictTest its golden values. Run it and compare with the table in
SuggestionDictTest.cpp (HashTest.GoldenValues).
"""

MASK32 = 0xFFFFFFFF


def units(text):
    """The UTF-16 code units of a text."""
    data = text.encode("utf-16-le")
    return [data[i] | (data[i + 1] << 8) for i in range(0, len(data), 2)]


def lower_c_locale(unit):
    return unit + 32 if 0x41 <= unit <= 0x5A else unit


def prefix_hash(text):
    h = 0x9DC5
    for u in units(text):
        h = ((h * 0x193) ^ lower_c_locale(u)) % 65536
    return h


def rotl(value, bits):
    return ((value << bits) | (value >> (32 - bits))) & MASK32


def word_hash(text):
    seed = 0
    for u in units(text):
        k = (u * 0xCC9E2D51) & MASK32
        k = rotl(k, 15)
        k = (k * 0x1B873593) & MASK32
        seed ^= k
        seed = rotl(seed, 13)
        seed = (seed * 5 + 0xE6546B64) & MASK32
    return seed


SAMPLES = ["", "a", "A", "north gate", "North Gate", "Gr\u00fc\u00dfe", "\u6771\u4eac", "x\U0001F600"]

if __name__ == "__main__":
    for sample in SAMPLES:
        escaped = "".join(c if 0x20 <= ord(c) < 0x7F else "\\u%04X" % ord(c) if ord(c) < 0x10000
                          else "\\U%08X" % ord(c) for c in sample)
        print('{u"%s", 0x%04X, 0x%08Xu},' % (escaped, prefix_hash(sample), word_hash(sample)))
