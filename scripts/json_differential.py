#!/usr/bin/env python3
"""Checks our JSON layer against Python's json module.

Reads lines from standard input, each a kind and hex fields:
  doc <valid 0|1> <document> <our compact output, empty when invalid>
  str <text> <our encoded string literal>
For documents, Python must agree on validity, and our compact output must parse to the same
value. For strings (valid UTF-8 only), our literal must parse back to the text. Prints one line
per disagreement and "checked N" at the end; exits 1 when anything disagreed.
"""
import json
import sys


def reject_constant(name):
    raise ValueError(f"not JSON: {name}")


def parse(data):
    # Bytes that are not UTF-8 map to lone surrogates, which Python accepts inside strings
    # and rejects elsewhere, just as a byte-oriented parser does.
    return json.loads(data.decode("utf-8", "surrogateescape"), parse_constant=reject_constant)


def python_valid(data):
    try:
        parse(data)
        return True
    except (ValueError, RecursionError):
        return False


def check_doc(fields):
    ours_valid, doc, compact = fields[0] == "1", bytes.fromhex(fields[1]), bytes.fromhex(
        fields[2] if len(fields) > 2 else "")
    try:
        expected = parse(doc)
    except RecursionError:
        return None  # deeper than Python's own limit: nothing to compare
    except ValueError:
        expected = None
        theirs_valid = False
    else:
        theirs_valid = True
    if ours_valid != theirs_valid:
        return f"validity differs (ours {ours_valid}, python {theirs_valid}): {doc!r}"
    if not ours_valid:
        return None
    try:
        same = parse(compact) == expected
    except ValueError as error:
        return f"compact output does not parse ({error}): {doc!r} -> {compact!r}"
    if not same:
        return f"compact output parses differently: {doc!r} -> {compact!r}"
    return None


def check_str(fields):
    text, encoded = bytes.fromhex(fields[0]), bytes.fromhex(fields[1])
    try:
        expected = text.decode("utf-8")
    except UnicodeDecodeError:
        return None
    if json.loads(encoded.decode("utf-8")) != expected:
        return f"encoded string parses differently: {text!r} -> {encoded!r}"
    return None


def main():
    checked = failed = 0
    for line in sys.stdin:
        kind, *fields = line.split(" ")
        fields = [f.strip() for f in fields]
        problem = check_doc(fields) if kind == "doc" else check_str(fields)
        checked += 1
        if problem:
            failed += 1
            print(problem)
    print(f"checked {checked}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
