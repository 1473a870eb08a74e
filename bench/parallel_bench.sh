#!/bin/bash
# One collection (the 200,000 typical documents of bench.typical) loaded
# into a new PostgreSQL table by the built program, once as one range
# (parallel=1, partition=1/1: the same _id-ordered read as every range) and
# once as two ranges at once (parallel=2); documents per second of each and
# the ratio.
#
#   bench/parallel_bench.sh PROGRAM MONGO_PORT PG_PORT
set -euo pipefail
program=$1 mongo=$2 pg=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
psql_() { psql -h 127.0.0.1 -p "$pg" -U qv -d postgres -qAt -c "$1"; }
cat > "$work/typical.uld" <<EOF
[Convert]
ConvertType=MongoCollectionToTable
SourceType=MongoCollection
DestType=Table
SourceCollection=typical
IncludeMongoID=1
SelectedColumnNames=_id|n|name|email|price|qty|active|created|city|score|code|ratio
DestSchema=public
DestTable=bench_parallel
LoadType=0
DestFields=id;;;|n;;;|name;;;|email;;;|price;;;|qty;;;|active;;;|created;;;|city;;;|score;;;|code;;;|ratio;;;
ErrorsToAllow=0
EOF
keys=(mongo_host=127.0.0.1 "mongo_port=$mongo" mongo_database=bench dbtype=PostgreSQL mssql_server=127.0.0.1
      "mssql_port=$pg" mssql_database=postgres mssql_username=qv "session=$work/typical.uld")
# Untimed: the test server builds its _id index on the first read in _id order.
psql_ "drop table if exists bench_parallel"
psql_ "create table bench_parallel (id varchar(40))"
"$program" "${keys[@]}" partition=1/1 verify=only > "$work/out.txt" 2>&1 || true
declare -A rate
for how in "parallel=1 partition=1/1" "parallel=2"; do
  psql_ "drop table if exists bench_parallel"
  psql_ "create table bench_parallel (id varchar(40), n integer, name text, email text, price double precision,
         qty bigint, active boolean, created timestamp, city text, score double precision, code text,
         ratio double precision)"
  start=$(date +%s.%N)
  # shellcheck disable=SC2086
  "$program" "${keys[@]}" $how > "$work/out.txt" 2>&1 || { cat "$work/out.txt"; exit 1; }
  end=$(date +%s.%N)
  rows=$(psql_ "select count(*) from bench_parallel")
  [ "$rows" = 200000 ] || { echo "parallel bench: $rows rows, not 200000" >&2; cat "$work/out.txt"; exit 1; }
  rate[$how]=$(awk -v r="$rows" -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", r / (e - s) }')
  printf 'Parallel %-24s %8.0f documents/s\n' "$how" "${rate[$how]}"
done
psql_ "drop table if exists bench_parallel"
awk -v two="${rate[parallel=2]}" -v one="${rate[parallel=1 partition=1/1]}" \
  'BEGIN { printf "Parallel ratio parallel=2 / parallel=1: %.2f\n", two / one }'
