#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages, when missing), builds with
# warnings as errors, checks formatting, starts a private PostgreSQL cluster and runs every
# test; then builds everything again with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test once more, any sanitizer report failing the run. Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_packages

cmake -S . -B build -DPDREMO_WERROR=ON
cmake --build build -j"$(nproc)"

echo "== formatting"
files=$(git ls-files '*.cc' '*.h' 2>/dev/null || find . -path ./build -prune -o \( -name '*.cc' -o -name '*.h' \) -print)
clang-format --dry-run --Werror $files

if [ -x scripts/pg.sh ]; then
  scripts/pg.sh start
  trap 'scripts/pg.sh stop' EXIT
  eval "$(scripts/pg.sh env)"
  export PDREMO_REQUIRE_PG=1
fi

echo "== tests"
ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)"

echo "== tests built with AddressSanitizer and UndefinedBehaviorSanitizer"
# A report ends the process that makes it with a failure. So that a report in a child process
# fails the run too, even where a test keeps the child's output to itself (the end-to-end tests
# run the program), AddressSanitizer's reports also go to files; UndefinedBehaviorSanitizer's,
# which this build cannot write to files, are looked for in every test's output. Leak
# detection is off: the ODBC drivers' own allocations show up as leaks once the driver manager
# has unloaded them.
reports=$(mktemp -d "${TMPDIR:-/tmp}/pdremo-sanitizers.XXXXXX")
export ASAN_OPTIONS="detect_leaks=0:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
{
  cmake -S . -B build-sanitize -DPDREMO_WERROR=ON -DPDREMO_SANITIZE=ON &&
    cmake --build build-sanitize -j"$(nproc)" &&
    ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j"$(nproc)"
} || status=$?
tests_log=build-sanitize/Testing/Temporary/LastTest.log  # every test's whole output
if grep -q "runtime error:" "$tests_log" 2>/dev/null || compgen -G "$reports/asan*" >/dev/null; then
  echo "== sanitizer reports"
  grep -h -A20 "runtime error:" "$tests_log" || true
  cat "$reports"/asan* 2>/dev/null || true
  status=1
fi
rm -rf "$reports"
exit "$status"
