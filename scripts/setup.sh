#!/usr/bin/env bash
# Sets up a fresh Debian machine for Tracera and builds it. Idempotent: a
# second run installs nothing new and rebuilds only what changed.
#
#   scripts/setup.sh build   install packages, build the programs only (build/)
#   scripts/setup.sh bench   install packages, build the benchmarks (build-bench/bench/)
#   scripts/setup.sh test    install packages, build with AddressSanitizer and
#                            UndefinedBehaviorSanitizer (build-test/), run every test
#   scripts/setup.sh run     install, build, then run the main job: a filtered
#                            circle scan of the built-in scene, with its report
#   scripts/setup.sh run ... the same build, then tracera with these arguments
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

packages=(
  g++ cmake ninja-build pkg-config   # compiler and build
  qt6-base-dev libgl-dev             # Qt 6 Core, Gui, Widgets, DBus (windows, event loop)
  libeigen3-dev                      # least-squares fits of the virtual machine
  googletest libgtest-dev libgmock-dev  # tests
  libbenchmark-dev                   # benchmarks under bench/
  dbus dbus-daemon                   # session bus for the agent as a service (dbus-daemon, dbus-run-session)
  python3-dbus python3-gi            # the tests and the example host that drive the agent from Python
  fonts-dejavu-core                  # a font for windows on the offscreen platform
  chromium poppler-utils             # the tests that render the HTML report (headless) and the PDF (pdftoppm)
)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {  # build(dir, extra cmake args...)
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}

mode=${1:-build}
[ $# -gt 0 ] && shift
install_packages
case "$mode" in
  build)
    build build -DCMAKE_BUILD_TYPE=Release -DTRACERA_TESTS=OFF -DTRACERA_BENCH=OFF
    ;;
  bench)
    build build-bench -DCMAKE_BUILD_TYPE=Release -DTRACERA_TESTS=OFF -DTRACERA_BENCH=ON
    ;;
  test)
    # The benchmarks are built by "bench" (a release build); the tests need none.
    build build-test -DCMAKE_BUILD_TYPE=Debug -DTRACERA_SANITIZE=ON -DTRACERA_BENCH=OFF
    export QT_QPA_PLATFORM=offscreen
    export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
    export ASAN_OPTIONS=detect_leaks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    # Four at a time on two cores: the shards wait on the processes, timers
    # and sockets of their tests for a good part of their time.
    ctest --test-dir build-test --output-on-failure -j4
    ;;
  run)
    build build -DCMAKE_BUILD_TYPE=Release -DTRACERA_TESTS=OFF -DTRACERA_BENCH=OFF
    if [ $# -eq 0 ]; then
      # The main job: a filtered circle scan of the built-in scene's bore
      # (diameter 25 at X 10 Y 20, three lobes of 5 um): a point every
      # degree, low-pass filtered at 15 undulations per revolution.
      work=build/tracera-work
      mkdir -p "$work"  # the plot and the transcript go into it
      set -- run ScanCircle "INT,PA,1,10,20,0,25,0,0,UND,15" --work "$work" \
        --plot "$work/circle.png" --transcript "$work/circle.jsonl"
      echo "+ build/apps/tracera run ScanCircle \"$3\" ${*:4}"
    fi
    exec build/apps/tracera "$@"
    ;;
  *)
    echo "usage: scripts/setup.sh build|bench|test|run [tracera arguments]" >&2
    exit 2
    ;;
esac
