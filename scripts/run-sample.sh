#!/usr/bin/env bash
# Converts the bundled sample data end to end: starts a stand-in MongoDB
# server with the sample collections, runs the saved session of each kind
# into an SQLite database file, prints what each run reported and a few rows
# of each table, and stops the server.
#
#   run-sample.sh [PROGRAM [FOLDER]]
#
# From a source tree the data are samples/ and the server is the tests'
# MongoDB server; FOLDER defaults to build/sample, which is emptied first.
# Installed (share/quorvane/sample, what `quorvane --sample FOLDER` runs) the
# data and the server lie beside this script, and FOLDER must be new, empty,
# or an earlier sample's folder: nothing else of the user's is removed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -d "$here/sessions" ]; then
  samples=$here
  server=$here/sample-mongo-server.py
  default_exe=$(cd "$here/../../../bin" 2>/dev/null && pwd)/quorvane
  work=${2:-}
  if [ -z "$work" ]; then
    echo "run-sample: name a folder for the sample's database, log and bad files" >&2
    exit 2
  fi
else
  root=$(cd "$here/.." && pwd)
  samples=$root/samples
  server=$root/tests/fixtures/mongo_fixture.py
  default_exe=$root/build/release/quorvane
  work=${2:-$root/build/sample}
  [ -n "${2:-}" ] || rm -rf "$work"
fi
exe=${1:-$default_exe}
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")

marker=.quorvane-sample
mkdir -p "$work"
work=$(cd "$work" && pwd)
if [ -e "$work/$marker" ]; then
  rm -rf "${work:?}/home" "$work/sample.db" "$work/sample.log" "$work/mongo.log" "$work/mongo.port"
elif [ -n "$(ls -A "$work")" ]; then
  echo "run-sample: $work holds other files; name a new or empty folder" >&2
  exit 2
fi
touch "$work/$marker"
mkdir -p "$work/home"

for module in bson mockupdb mongomock; do
  if ! /usr/bin/python3 -c "import $module" 2>/dev/null; then
    echo "run-sample: the sample's MongoDB stand-in needs Python's $module module" \
         "(apt install python3-pymongo python3-mockupdb python3-mongomock)" >&2
    exit 1
  fi
done

"$exe" --version
setsid /usr/bin/python3 "$server" --generation 6.0 --port-file "$work/mongo.port" \
  --data "$samples/data" >"$work/mongo.log" 2>&1 </dev/null &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT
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
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$exe" session="$samples/sessions/$session" \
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
