#!/usr/bin/env bash
# Converts the bundled sample data end to end: starts the project's MongoDB
# test server with the sample collections (samples/data), runs the saved
# session of each kind (samples/sessions) into an SQLite database file under
# build/sample, prints what each run reported and a few rows of each table,
# and stops the server. Nothing outside build/sample is touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(cd "$(dirname "${1:-build/release/quorvane}")" && pwd)/$(basename "${1:-build/release/quorvane}")
work=$root/build/sample
rm -rf "$work"
mkdir -p "$work/home"

"$exe" --version
setsid /usr/bin/python3 "$root/tests/fixtures/mongo_fixture.py" --generation 6.0 --port-file "$work/mongo.port" \
  --data "$root/samples/data" >"$work/mongo.log" 2>&1 </dev/null &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 1 600); do
  [ -s "$work/mongo.port" ] && break
  sleep 0.1
done
if [ ! -s "$work/mongo.port" ]; then
  echo "run-sample: the MongoDB test server did not start:" >&2
  cat "$work/mongo.log" >&2
  exit 1
fi
port=$(cat "$work/mongo.port")
echo "MongoDB test server with the sample collections on 127.0.0.1:$port (database shop)"

# Tables of the one-table sessions; the collections-to-tables session makes its own.
/usr/bin/python3 - "$work/sample.db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for table in ("orders", "big_orders"):
    db.execute(f"create table {table} (item varchar(40), qty integer, price numeric(10, 2), "
               "placed datetime, paid varchar(5))")
db.execute("create table sales (region varchar(10), month varchar(7), amount numeric(10, 2))")
db.commit()
PY

for session in orders.uld big_orders.ulq sales.uls catalogue.ula; do
  echo
  echo "== $session"
  status=0
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$exe" session="$root/samples/sessions/$session" \
    logfile="$work/sample.log" mongo_host=127.0.0.1 mongo_port="$port" mongo_database=shop \
    dbtype=SQLite mssql_database="$work/sample.db" || status=$?
  echo "(exit status $status)"
done

echo
echo "== the tables in $work/sample.db"
/usr/bin/python3 - "$work/sample.db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for (table,) in db.execute("select name from sqlite_master where type = 'table' order by name"):
    rows = db.execute(f'select * from "{table}"').fetchall()
    names = [d[0] for d in db.execute(f'select * from "{table}" limit 0').description]
    print(f"{table} ({len(rows)} rows): {', '.join(names)}")
    for row in rows[:3]:
        print("   ", " | ".join("" if v is None else str(v) for v in row))
PY
echo
echo "Log: $work/sample.log    Bad files: $work/home/Documents/Quorvane/"
