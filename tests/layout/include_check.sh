#!/bin/sh
# Other layers reach the platform layer only through its public headers (the
# tops of its rooms); detail/ headers are the layer's own. White-box tests
# of the layer are exempt by folder.
set -u
root=${1:?source root}
cd "$root" || exit 2
bad=$(grep -rnE '#include "platform/([a-z]+/)?detail/' app serial tools bench \
        --include='*.cpp' --include='*.h' 2>/dev/null)
if [ -n "$bad" ]; then
  echo "internal platform headers included from outside the layer:"
  echo "$bad"
  exit 1
fi
# Within the layer, a room includes only rooms below it.
rank() {
  case $1 in
    comm) echo 6 ;; tty|net) echo 5 ;; claim) echo 4 ;; ports|device) echo 3 ;;
    win) echo 2 ;; types.h) echo 1 ;; *) echo 0 ;;
  esac
}
status=0
for f in $(find platform -path platform/testing -prune -o \( -name '*.cpp' -o -name '*.h' \) -print); do
  room=$(echo "$f" | cut -d/ -f2)
  for inc in $(sed -n 's/^#include "platform\/\([^"/]*\).*/\1/p' "$f"); do
    [ "$inc" = "$room" ] && continue
    if [ "$(rank "$inc")" -ge "$(rank "$room")" ]; then
      echo "$f includes platform/$inc, which is not below $room"
      status=1
    fi
  done
done
exit $status
