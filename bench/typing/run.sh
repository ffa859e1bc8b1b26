#!/usr/bin/env bash
# Typing benchmark, run by hand (not in CI):
#   bench/typing/run.sh [--keys N] [--label NAME]
# Builds the page and mirefolio (BUILD_DIR, default build/release), then types into the real
# window under Xvfb with a private session bus. Results go to bench/out/typing/NAME.json.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build/release}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
(cd "$here/apps/desktop/web" && npm run --silent build)
cmake --build "$build" --target mirefolio
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
  node "$here/bench/typing/typing_bench.mjs" --binary "$build/apps/desktop/mirefolio" "$@"
