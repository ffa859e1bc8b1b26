#!/usr/bin/env bash
# The desktop entry and the AppStream metadata pass the freedesktop validators, and the metadata
# names the program's version.
set -uo pipefail
data=$1 version=$2
entry="$data/app.mirefolio.desktop.desktop"
metainfo="$data/app.mirefolio.desktop.metainfo.xml"
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
status=0

# desktop-file-utils learned SingleMainWindow (desktop entry spec 1.5) in 0.27; older validators
# call it an unknown key, which is all that is forgiven.
validator=$(dpkg-query -W -f='${Version}' desktop-file-utils 2>/dev/null || true)
report=$(desktop-file-validate "$entry" 2>&1)
if [ -n "$validator" ] && dpkg --compare-versions "$validator" lt 0.27; then
  report=$(grep -v 'error: file contains key "SingleMainWindow" in group "Desktop Entry", but keys extending the format should start with "X-"' <<<"$report")
fi
if [ -n "$report" ]; then
  echo "desktop-file-validate:"; echo "$report"; status=1
fi

appstreamcli validate --no-net --pedantic "$metainfo" || status=1

grep -q "<release version=\"$version\"" "$metainfo" || { echo "the metadata has no release $version"; status=1; }
[ $status -eq 0 ] && echo "desktop entry and metadata are valid"
exit $status
