#!/usr/bin/env bash
# The desktop file services against a private session bus (on which nothing is started on demand,
# so no real file manager is reached) and a virtual display.
set -uo pipefail
tests=$1
for tool in xvfb-run dbus-run-session dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -x /usr/bin/Xvfb ] || { echo "skipped: Xvfb is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
export MF_PRIVATE_SESSION_BUS=1 NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 640x480x24" dbus-run-session --config-file="$work/session.conf" -- "$tests"
