#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need, and
# only those that are missing. Uses sudo when not root.
set -e
PKGS="cmake make g++ pkg-config libgtest-dev qt6-base-dev qt6-tools-dev qt6-l10n-tools libmodbus-dev
      fonts-wqy-microhei fonts-dejavu-core xvfb xauth socat procps
      x11-utils xdotool desktop-file-utils man-db dpkg-dev file libudev-dev
      libtelnet-dev ser2net lintian appstream"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
