#!/bin/sh
# Fails when one of the given programs links (directly or through another
# library) Qt GUI, Qt Widgets or libjpeg, or when ldd cannot read it.
#   links_no_window_toolkit.sh PROGRAM...
status=0
for program in "$@"; do
  if ! libraries=$(ldd "$program"); then
    echo "ldd cannot read $program"
    status=1
    continue
  fi
  if found=$(printf '%s\n' "$libraries" | grep -e 'libQt6Gui\.' -e 'libQt6Widgets\.' -e 'libjpeg\.'); then
    echo "$program links the window toolkit:"
    printf '%s\n' "$found"
    status=1
  fi
done
exit $status
