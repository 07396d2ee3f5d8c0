#!/usr/bin/env bash
# Builds, tests and runs the Halvern console.
#   ./run.sh setup   install the Debian packages the project needs (as root)
#   ./run.sh build   configure and build (build/)
#   ./run.sh test    setup + build + every test
#   ./run.sh demo    setup + build + the console against the simulated exchange
#   ./run.sh package setup + build + the Debian package halvern-console_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
BUILD=${HALVERN_BUILD_DIR:-$ROOT/build}

PACKAGES=(build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev libsqlite3-dev libasio-dev libfmt-dev libsodium-dev libxlsxwriter-dev zlib1g-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev fonts-noto-cjk
  clang libclang-rt-dev  # the fuzz targets: clang and its libFuzzer and sanitizer runtimes
  dpkg-dev help2man systemd desktop-file-utils)  # the package: dependencies, manual pages, checks of its units and desktop entry

setup() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q || true
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# One compiler cache for every checkout on this machine: paths inside the checkout are made
# relative, so a fresh clone reuses what another checkout compiled.
export CCACHE_DIR=${CCACHE_DIR:-${HOME:-/root}/.cache/halvern-ccache}
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

build() {
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVERN_WERROR=ON
  fi
  cmake --build "$BUILD" -j"$(nproc)"
}

run_tests() {
  export QT_QPA_PLATFORM=offscreen
  ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" --timeout 300
}

# The engine tests once more under the address and undefined-behaviour sanitizers.
sanitizer_tests() {
  local asan="${BUILD}-asan"
  if [ ! -f "$asan/build.ninja" ]; then
    cmake -S "$ROOT" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALVERN_WERROR=ON \
      -DHALVERN_SANITIZE=ON -DHALVERN_GUI=OFF
  fi
  cmake --build "$asan" -j"$(nproc)" --target halvern_unit_tests
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$asan/tests/halvern_unit_tests" --gtest_brief=1
}

# The fuzz targets, compiled with clang and linked with libFuzzer (not run: that is
# tests/campaign/fuzz_all.sh), so that a change the fuzz build cannot compile shows up here.
fuzz_build() {
  local fuzz="${BUILD}-fuzz"
  if [ ! -f "$fuzz/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DHALVERN_WERROR=ON -DHALVERN_GUI=OFF -DHALVERN_FUZZ=ON
  fi
  local targets
  targets=$(sed -n 's/^halvern_fuzz(\(fuzz_[a-z_]*\) .*/\1/p' "$ROOT/fuzz/CMakeLists.txt")
  # shellcheck disable=SC2086
  cmake --build "$fuzz" -j"$(nproc)" --target $targets
}

demo() {
  local home="$ROOT/demo-home"
  local console="$BUILD/src/app/halvern-console" pbxsim="$BUILD/tools/pbxsim/halvern-pbxsim"
  local pbxport=${HALVERN_DEMO_PBX_PORT:-16000} localport=${HALVERN_DEMO_LOCAL_PORT:-16001}
  rm -rf "$home"
  echo "== A fresh installation folder: $home"
  "$console" --home "$home" --summary
  # The console never prints the initial password; the demo's own terminal may show it.
  cat "$home/InitialPassword.txt"
  echo "== The emulated exchange on UDP port $pbxport, with 20 stored call records and random traffic"
  # In a session of its own, so that Ctrl+C reaches only the console, which first tells
  # the exchange that it goes offline.
  setsid "$pbxsim" --udp "$pbxport" --stored 20 --calls-per-minute 30 &
  local pbxpid=$!
  local mode=--headless
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${HALVERN_DEMO_HEADLESS:-0}" != 1 ]; then mode=""; fi
  echo "== The console ${mode:-with windows} (stop it with Ctrl+C)"
  trap 'kill -TERM $conpid 2>/dev/null' INT TERM
  "$console" $mode --home "$home" --link udp --address 127.0.0.1 --port "$localport" \
    --exchange-port "$pbxport" --upload 1 &
  local conpid=$!
  # A signal interrupts `wait`; wait again until the console has finished its shutdown
  # (it tells the exchange that it goes offline), and only then stop the exchange.
  while kill -0 "$conpid" 2>/dev/null; do wait "$conpid" || true; done
  trap - INT TERM
  kill -TERM $pbxpid 2>/dev/null || true
  wait $pbxpid 2>/dev/null || true
  echo "== Stopped. The call records are in $home/Data/SYSTEM.db"
}

# The Debian package, made by CPack from the build (see packaging/CMakeLists.txt).
package() {
  local out="$BUILD/package"
  rm -rf "$out"
  cpack --config "$BUILD/CPackConfig.cmake" -B "$out"
  local deb
  deb=$(ls "$out"/halvern-console_*.deb)
  cp "$deb" "$ROOT/"
  echo "== $ROOT/$(basename "$deb")"
}

case "${1:-}" in
  setup) setup ;;
  build) setup; build ;;
  test) setup; build; run_tests; sanitizer_tests; fuzz_build ;;
  demo) setup; build; demo ;;
  package) setup; build; package ;;
  *) echo "usage: $0 setup|build|test|demo|package" >&2; exit 2 ;;
esac
