#!/usr/bin/env bash
# Seeds the fuzzers: every document of the BSON corpus for the loader, a few
# shell-style queries for the JSON reader.
set -euo pipefail
out="$1"
mkdir -p "$out/bson" "$out/json" "$out/cursor" "$out/session"
# The sample sessions, one of every kind.
cp samples/sessions/* "$out/session/"
python3 - "$out/bson" tests/data/bson-corpus/*.json <<'PY'
import json, sys, hashlib, pathlib
target = pathlib.Path(sys.argv[1])
for name in sys.argv[2:]:
    suite = json.load(open(name))
    cases = [c.get("canonical_bson") for c in suite.get("valid", [])] + [c.get("bson") for c in suite.get("decodeErrors", [])]
    for hexed in filter(None, cases):
        data = bytes.fromhex(hexed)
        (target / hashlib.sha1(data).hexdigest()).write_bytes(data)
PY
i=0
for query in '{a: 1, $or: [{b: 2}, {c: "x"}]}' '{"a":[1,2,],}' '{d: ISODate("2020-01-02T03:04:05.678+02:00")}' \
             '{d: new Date(2020, 1, 2), n: null, t: true, f: false}' '{x: -1.5e3, y: 3000000000, s: "\u00e9\n"}' \
             '{a: {b: [{c: NaN}, Infinity, -Infinity]}}'; do
  printf '%s' "$query" > "$out/json/seed$i"
  i=$((i + 1))
done

# Cursor replies for the reply walker, encoded with Debian's python3-bson.
/usr/bin/python3 - "$out/cursor" <<'PY'
import sys, pathlib, bson
from bson.int64 import Int64
target = pathlib.Path(sys.argv[1])
replies = [
    {"cursor": {"firstBatch": [{"i": 1}, {"s": "x", "d": {"a": [1, 2]}}], "id": Int64(5), "ns": "db.c"}, "ok": 1.0},
    {"cursor": {"nextBatch": [], "id": Int64(0), "ns": "db.c"}, "ok": 1},
    {"ok": 0.0, "errmsg": "cursor id 9 not found", "code": 43},
]
for i, reply in enumerate(replies):
    (target / ("seed%d" % i)).write_bytes(bson.encode(reply))
PY
