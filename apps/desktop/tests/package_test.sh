#!/bin/bash
# The Debian package CPack builds: it holds the program, its launcher, its icons and its software-centre metadata,
# depends on the libraries the program links, refreshes the desktop's caches, passes lintian without an error, and
# unpacked gives exactly the files (and bytes) that `cmake --install --strip` puts under /usr.
# Usage: package_test.sh <build folder> <identifier>
set -euo pipefail
build=$1 id=$2
for tool in dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || { echo "package_test: $tool is not installed"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/nimbra-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for f in ./usr/bin/nimbra "./usr/share/applications/$id.desktop" "./usr/share/icons/hicolor/16x16/apps/$id.png" \
         "./usr/share/icons/hicolor/256x256/apps/$id.png" "./usr/share/icons/hicolor/scalable/apps/$id.svg" \
         "./usr/share/metainfo/$id.metainfo.xml"; do
  grep -qx -- "$f" <<<"$contents" || fail "the package lacks $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libgtk-3-0 libwebkit2gtk-4.1-0; do
  grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib: $depends"
done
dpkg-deb -e "$deb" "$work/control"
grep -q update-desktop-database "$work/control/postinst" || fail "postinst does not refresh the desktop database"
grep -q gtk-update-icon-cache "$work/control/postinst" || fail "postinst does not refresh the icon cache"

lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || true
if grep -q "^E:" "$work/lintian.log"; then cat "$work/lintian.log"; fail "lintian reports errors"; fi

dpkg -x "$deb" "$work/unpacked"
DESTDIR="$work/installed" cmake --install "$build" --prefix /usr --strip >/dev/null
diff -r "$work/unpacked" "$work/installed" || fail "the package and the install differ"
echo "packaged, clean and the same as the install"
