#!/usr/bin/env bash
# Fails when a layer includes a header of a layer above it.
# Order: core <- data <- sync/platform/security <- ui <- app, and the floors inside ui.
set -u
src="${1:-$(dirname "$0")/../src}"
status=0
# Any spelling of an include line: blanks around '#' and 'include', '<' or '"', and
# relative paths that climb out of the layer ("../data/x.h").
inc='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([.]{1,2}/)*(src/)?'
check() {
  local dir="$1"; shift
  for banned in "$@"; do
    if grep -rnE "${inc}${banned}/" "$src/$dir" 2>/dev/null; then
      echo "layer violation: $dir includes $banned" >&2
      status=1
    fi
  done
}
check core data sync platform security ui
check data sync platform security ui
check sync ui
check platform ui
check security ui
# The floors of the interface, from the ground up: kit and theme <- state <- views <- calendar
# <- screens, editing, settings (side by side, none reaching into another) <- shell.
check ui/kit ui/state ui/views ui/calendar ui/screens ui/editing ui/settings ui/shell
check ui/state ui/views ui/calendar ui/screens ui/editing ui/settings ui/shell
check ui/views ui/calendar ui/screens ui/editing ui/settings ui/shell
check ui/calendar ui/screens ui/editing ui/settings ui/shell
check ui/screens ui/editing ui/settings ui/shell
check ui/editing ui/screens ui/settings ui/shell
check ui/settings ui/screens ui/editing ui/shell
for f in "$src"/ui/theme.*; do
  [ -e "$f" ] || continue
  if grep -nE "${inc}ui/(state|views|calendar|screens|editing|settings|shell)/" "$f"; then
    echo "layer violation: ui/theme includes a floor above the kit" >&2
    status=1
  fi
done
# The app's own header belongs to src/main.cpp and src/app.cpp alone.
for dir in core data sync platform security ui; do
  if grep -rnE "${inc}app[.]h[\">]" "$src/$dir" 2>/dev/null; then
    echo "layer violation: $dir includes app.h" >&2
    status=1
  fi
done
if grep -rnE "${inc}(QtWidgets|QtGui|QtCore|QtNetwork|QtSql)>" "$src" 2>/dev/null; then
  echo "module umbrella header included" >&2
  status=1
fi
if grep -rnE "${inc}Q(Widget|Gui|Application|Painter|Color|Palette|Pixmap)" "$src/core" "$src/data" 2>/dev/null; then
  echo "GUI header below the ui layer" >&2
  status=1
fi
exit $status
