#!/usr/bin/env python3
"""Writes one list page of space records, {"data":[...],"has_more":false,"next_cursor":null},
of about the given size, for the large-reply benchmark. The records look like the service's:
identifiers, names with non-ASCII letters and escapes, nulls, numbers, nested objects, and
long descriptions. No number has a fraction of zero ("1.0"), which `jq .` would print as "1", so
that a faithful pretty-printer gives exactly the bytes of `jq .`. The output is the same for the
same size.

With --dense the records are the short ones an API mostly sends, shaped like corvane-emulator's
cases: about 250 bytes and 25 tokens each (ids, timestamps, small numbers, enums, booleans,
nulls, a small nested object and array), so that the tokens, not the bytes, cost the time.

Usage: bench/gen_page.py [--dense] MEGABYTES > page.json
"""
import json
import random
import sys

WORDS = ("case space review ticket follow-up agent <urgent> & \"quoted\" déjà vu naïve "
         "invoice 2024 report owner queue backlog escalation\tnote line\nbreak").split(" ")


def record(rng, index):
    return {
        "id": "spc_%024x" % rng.getrandbits(96),
        "name": "Space %d %s" % (index, rng.choice(WORDS)),
        "description": " ".join(rng.choice(WORDS) for _ in range(rng.randint(40, 160))),
        "archived": index % 7 == 0,
        "owner_id": None if index % 5 == 0 else "usr_%024x" % rng.getrandbits(96),
        "stats": {"cases": rng.randint(0, 5000), "open_ratio": round(rng.uniform(0.001, 0.999), 4),
                  "tags": [rng.choice(WORDS) for _ in range(rng.randint(0, 4))]},
        "created_at": "2026-%02d-%02dT10:%02d:00Z" % (1 + index % 12, 1 + index % 28, index % 60),
        "updated_at": "2026-12-15T08:00:00.123456Z",
    }


STATUSES = ("open", "pending", "closed", "escalated")
PRIORITIES = ("low", "normal", "high", "urgent")


def dense_record(rng, index):
    return {
        "id": "cas_%016x" % rng.getrandbits(64),
        "space_id": "spc_%08x" % rng.getrandbits(32),
        "status": rng.choice(STATUSES),
        "priority": rng.choice(PRIORITIES),
        "number": index + 1,
        "score": rng.randint(0, 100),
        "archived": index % 9 == 0,
        "assignee_id": None if index % 3 == 0 else "usr_%08x" % rng.getrandbits(32),
        "counts": {"notes": rng.randint(0, 40), "files": rng.randint(0, 9)},
        "labels": [rng.choice(WORDS[:4]) for _ in range(rng.randint(0, 2))],
        "created_at": "2026-%02d-%02dT10:%02d:00Z" % (1 + index % 12, 1 + index % 28, index % 60),
        "updated_at": "2026-12-15T08:00:00Z",
    }


def main():
    dense = sys.argv[1] == "--dense"
    target = int(sys.argv[-1]) * 1000 * 1000
    make = dense_record if dense else record
    rng = random.Random(9)
    out = sys.stdout
    out.write('{"data":[')
    written = 9
    index = 0
    while written < target:
        text = ("," if index else "") + json.dumps(make(rng, index), ensure_ascii=False,
                                                   separators=(",", ":"))
        out.write(text)
        written += len(text.encode())
        index += 1
    out.write('],"has_more":false,"next_cursor":null}')


if __name__ == "__main__":
    main()
