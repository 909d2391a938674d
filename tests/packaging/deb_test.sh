#!/bin/sh
# `make deb` as a packager runs it, into a scratch dir: a build without the
# tests, a package whose control fields, files, desktop entry and manual pages
# hold up once unpacked into a scratch root.
# usage: deb_test.sh SOURCE_DIR VERSION
set -u
SRC=$1
VERSION=$2
WORK=$(mktemp -d /tmp/quillary-deb-test.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for tool in make cmake cpack dpkg dpkg-deb dpkg-shlibdeps file desktop-file-validate man gzip lintian \
  appstreamcli /usr/lib/qt6/bin/lconvert; do
  command -v "$tool" >/dev/null || fail "$tool is missing (make deps installs it)"
done

# Run from ctest under `make test`: the outer make's job server is not ours.
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
  make -C "$SRC" --no-print-directory package-deb JOBS=4 \
  DEB_BUILD="$WORK/build" DEB_DIR="$WORK" >"$WORK/build.log" 2>&1 ||
  { tail -n 30 "$WORK/build.log"; fail "make package-deb failed"; }
[ -d "$WORK/build/tests" ] && fail "the package build configured the tests"
grep -q '^GTest_DIR' "$WORK/build/CMakeCache.txt" && fail "the package build looked for GoogleTest"

ARCH=$(dpkg --print-architecture)
DEB=$WORK/quillary_${VERSION}_${ARCH}.deb
[ -f "$DEB" ] || fail "no $(basename "$DEB"); got: $(ls "$WORK")"

field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = quillary ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$VERSION" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$ARCH" ] || fail "Architecture is '$(field Architecture)'"
for name in Maintainer Section Homepage Description; do
  [ -n "$(field "$name")" ] || fail "no $name field"
done
# Versioned entries are what dpkg-shlibdeps writes; a hand list rarely has them.
depends=$(field Depends)
for lib in libc6 libqt6widgets6 libqt6core6 libmodbus5; do
  echo "$depends" | grep -Eq "(^|, )$lib \(>= [^)]+\)" || fail "Depends lacks '$lib (>= ...)': $depends"
done
# Without a CJK font every caption is an empty box: that font is needed.
echo "$depends" | grep -Eq "(^|, )fonts-wqy-microhei \| fonts-noto-cjk(,|$)" ||
  fail "Depends lacks the CJK font: $depends"
recommends=$(field Recommends)
echo "$recommends" | grep -Eq "(^|, )fonts-dejavu-core(,|$| )" ||
  fail "Recommends lacks fonts-dejavu-core: $recommends"

# Every error and warning lintian knows, and the hardening and strip checks
# it reports only at info level.
lintian --info --pedantic "$DEB" >"$WORK/lintian.txt" 2>&1
grep -E '^[EW]: |hardening-no-|binary-has-unneeded-section' "$WORK/lintian.txt" &&
  fail "lintian: $(cat "$WORK/lintian.txt")"

# Exactly these files: nothing from the tests, no static libraries.
expected="./usr/bin/quillary
./usr/bin/quillary-ports
./usr/bin/quillary-vdev
./usr/share/applications/quillary.desktop
./usr/share/doc/quillary/changelog.gz
./usr/share/doc/quillary/copyright
./usr/share/icons/hicolor/scalable/apps/quillary.svg
./usr/share/man/man1/quillary-ports.1.gz
./usr/share/man/man1/quillary-vdev.1.gz
./usr/share/man/man1/quillary.1.gz
./usr/share/metainfo/org.example.quillary.metainfo.xml
./usr/share/quillary/translations/quillary_en.qm"
files=$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$files" = "$expected" ] || fail "package files differ:
$files"

ROOT=$WORK/root
dpkg -x "$DEB" "$ROOT" || fail "dpkg -x failed"
for program in quillary quillary-vdev quillary-ports; do
  bin=$ROOT/usr/bin/$program
  [ -x "$bin" ] || fail "$program is not executable"
  file -b "$bin" | grep -q '^ELF .*, stripped$' || fail "$program is not a stripped ELF: $(file -b "$bin")"
