#!/bin/bash
# `cmake --install` into a temporary DESTDIR puts the program, its launcher, its icons and its software-centre
# metadata in place; the launcher passes the desktop's own validator and the metadata AppStream's. Usage: install_test.sh <build folder> <identifier> <bindir>
set -euo pipefail
build=$1 id=$2 bindir=$3
dest=$(mktemp -d "${TMPDIR:-/tmp}/nimbra-install-XXXXXX")
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" >/dev/null
prefix=$(dirname "$bindir")
root="$dest$prefix"
fail() { echo "install_test: $*" >&2; exit 1; }
[[ -x "$dest$bindir/nimbra" ]] || fail "no program at $bindir/nimbra"
entry="$root/share/applications/$id.desktop"
[[ -f "$entry" ]] || fail "no launcher at $entry"
desktop-file-validate "$entry" || fail "the launcher does not validate"
grep -qx "Icon=$id" "$entry" || fail "the launcher names another icon"
grep -qx "StartupWMClass=$id" "$entry" || fail "the launcher names another window class"
grep -q "^MimeType=x-scheme-handler/" "$entry" || fail "the launcher handles no scheme"
grep -qx "Actions=capture;compact;timer;quit;" "$entry" || fail "the launcher lacks the quick tasks"
grep -qx "Exec=$bindir/nimbra --capture" "$entry" || fail "the capture task starts something else"
for size in 16 24 32 48 64 128 256; do
  icon="$root/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [[ -f "$icon" ]] || fail "no ${size}px icon"
  # The PNG header's width and height (big-endian at bytes 16..23).
  dims=$(od --endian=big -An -tu4 -j16 -N8 "$icon" | tr -s ' ')
  [[ "$dims" == " $size $size" ]] || fail "the ${size}px icon measures$dims"
done
[[ -f "$root/share/icons/hicolor/scalable/apps/$id.svg" ]] || fail "no scalable icon"
metainfo="$root/share/metainfo/$id.metainfo.xml"
[[ -f "$metainfo" ]] || fail "no software-centre metadata at $metainfo"
appstreamcli validate --no-net "$metainfo" >/dev/null || { appstreamcli validate --no-net "$metainfo"; fail "the metadata does not validate"; }
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metadata launches another entry"
for shot in boot-main-en-light boot-main-ar-dark; do
  [[ -f "$root/share/$id/screenshots/$shot.png" ]] || fail "no screenshot $shot"
done
echo "installed and valid"
