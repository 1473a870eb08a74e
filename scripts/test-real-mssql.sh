#!/usr/bin/env bash
# Runs the tests that need a real SQL Server against one in a container, for
# those who can run one (Docker or Podman with Microsoft's image; the machines
# CI uses cannot). The tests that find QUORVANE_TEST_MSSQL unset skip
# themselves; here they run.
#
#   bash scripts/test-real-mssql.sh            # starts mssql/server:2022-latest on 127.0.0.1:14330
#   MSSQL_DRIVER='ODBC Driver 18 for SQL Server' bash scripts/test-real-mssql.sh
#   MSSQL_IMAGE=... MSSQL_PORT=... bash scripts/test-real-mssql.sh
#
# The sa password is made up for this throw-away container; it reaches the
# container and the tests through the environment (isql, which makes the test
# database, takes it on its command line).
set -euo pipefail
cd "$(dirname "$0")/.."

image=${MSSQL_IMAGE:-mcr.microsoft.com/mssql/server:2022-latest}
port=${MSSQL_PORT:-14330}
driver=${MSSQL_DRIVER:-FreeTDS}
build=${BUILD_DIR:-build/asan}
name=quorvane-mssql-$$

engine=""
for candidate in docker podman; do
  if command -v "$candidate" >/dev/null && "$candidate" info >/dev/null 2>&1; then
    engine=$candidate
    break
  fi
done
if [ -z "$engine" ]; then
  echo "test-real-mssql: neither docker nor podman can run containers here" >&2
  exit 2
fi
command -v isql >/dev/null || { echo "test-real-mssql: isql (unixodbc) is missing: bash scripts/install-deps.sh" >&2; exit 2; }

MSSQL_SA_PASSWORD="Qv-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')!A1"
export MSSQL_SA_PASSWORD ACCEPT_EULA=Y
"$engine" run -d --rm --name "$name" -e ACCEPT_EULA -e MSSQL_SA_PASSWORD -p "127.0.0.1:$port:1433" "$image" >/dev/null
trap '"$engine" stop "$name" >/dev/null 2>&1 || true' EXIT

if [ "$driver" = FreeTDS ]; then
  options="Driver={FreeTDS};Server=127.0.0.1;Port=$port;TDS_Version=7.4;ClientCharset=UTF-8"
else
  options="Driver={$driver};Server=tcp:127.0.0.1,$port;TrustServerCertificate=yes"
fi

sql() {
  echo "$1" | isql -b -k "$options;UID=sa;PWD=$MSSQL_SA_PASSWORD" >/dev/null
}

echo "test-real-mssql: waiting for the server on 127.0.0.1:$port"
for _ in $(seq 1 90); do
  if sql "select 1" 2>/dev/null; then
    ready=1
    break
  fi
  sleep 2
done
[ "${ready:-}" = 1 ] || { echo "test-real-mssql: the server did not accept a logon in 3 minutes" >&2; exit 1; }
sql "create database qvtest"

if [ ! -d "$build" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQV_WERROR=ON -DQV_SANITIZE=ON
fi
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

export QUORVANE_TEST_MSSQL="$options;Database=qvtest;UID=sa;PWD=$MSSQL_SA_PASSWORD"
cd "$build"
# The tests that use QUORVANE_TEST_MSSQL: the data-access layer, logons and the writers.
ctest --output-on-failure -R 'OdbcTest|DBLogonTest|WriterTest|DataAccessTest'
