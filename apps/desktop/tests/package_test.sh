#!/usr/bin/env bash
# The Debian package: it builds from the build folder, carries its name, version and the
# dependencies dpkg-shlibdeps found, and unpacks into a temporary root whose program starts under
# Xvfb with the icon and the window class the desktop entry names. With that root's desktop entry
# the default for text/markdown, `gio open` of a note starts the program with the note in a file
# window.
set -uo pipefail
build=$1 version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps apt-get appstreamcli gio update-desktop-database xvfb-run dbus-run-session \
            xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -x /usr/bin/Xvfb ] || { echo "skipped: Xvfb is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.out" 2>&1 || { cat "$work/cpack.out"; fail "cpack failed"; }
deb=$(ls "$work"/package/mirefolio-desktop_"$version"_*.deb 2>/dev/null)
[ -f "$deb" ] || { cat "$work/cpack.out"; fail "no package mirefolio-desktop_${version}_*.deb"; }

[ "$(dpkg-deb -f "$deb" Package)" = mirefolio-desktop ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version: $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libsqlite3-0 libc6; do
  grep -Eq "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# What the README's `apt install` does, without doing it: every dependency can be met here.
apt-get -s install "$deb" >"$work/apt.out" 2>&1 || { cat "$work/apt.out"; fail "apt cannot install the package"; }

root="$work/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
share="$root/usr/share"
id=app.mirefolio.desktop
entry="$share/applications/$id.desktop"
expected=("$root/usr/bin/mirefolio" "$entry" "$share/metainfo/$id.metainfo.xml"
          "$share/icons/hicolor/scalable/apps/$id.svg")
for size in 16 24 32 48 64 128 256; do expected+=("$share/icons/hicolor/${size}x${size}/apps/$id.png"); done
for file in "${expected[@]}"; do [ -s "$file" ] || fail "not in the package: ${file#"$root"}"; done
file "$root/usr/bin/mirefolio" | grep -q ', stripped' || fail "the program is not stripped"
for size in 16 24 32 48 64 128 256; do
  file "$share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "PNG image data, $size x $size," ||
    fail "the ${size}px icon is not a $size x $size PNG"
done
entry_key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(entry_key Icon)" = "$id" ] || fail "the entry's icon is $(entry_key Icon)"
# Cross-checks the metadata against the installed entry (its launchable) as well.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree failed"
wm_class=$(entry_key StartupWMClass)

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -uo pipefail
work=$1 root=$2 wm_class=$3
export PATH="$root/usr/bin:$PATH" XDG_DATA_DIRS="$root/usr/share:/usr/share" XDG_CONFIG_HOME="$work/config"
export NO_AT_BRIDGE=1
fail() { echo "$*"; exit 1; }
# "id class-part title" of each top-level window of the program's class.
windows() {
  xwininfo -root -tree | sed -n "s/^ *\(0x[0-9a-f]*\) \"\(.*\)\": (\"$wm_class\" \"\([^\"]*\)\").*/\1 \3 \2/p"
}
wait_for() {  # wait_for <seconds> <command...>
  local tries=$(($1 * 10)); shift
  for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.1; done
  "$@"
}
logs_have() { grep -qs "$2" "$1"/app.mirefolio.desktop/logs/*.log; }
window_titled() { windows | grep -E "^[^ ]+ [^ ]+ $1\$"; }
has_window() { window_titled "$1" >/dev/null; }
window_pid() { xprop -id "$1" _NET_WM_PID | sed -n 's/.* = //p'; }
kill_program() { kill "$1" 2>/dev/null; for _ in $(seq 1 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done; }

[ "$(command -v mirefolio)" = "$root/usr/bin/mirefolio" ] || fail "mirefolio resolves to $(command -v mirefolio)"

# A start from the menu (the entry's Exec line): the vault window, under the entry's window class
# in both parts.
export XDG_DATA_HOME="$work/menu"
gio launch "$root/usr/share/applications/app.mirefolio.desktop.desktop" || fail "gio launch failed"
wait_for 30 logs_have "$XDG_DATA_HOME" $'\tINFO\tapp_start\tversion=' || fail "no app_start"
wait_for 30 has_window orvane || { windows; fail "no vault window"; }
read -r window class _ < <(window_titled orvane)
kill_program "$(window_pid "$window")"
[ "$class" = "$wm_class" ] || fail "the window's class is $class, the entry's StartupWMClass $wm_class"
logs_have "$XDG_DATA_HOME" main_window_built || fail "no main_window_built"
echo "installed program started: app_start, the vault window of class $wm_class"

# The file manager's way: the entry is the default for text/markdown and opens a note.
export XDG_DATA_HOME="$work/open"
mkdir -p "$work/notes" "$XDG_CONFIG_HOME"
printf '# 노트\n\n본문\n' >"$work/notes/note.md"
update-desktop-database "$root/usr/share/applications" || fail "update-desktop-database failed"
# Before any choice of the user's, the entry's own MimeType makes it one of the note's programs.
gio mime text/markdown | sed -n '/^Registered applications:/,/^[^\t]/p' | grep -qx $'\tapp.mirefolio.desktop.desktop' ||
  { gio mime text/markdown; fail "the entry does not register for text/markdown"; }
gio mime text/markdown app.mirefolio.desktop.desktop >/dev/null || fail "gio mime could not set the default"
default=$(gio mime text/markdown | sed -n 's/^Default application for .*: //p')
[ "$default" = app.mirefolio.desktop.desktop ] || { gio mime text/markdown; fail "not the default"; }
(cd / && gio open "$work/notes/note.md") || fail "gio open failed"
wait_for 30 has_window 'note\.md - orvane' || { windows; fail "no file window for note.md"; }
read -r window _ < <(window_titled 'note\.md - orvane')
pid=$(window_pid "$window")
wait_for 30 logs_have "$XDG_DATA_HOME" $'\tui_start\t.* window=file-1$' || { kill_program "$pid"; fail "the file window's page did not start"; }
icons=$(xprop -id "$window" -notype _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
kill_program "$pid"
logs_have "$XDG_DATA_HOME" main_window_built && fail "the vault window was built for a note"
logs_have "$XDG_DATA_HOME" $'\tERROR\t' && { cat "$XDG_DATA_HOME"/app.mirefolio.desktop/logs/*.log; fail "errors logged"; }
[ "$icons" = "Icon (16 x 16) Icon (24 x 24) Icon (32 x 32) Icon (48 x 48) Icon (64 x 64) Icon (128 x 128) " ] ||
  fail "the window's icons: $icons"
echo "gio open: note.md in file window file-1, window icons $icons"
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$work/session.sh" "$work" "$root" "$wm_class"
