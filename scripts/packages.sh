# The Debian packages that the build, the tests and the demo need; sourced by the scripts.
PDREMO_PACKAGES=(
  cmake g++ googletest libgtest-dev libgmock-dev clang-format
  libfltk1.3-dev libx11-dev fonts-wqy-microhei xvfb xauth
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql postgresql sqlite3
)

install_packages() {
  local missing=()
  local p
  for p in "${PDREMO_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}
