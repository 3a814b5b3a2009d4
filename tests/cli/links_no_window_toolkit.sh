#!/bin/sh
# Fails when one of the given programs links (directly or through another
# library) any part of Qt or libjpeg, or when ldd cannot read it: what a
# station PC installs needs no window toolkit at all.
#   links_no_window_toolkit.sh PROGRAM...
status=0
for program in "$@"; do
  if ! libraries=$(ldd "$program"); then
    echo "ldd cannot read $program"
    status=1
    continue
  fi
  if found=$(printf '%s\n' "$libraries" | grep -e 'libQt6' -e 'libjpeg\.'); then
    echo "$program links the window toolkit:"
    printf '%s\n' "$found"
    status=1
  fi
done
exit $status
