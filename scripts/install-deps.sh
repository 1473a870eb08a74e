#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Quorvane
# need. Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake make pkg-config git
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libssl-dev libssh-dev openssl
  # bulk loading: PostgreSQL's COPY through libpq, SQLite's own library
  libpq-dev libsqlite3-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # ODBC: the driver manager, FreeTDS for SQL Server, and the PostgreSQL and
  # SQLite drivers with a PostgreSQL server the data-access tests run against
  unixodbc unixodbc-dev tdsodbc odbc-postgresql libsqliteodbc postgresql
  # the fixture MongoDB servers (Debian python3 with its packages) and an
  # independent client that checks them
  python3 python3-mockupdb python3-mongomock python3-pymongo
  # (the scripted SQL Server of the tests is python3 too)
  # a TLS terminator in front of the fixture MongoDB servers
  socat
  # an SSH server for the tunnel tests
  openssh-server
  # the reference the BSON benchmark measures against; clang for the fuzz targets
  libbson-dev clang
  # the reference the conversion benchmark measures against (a Python copy
  # with pymongo and psycopg2)
  python3-psycopg2
  # the reference the MongoDB read benchmark measures against (the C driver)
  libmongoc-dev
  # fonts for windows drawn offscreen in tests
  fonts-dejavu-core
  # the Debian package: dpkg-shlibdeps finds its dependencies, groff renders
  # its manual page in the tests
  dpkg-dev man-db
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

# The tests start their own PostgreSQL server in a temporary folder; the
# cluster the package creates is not wanted listening.
if [[ " ${missing[*]} " == *" postgresql "* ]]; then
  "${as_root[@]}" sh -c 'service postgresql stop || true' >/dev/null 2>&1 || true
fi

# The tests start their own sshd on 127.0.0.1; a system SSH service that came
# with the package just installed is not wanted listening on every interface.
if [[ " ${missing[*]} " == *" openssh-server "* ]]; then
  "${as_root[@]}" sh -c 'service ssh stop || true' >/dev/null 2>&1 || true
fi
