#!/usr/bin/env bash
# The main job, end to end: installs what is missing, builds, starts a private PostgreSQL
# cluster, makes a sample installation of the served application (a Wine prefix with its
# registry key, the application folder, three account-set databases, the upgrade package) in
# a temporary folder, runs pdremo on it (in a window when a display opens, else headless) and
# tells what the upgrade changed. Everything it made is removed at the end. Run as root on
# Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/packages.sh
install_packages

echo "== building"
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target pdremo make_sample >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/pdremo-demo.XXXXXX")
export PDREMO_PG_STATE="$work/pg.state"
cleanup() {
  "$root/scripts/pg.sh" stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
echo "== starting a private PostgreSQL cluster"
scripts/pg.sh start
eval "$(scripts/pg.sh env)"

echo "== making a sample installation in $work/sample"
sample="$work/sample"
build/tools/make_sample "$sample" >"$work/run.sh"
app="$sample/prefix/drive_c/App"
drive_c="$sample/prefix/drive_c"

sql() {  # sql <database> <statement>: one value
  PGPASSWORD="$PDREMO_PG_PASSWORD" PGCLIENTENCODING=UTF8 "${PDREMO_PG_BIN:-/usr/lib/postgresql/15/bin}/psql" \
    -X -q -A -t -h "$PDREMO_PG_HOST" -p "$PDREMO_PG_PORT" -U "$PDREMO_PG_USER" -d "$1" -c "$2"
}

# What a database holds: tables, their columns, views, the marker, rows of two record tables.
database_facts() {
  local db=$1
  echo "$(sql "$db" "select count(*) from information_schema.tables where table_schema = 'public' and table_type = 'BASE TABLE'") \
$(sql "$db" "select count(*) from information_schema.columns c join information_schema.tables t using (table_schema, table_name) where table_schema = 'public' and t.table_type = 'BASE TABLE'") \
$(sql "$db" "select count(*) from information_schema.views where table_schema = 'public'") \
$(sql "$db" "select count(*) from information_schema.columns where table_name = 'users' and column_name = 'ver1'") \
$(sql "$db" "select count(*) from classname") \
$(sql "$db" "select count(*) from sb_data")"
}

# "<md5> <path>" of every file of the application folder but the settings file, which the
# start-up rewrites (shown with the settings below) and the update folder does not replace.
file_sums() {
  (cd "$app" && find . -type f ! -path ./kvt.ini -print0 | sort -z | xargs -0 -r md5sum)
}

declare -A before
while read -r dsn db; do before[$db]=$(database_facts "$db"); done <"$sample/account_sets.txt"
file_sums >"$work/files.before"
iconv -f GBK -t UTF-8 "$app/kvt.ini" | tr -d '\r' >"$work/kvt.before"

echo "== running pdremo"
if [ -n "${DISPLAY:-}" ]; then
  echo "   (in a window when the display opens: press OK on the completion message)"
fi
# A close request (SIGTERM) lets a run finish; the limit only keeps the demo from waiting for
# ever should the window be left open.
status=0
(
  source "$work/run.sh"
  timeout --signal=TERM 1800 ./pdremo
) || status=$?
echo "pdremo ended with exit code $status (0: the upgrade ran to its completion message)"

echo
echo "== what the upgrade changed"
while read -r dsn db; do
  read -r t0 c0 v0 m0 n0 s0 <<<"${before[$db]}"
  read -r t1 c1 v1 m1 n1 s1 <<<"$(database_facts "$db")"
  marker="missing"
  [ "$m1" = 1 ] && marker=$([ "$m0" = 1 ] && echo "was there" || echo "added")
  echo "account set $dsn (database $db):"
  echo "  marker users.ver1: $marker"
  echo "  tables $t0 -> $t1 (+$((t1 - t0))), their columns $c0 -> $c1 (+$((c1 - c0))), views $v0 -> $v1 (+$((v1 - v0)))"
  echo "  rows: classname $n0 -> $n1 (refilled from the asset catalogue), sb_data $s0 -> $s1"
done <"$sample/account_sets.txt"

echo "settings file C:\\App\\kvt.ini (GBK), rewritten by the start-up:"
iconv -f GBK -t UTF-8 "$app/kvt.ini" | tr -d '\r' >"$work/kvt.after"
diff "$work/kvt.before" "$work/kvt.after" | sed -n 's/^> /  now:  /p; s/^< /  was:  /p' || true
[ -e "$app/LoadInfo.ini" ] && echo "  LoadInfo.ini: still there" || echo "  LoadInfo.ini: deleted"

file_sums >"$work/files.after"
declare -A old new
while read -r sum path; do old[$path]=$sum; done <"$work/files.before"
while read -r sum path; do new[$path]=$sum; done <"$work/files.after"
replaced=() added=() removed=()
for path in "${!new[@]}"; do
  if [ -z "${old[$path]:-}" ]; then added+=("${path#./}")
  elif [ "${old[$path]}" != "${new[$path]}" ]; then replaced+=("${path#./}"); fi
done
for path in "${!old[@]}"; do [ -z "${new[$path]:-}" ] && removed+=("${path#./}"); done
echo "application folder C:\\App\\:"
echo "  files replaced (${#replaced[@]}): $(printf '%s\n' "${replaced[@]}" | sort | paste -sd' ')"
echo "  files added (${#added[@]}): $(printf '%s\n' "${added[@]}" | sort | paste -sd' ')"
echo "  files removed (${#removed[@]}): $(printf '%s\n' "${removed[@]}" | sort | paste -sd' ')"
echo "upgrade package:"
for name in upqdrdata.rar upqdrdata.exe qdrdata; do
  [ -e "$drive_c/$name" ] && echo "  C:\\$name: still there" || echo "  C:\\$name: removed"
done
