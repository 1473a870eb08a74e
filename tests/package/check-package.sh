#!/usr/bin/env bash
# Checks the Debian package that `make package` writes, as a user would meet
# it: its control fields and files, then the program unpacked into a
# temporary root, away from the source tree, answering --version and --help,
# its manual page, its bash completion and the bundled sample conversion.
#
#   check-package.sh PACKAGE_FOLDER
#
# Without a package it is skipped (status 77), unless QV_REQUIRE_FIXTURES=1.
set -uo pipefail
folder=$1
shopt -s nullglob
debs=("$folder"/quorvane_*.deb)
if [ ${#debs[@]} -eq 0 ]; then
  echo "no package in $folder (make package writes it)"
  [ "${QV_REQUIRE_FIXTURES:-}" = 1 ] && exit 1
  exit 77
fi
if [ ${#debs[@]} -ne 1 ]; then
  echo "more than one package in $folder: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# -- control fields
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorvane ] || fail "Package is $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
depends=$(field Depends)
for library in libqt6core6 libqt6widgets6 libqt6gui6 libodbc2 libssh-4 libssl3 libpq5 libsqlite3-0 libc6 \
               qt6-qpa-plugins; do
  [[ ", $depends," == *", $library"[\ ,\(]* ]] || fail "Depends lacks $library: $depends"
done
recommends=$(field Recommends)
for driver in tdsodbc odbc-postgresql libsqliteodbc; do
  [[ ", $recommends," == *", $driver,"* ]] || fail "Recommends lacks $driver: $recommends"
done

# -- files
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/quorvane ./usr/share/man/man1/quorvane.1.gz ./usr/share/bash-completion/completions/quorvane \
            ./usr/share/applications/quorvane.desktop ./usr/share/icons/hicolor/scalable/apps/quorvane.svg \
            ./usr/share/icons/hicolor/128x128/apps/quorvane.png ./usr/share/quorvane/help/index.html \
            ./usr/share/doc/quorvane/README.md ./usr/share/doc/quorvane/copyright \
            ./usr/share/quorvane/sample/run-sample.sh ./usr/share/quorvane/sample/sample-mongo-server.py \
            ./usr/share/quorvane/sample/sessions/orders.uld ./usr/share/quorvane/sample/data/shop/orders.json; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
if grep -q '^\./usr/local\|^\./home\|^\./root\|^\./tmp' <<<"$contents"; then
  fail "files outside /usr: $(grep '^\./usr/local\|^\./home\|^\./root\|^\./tmp' <<<"$contents" | head -3)"
fi
# apt can resolve what it needs (a simulation, nothing is installed)
if command -v apt-get >/dev/null; then
  apt-get install -s -q "$(readlink -f "$deb")" >"$folder/apt-simulation.log" 2>&1 ||
    fail "apt cannot install it: $(tail -5 "$folder/apt-simulation.log")"
fi

# -- unpacked into a temporary root
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root/pkg"
exe=$root/pkg/usr/bin/quorvane
version=$(dpkg-deb -f "$deb" Version)
[ "$("$exe" --version)" = "quorvane $version" ] || fail "--version says $("$exe" --version)"
help=$("$exe" --help) || fail "--help failed"
grep -q "mssql_trust_server_certificate=" <<<"$help" || fail "--help lacks the encryption keys"

# The manual page renders without warnings and holds every key of --help.
man_text=$(zcat "$root/pkg/usr/share/man/man1/quorvane.1.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -P-cbou 2>"$root/man.err")
[ -s "$root/man.err" ] && fail "the manual page has warnings: $(head -3 "$root/man.err")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
  grep -q "^$section" <<<"$man_text" || fail "the manual page lacks $section"
done
for key in $(grep -oE '(^|[ ,])[a-z_]+=' <<<"$help" | tr -d ' ,' | sort -u); do
  grep -qF -- "$key" <<<"$man_text" || fail "the manual page lacks $key"
done

# The completion offers the keys, files after session=, and the values of a key.
completes() { # LINE -> the replies, one per line
  bash -c '
    source "$1"
    line=$2
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    # the shell splits "key=value" into key, "=", value
    words=()
    for w in "${COMP_WORDS[@]}"; do
      if [[ $w == *=* ]]; then words+=("${w%%=*}" "=") ; [[ -n ${w#*=} ]] && words+=("${w#*=}"); else words+=("$w"); fi
    done
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    _quorvane
    printf "%s\n" "${COMPREPLY[@]}"' _ "$root/pkg/usr/share/bash-completion/completions/quorvane" "$1"
}
(cd "$root" && touch orders.uld orders.log)
[ "$(completes 'quorvane MONGO_P')" = $'mongo_port=\nmongo_password=\nmongo_password_file=' ] ||
  fail "keys complete as: $(completes 'quorvane MONGO_P')"
[ "$(cd "$root" && completes 'quorvane session=ord')" = $'orders.log\norders.uld' ] ||
  fail "session= completes as: $(cd "$root" && completes 'quorvane session=ord')"
[ "$(completes 'quorvane dbtype=s')" = $'SQL\\ Server\nSQLite' ] || fail "dbtype= completes as: $(completes 'quorvane dbtype=s')"
[ "$(completes 'quorvane mssql_encrypt=')" = $'no\nyes\nstrict' ] ||
  fail "mssql_encrypt= completes as: $(completes 'quorvane mssql_encrypt=')"

# The sample runs from the unpacked package alone, and leaves the files of a
# folder it did not make alone.
mkdir "$root/mine" && touch "$root/mine/keep"
"$exe" --sample "$root/mine" >"$root/refused.out" 2>&1 && fail "--sample took a folder of other files"
[ -e "$root/mine/keep" ] || fail "--sample removed a file of the user's"
if "$exe" --sample "$root/sample" >"$root/sample.out" 2>&1; then
  for table in "big_orders (2 rows)" "customers (3 rows)" "orders (3 rows)" "products (2 rows)" "sales (5 rows)"; do
    grep -qF "$table" "$root/sample.out" || fail "the sample's tables lack $table"
  done
  grep -qF "$root/pkg/usr/share/quorvane/sample/sessions/orders.uld" "$root/sample.out" ||
    fail "the sample did not run the package's sessions"
else
  fail "the sample conversion failed: $(tail -20 "$root/sample.out")"
fi

if [ $failures -gt 0 ]; then
  echo "$failures checks of $deb failed"
  exit 1
fi
echo "$deb: control fields, files, --version, --help, manual page, completion and sample checked"
