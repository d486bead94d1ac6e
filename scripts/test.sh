#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages, when missing), builds with
# warnings as errors, checks formatting, starts a private PostgreSQL cluster and runs every
# test. Run as root on Debian 12.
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
