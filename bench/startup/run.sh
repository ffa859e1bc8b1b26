#!/usr/bin/env bash
# Start-up benchmark, run by hand (not in CI):
#   bench/startup/run.sh [--runs N] [--settle S]
# Builds mirefolio (BUILD_DIR, default build/release) and a minimal WebKitGTK program, then
# measures both under Xvfb with a private session bus.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build/release}
out="$here/bench/out/startup"
mkdir -p "$out"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target mirefolio
g++ -std=c++23 -O2 -o "$out/minimal_webview" "$here/bench/startup/minimal_webview.cpp" \
  $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
  python3 "$here/bench/startup/startup_bench.py" \
  --mirefolio "$build/apps/desktop/mirefolio" --baseline "$out/minimal_webview" "$@"
