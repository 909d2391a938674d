#!/bin/sh
# `cmake --install` into a scratch prefix: the programs and their manual
# pages, the desktop entry (valid, and launching a program that was
# installed), the icon it names and the English translation.
# usage: install_test.sh BUILD_DIR
set -u
PREFIX=$(mktemp -d /tmp/quillary-install-test.XXXXXX)
trap 'rm -rf "$PREFIX"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$1" --prefix "$PREFIX" >/dev/null || fail "cmake --install failed"
for f in bin/quillary bin/quillary-vdev bin/quillary-ports; do
  [ -x "$PREFIX/$f" ] || fail "$f not installed"
done
desktop=$PREFIX/share/applications/quillary.desktop
icon=$PREFIX/share/icons/hicolor/scalable/apps/quillary.svg
[ -f "$desktop" ] || fail "no desktop entry"
desktop-file-validate "$desktop" || fail "desktop entry invalid"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$PREFIX/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
[ "$(sed -n 's/^Icon=//p' "$desktop")" = quillary ] || fail "Icon is not quillary"
grep -q "<svg" "$icon" || fail "no SVG icon"
"$PREFIX/bin/quillary-vdev" --help | grep -q "^usage: quillary-vdev" || fail "installed vdev does not run"
for page in quillary quillary-vdev quillary-ports; do
  gzip -t "$PREFIX/share/man/man1/$page.1.gz" || fail "$page.1.gz not installed"
done
"$PREFIX/bin/quillary-ports" --help | grep -q "^usage: quillary-ports" || fail "installed quillary-ports does not run"
# Where the program looks for it, beside its other data.
[ -s "$PREFIX/share/quillary/translations/quillary_en.qm" ] || fail "the English translation is not installed"
echo "PASS: programs, manual pages, desktop entry, icon and translation installed"
