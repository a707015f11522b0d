#!/usr/bin/env python3
"""Checks what the fuzz targets parsed against Python's own libraries.

The fuzz targets write one line per parse when $CORVANE_FUZZ_DIFF names a file (see
fuzz/fuzz_support.h): a kind, then hex fields. This script reads those lines on standard input:
  url      <text> <ok> <scheme> <userinfo> <host> <port> <path> <query> <fragment>
  resolve  <base> <reference> <ok> <result>
  escape   <text> <query escape> <identifier escape>
  page     <body> <ok> <data> <has_more> <next_cursor>
  apierror <body> <code> <message>
  instance <file> <failed> <api_key> <base_url>
  root     <file> <current_instance>
URLs go to urllib.parse for the parts both read the same way (see the comments below for what
is left out and why); escapes to urllib.parse.quote; bodies and files to json. Prints one line
per disagreement and "checked N" at the end; exits 1 when anything disagreed.
"""
import json
import re
import sys
import urllib.parse

SKIP = "skip"  # a case the two sides read differently by design: not compared

SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


# --- URLs ---------------------------------------------------------------------------------


def latin1(data):
    # One character per byte, so that positions and parts map back to the bytes exactly.
    return data.decode("latin-1")


def check_url(f):
    text, ok = f[0], f[1] == b"1"
    scheme, userinfo, host, port, path, query, fragment = (latin1(x) for x in f[2:9])
    if not ok:
        return SKIP  # we refuse more than Python does (control bytes, host characters, ports)
    try:
        theirs = urllib.parse.urlsplit(latin1(text))
        their_port = theirs.port
    except ValueError:
        # Python also checks what sits between brackets (an IPv6 address) and brackets anywhere
        # in the authority, and refuses non-ASCII authorities that normalise to delimiters.
        if "[" in latin1(text) or "]" in latin1(text) or max(text, default=0) >= 0x80:
            return SKIP
        return f"python refuses a URL we accept: {text!r}"
    netloc = (userinfo + "@" if "@" in theirs.netloc else "") + host + (":" + port if port else "")
    ours = (scheme, netloc, path, query, fragment)
    their_netloc = theirs.netloc
    if their_netloc.endswith(":") and not port:
        their_netloc = their_netloc[:-1]  # an empty port: Python keeps its colon, we drop it
    if ours != (theirs.scheme, their_netloc, theirs.path, theirs.query, theirs.fragment):
        return f"parts differ: {text!r}: ours {ours}, python {tuple(theirs)}"
    if port and their_port != int(port):
        return f"port differs: {text!r}"
    return None


def escape_unsafe(text):
    out = []
    for byte in text.encode("latin-1"):
        if byte <= 0x20 or byte >= 0x7F or chr(byte) in '"<>\\^`{|}':
            out.append("%%%02X" % byte)
        else:
            out.append(chr(byte))
    return "".join(out)


def check_resolve(f):
    base, reference, ok, result = latin1(f[0]), latin1(f[1]), f[2] == b"1", latin1(f[3])
    # Python's urljoin follows the old rules where they differ from today's: it treats a
    # reference with the base's own scheme as relative, keeps dot segments after a new
    # authority, folds empty segments ("a//b") and resolves bases without an authority its own
    # way. Those cases are left out.
    if not ok or SCHEME.match(reference) or reference.startswith("//"):
        return SKIP
    try:
        base_parts = urllib.parse.urlsplit(base)
    except ValueError:
        return SKIP  # a base Python refuses (see check_url)
    # Python resolves references only against the schemes it knows to be hierarchical.
    if base_parts.scheme not in ("http", "https") or not base_parts.netloc or "//" in base_parts.path + reference:
        return SKIP
    if not base_parts.path and reference[:1] not in ("", "/", "?", "#"):
        return SKIP
    # For an empty reference urljoin gives back the base whole, fragment included; today's
    # rules drop the base's fragment.
    if not reference and base_parts.fragment:
        return SKIP
    # urljoin splits ";parameters" off the last segment and drops them when empty ("d;" comes
    # back as "d"); a path is a path to us, so any ";" in one is left out.
    if ";" in base_parts.path or ";" in re.split(r"[?#]", reference, maxsplit=1)[0]:
        return SKIP
    theirs = urllib.parse.urlsplit(urllib.parse.urljoin(base, reference))
    expected = (theirs.scheme, theirs.netloc, escape_unsafe(theirs.path),
                escape_unsafe(theirs.query), theirs.fragment)
    ours = tuple(urllib.parse.urlsplit(result))
    if ours != expected:
        return f"resolution differs: {base!r} + {reference!r}: ours {ours}, python {expected}"
    return None


