#!/usr/bin/env bash
# Builds pdremo and starts it: in a window when a display is available, else headless
# (close it with Ctrl-C).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_packages
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target pdremo
exec build/app/pdremo
