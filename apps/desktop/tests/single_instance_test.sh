#!/usr/bin/env bash
# A second start hands its command line to the running instance and ends at once; the running
# instance does not build the vault window a second time. Without a session bus the program still
# starts and logs that the hand-over is unavailable.
set -uo pipefail
exe=$1
for tool in xvfb-run dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -x /usr/bin/Xvfb ] || { echo "skipped: Xvfb is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
exe=$1 work=$2
export XDG_DATA_HOME="$work/data"
"$exe" >"$work/first.out" 2>&1 &
first=$!
log_dir="$XDG_DATA_HOME/app.mirefolio.desktop/logs"
for _ in $(seq 1 200); do
  grep -qs main_window_built "$log_dir"/*.log && break
  sleep 0.1
done
if ! grep -qs main_window_built "$log_dir"/*.log; then
  echo "the first instance did not build its window"; cat "$work/first.out"; kill "$first"; exit 1
fi
start=$(date +%s%N)
timeout 20 "$exe" --second -x >"$work/second.out" 2>&1
second=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
sleep 1
built=$(cat "$log_dir"/*.log | grep -c main_window_built)
starts=$(cat "$log_dir"/*.log | grep -c app_start)
alive=yes; kill -0 "$first" 2>/dev/null || alive=no
kill "$first" 2>/dev/null; wait "$first" 2>/dev/null
echo "second start: exit $second after ${took}ms; main_window_built lines: $built; app_start lines: $starts; first alive: $alive"
[ "$second" -eq 0 ] || { cat "$work/second.out"; exit 1; }
[ "$took" -lt 10000 ] || exit 1
[ "$built" -eq 1 ] || exit 1
[ "$starts" -eq 1 ] || exit 1
[ "$alive" = yes ] || { cat "$work/first.out"; exit 1; }
grep -qs single_instance_unavailable "$log_dir"/*.log && { echo "the hand-over was reported unavailable"; exit 1; }
exit 0
INNER
chmod +x "$work/inner.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$work/inner.sh" "$exe" "$work" || exit 1

cat >"$work/nobus.sh" <<'NOBUS'
#!/usr/bin/env bash
exe=$1 work=$2
export XDG_DATA_HOME="$work/nobus" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-such-bus"
"$exe" >"$work/nobus.out" 2>&1 &
pid=$!
log_dir="$XDG_DATA_HOME/app.mirefolio.desktop/logs"
for _ in $(seq 1 200); do
  grep -qs single_instance_unavailable "$log_dir"/*.log && break
  sleep 0.1
done
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
grep -qs main_window_built "$log_dir"/*.log || { echo "no window without a session bus"; cat "$work/nobus.out"; exit 1; }
grep -qs $'WARN\tsingle_instance_unavailable' "$log_dir"/*.log || { echo "the missing bus was not logged"; exit 1; }
echo "without a session bus: started and logged single_instance_unavailable"
NOBUS
chmod +x "$work/nobus.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/nobus.sh" "$exe" "$work"
