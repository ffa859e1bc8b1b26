#!/usr/bin/env bash
# A second start with Markdown paths hands them to the running instance, which opens them in one
# file window, relative paths taken from the second start's working folder; no second file
# window is built for the next file, which the window's page shows (and the window is titled by).
set -uo pipefail
exe=$1
for tool in xvfb-run dbus-run-session xwininfo; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -x /usr/bin/Xvfb ] || { echo "skipped: Xvfb is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/notes"
printf '# first\n' >"$work/notes/first.md"
printf '# second\n' >"$work/notes/second.md"
cat >"$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
exe=$1 work=$2
export XDG_DATA_HOME="$work/data" NO_AT_BRIDGE=1
titles() { xwininfo -root -tree | sed -n 's/^ *0x[0-9a-f]* "\(.*\)": ("mirefolio".*/\1/p'; }
"$exe" >"$work/first.out" 2>&1 &
first=$!
log_dir="$XDG_DATA_HOME/app.mirefolio.desktop/logs"
for _ in $(seq 1 200); do
  grep -qs main_window_built "$log_dir"/*.log && break
  sleep 0.1
done
grep -qs main_window_built "$log_dir"/*.log || { echo "the first instance did not start"; cat "$work/first.out"; kill "$first"; exit 1; }

(cd "$work/notes" && timeout 20 "$exe" first.md) || { echo "the second start failed"; kill "$first"; exit 1; }
for _ in $(seq 1 100); do
  titles | grep -qx 'first.md - orvane' && break
  sleep 0.1
done
(cd "$work/notes" && timeout 20 "$exe" ./second.md --flag) || { echo "the third start failed"; kill "$first"; exit 1; }
for _ in $(seq 1 100); do
  titles | grep -qx 'second.md - orvane' && break
  sleep 0.1
done
sleep 1
file_windows=$(titles | grep -c ' - orvane$')
shown=$(titles | grep -cx 'second.md - orvane')
alive=yes; kill -0 "$first" 2>/dev/null || alive=no
kill "$first" 2>/dev/null; wait "$first" 2>/dev/null
echo "file windows: $file_windows; titled second.md - orvane: $shown; first alive: $alive"
[ "$alive" = yes ] || { cat "$work/first.out"; exit 1; }
[ "$shown" -eq 1 ] || { titles; exit 1; }
[ "$file_windows" -eq 1 ] || { titles; exit 1; }
exit 0
INNER
chmod +x "$work/inner.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$work/inner.sh" "$exe" "$work"