def check_escape(f):
    text, query, ident = f
    if urllib.parse.quote_plus(text, safe="").encode() != query:
        return f"query escape differs: {text!r} -> {query!r}"
    if urllib.parse.quote(text, safe="$&+:=@").encode() != ident:
        return f"identifier escape differs: {text!r} -> {ident!r}"
    return None


# --- JSON bodies and files ----------------------------------------------------------------


class Members(list):
    """An object's members in order, duplicates kept (the last one wins, as in our decoder)."""


def parse(data):
    return json.loads(data.decode("utf-8", "surrogateescape"), object_pairs_hook=Members,
                      parse_constant=lambda name: (_ for _ in ()).throw(ValueError(name)))


def fold(key):
    # Simple lower-case mapping, character by character, as our decoder compares keys.
    return "".join(c.lower()[0] for c in key)


def member(obj, key):
    """The value of the last member matching `key` (exactly or in another letter case)."""
    for name, value in reversed(obj):
        if name == key or fold(name) == key:
            return True, value
    return False, None


def as_bytes(text):
    # Our decoder turns bytes of invalid UTF-8 and lone surrogate escapes into U+FFFD.
    return "".join("\ufffd" if 0xD800 <= ord(c) <= 0xDFFF else c for c in text).encode()


class WrongType(Exception):
    pass


def typed(obj, key, kind, empty):
    found, value = member(obj, key)
    if not found or value is None:
        return empty
    if not isinstance(value, kind):
        raise WrongType(key)
    return value


def parsed_object(data):
    """The document as members, None for null; raises ValueError for anything else."""
    value = parse(data)
    if value is not None and not isinstance(value, Members):
        raise ValueError("not an object")
    return Members() if value is None else value


def check_page(f):
    body, ok, data, has_more, cursor = f[0], f[1] == b"1", f[2], f[3] == b"1", f[4]
    try:
        obj = parsed_object(body)
        found, items = member(obj, "data")
        if items is not None and (not isinstance(items, list) or isinstance(items, Members)):
            raise WrongType("data")
        expected_more = typed(obj, "has_more", bool, False)
        expected_cursor = typed(obj, "next_cursor", str, "")
    except RecursionError:
        return SKIP
    except (ValueError, WrongType):
        return None if not ok else f"we read a page python refuses: {body!r}"
    if not ok:
        return f"we refuse a page python reads: {body!r}"
    if (parse(data) if data else None) != (items if found else None):
        return f"data differs: {body!r}"
    if has_more != expected_more or cursor != as_bytes(expected_cursor):
        return f"has_more or next_cursor differs: {body!r}"
    return None


def check_apierror(f):
    body, code, message = f
    expected = (b"", b"")
    try:
        obj = parsed_object(body)
        found, error = member(obj, "error")
        if found and error is not None:
            if not isinstance(error, Members):
                raise WrongType("error")
            expected = (as_bytes(typed(error, "code", str, "")),
                        as_bytes(typed(error, "message", str, "")))
    except RecursionError:
        return SKIP
    except (ValueError, WrongType):
        pass
    if (code, message) != expected:
        return f"API error differs: {body!r}: ours {(code, message)}, python {expected}"
    return None


def check_instance(f):
    content, failed, api_key, base_url = f[0], f[1] == b"1", f[2], f[3]
    try:
        obj = parsed_object(content)
    except RecursionError:
        return SKIP
    except ValueError:
        if not failed or api_key or base_url:
            return f"an instance file python refuses reads: {content!r}"
        return None
    wrong = False
    fields = []
    for key in ("api_key", "base_url"):
        try:
            fields.append(as_bytes(typed(obj, key, str, "")))
        except WrongType:
            wrong = True
            fields.append(b"")
    if (failed, api_key, base_url) != (wrong, *fields):
        return f"instance file read differs: {content!r}: ours {(failed, api_key, base_url)}"
    return None


def check_root(f):
    content, current = f
    try:
        expected = as_bytes(typed(parsed_object(content), "current_instance", str, ""))
    except RecursionError:
        return SKIP
    except (ValueError, WrongType):
        expected = b""
    if current != expected:
        return f"root file read differs: {content!r}: ours {current!r}, python {expected!r}"
    return None


CHECKS = {
    "url": check_url,
    "resolve": check_resolve,
    "escape": check_escape,
    "page": check_page,
    "apierror": check_apierror,
    "instance": check_instance,
    "root": check_root,
}


def main():
    sys.setrecursionlimit(10000)
    checked = skipped = failed = 0
    for line in sys.stdin:
        kind, *fields = line.split(" ")
        problem = CHECKS[kind]([bytes.fromhex(x.strip()) for x in fields])
        checked += 1
        if problem == SKIP:
            skipped += 1
        elif problem:
            failed += 1
            print(problem)
    print(f"checked {checked}: {checked - skipped} compared, {skipped} outside the common ground")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