done
"$ROOT/usr/bin/quillary-vdev" --help | grep -q "^usage: quillary-vdev" || fail "the packaged vdev does not run"
mkdir "$WORK/no-ports"
[ "$(QUILLARY_PORTS=$WORK/no-ports "$ROOT/usr/bin/quillary-ports")" = "no ports" ] ||
  fail "the packaged quillary-ports does not run"
grep -q "MIT License" "$ROOT/usr/share/doc/quillary/copyright" || fail "copyright is not the licence"
# The English translation, built from a source with every text translated.
qm=$ROOT/usr/share/quillary/translations/quillary_en.qm
/usr/lib/qt6/bin/lconvert -i "$qm" -of ts -o "$WORK/quillary_en.ts" || fail "the translation does not read"
grep -q "<translation>Open port</translation>" "$WORK/quillary_en.ts" ||
  fail "the translation lacks the window's texts"
grep -q 'type="unfinished"' "$SRC/app/translations/quillary_en.ts" &&
  fail "app/translations/quillary_en.ts has texts left untranslated"

desktop=$ROOT/usr/share/applications/quillary.desktop
desktop-file-validate "$desktop" || fail "desktop entry invalid"
for key in 'Name[zh_CN]' 'Comment[zh_CN]'; do
  grep -qF "$key=" "$desktop" || fail "desktop entry has no $key"
done
appstreamcli validate --no-net --pedantic "$ROOT/usr/share/metainfo/org.example.quillary.metainfo.xml" \
  >"$WORK/appstream.txt" 2>&1 || fail "metainfo invalid: $(cat "$WORK/appstream.txt")"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$ROOT/usr/bin/$exec_name" ] || fail "Exec=$exec_name is not a packaged program"
icon=$(sed -n 's/^Icon=//p' "$desktop")
grep -q "<svg" "$ROOT/usr/share/icons/hicolor/scalable/apps/$icon.svg" || fail "no SVG icon named $icon"

# man exits 0 even when groff warns: the warnings are the test.
render() {
  page=$ROOT/usr/share/man/man1/$1.1.gz
  gzip -t "$page" || fail "$1.1.gz is not gzip"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$WORK/$1.txt" 2>"$WORK/$1.err" ||
    fail "man failed on $1.1"
  [ -s "$WORK/$1.err" ] && fail "man warns on $1.1: $(cat "$WORK/$1.err")"
  grep -q "^NAME" "$WORK/$1.txt" || fail "$1.1 renders no NAME section"
  grep -Eq "^ +$1 - " "$WORK/$1.txt" || fail "$1.1 does not name $1"
}
# Every word must show in the page, as rendered.
mentions() {
  page=$1
  shift
  for word in "$@"; do
    grep -qF -- "$word" "$WORK/$page.txt" || fail "$page.1 does not mention '$word'"
  done
}
# An option is documented when an entry of the page starts with it (the
# synopsis alone does not count).
documents() {
  page=$1
  shift
  for option in "$@"; do
    grep -Eq -- "^ {7}$option( |,|$)" "$WORK/$page.txt" || fail "$page.1 has no entry for $option"
  done
}
render quillary
render quillary-vdev
mentions quillary COM1 COM32 QUILLARY_PORTS '$XDG_CONFIG_HOME/quillary/ports' sysfs \
  'rfc2217://' 'tcp://' QUILLARY_TRACE QUILLARY_LANG 'EXIT STATUS'
# The page follows the window as a user meets it, later ports and hang-ups included.
mentions quillary 'THE WINDOW' 'HANG-UPS' 128+signal
documents quillary --log --lang --help --version
# The page documents each option the program itself offers.
options=$("$ROOT/usr/bin/quillary-vdev" --help | sed -n '1s/^usage: //p' | grep -oE -- '--[a-z-]+')
[ -n "$options" ] || fail "no options in quillary-vdev's usage"
documents quillary-vdev $options
mentions quillary-vdev REGISTERS 0x1000 0x2000 'illegal data address'
render quillary-ports
options=$("$ROOT/usr/bin/quillary-ports" --help | sed -n '1s/^usage: //p' | grep -oE -- '--[a-z-]+')
[ -n "$options" ] || fail "no options in quillary-ports' usage"
documents quillary-ports $options
mentions quillary-ports QUILLARY_PORTS 'permission denied' busy 'EXIT STATUS'
echo "PASS: $(basename "$DEB"): fields, files, desktop entry and manual pages"
