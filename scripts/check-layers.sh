#!/usr/bin/env bash
# Fails when a layer includes a header of a layer above it.
# Order: core <- data <- sync/platform/security <- ui <- app.
set -u
src="${1:-$(dirname "$0")/../src}"
status=0
check() {
  local dir="$1"; shift
  for banned in "$@"; do
    if grep -rnE "#include [\"<]${banned}/" "$src/$dir" 2>/dev/null; then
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
if grep -rnE '#include [<"](QtWidgets|QtGui|QtCore|QtNetwork|QtSql)>' "$src" 2>/dev/null; then
  echo "module umbrella header included" >&2
  status=1
fi
if grep -rnE '#include <Q(Widget|Gui|Application|Painter|Color|Palette|Pixmap)' "$src/core" "$src/data" 2>/dev/null; then
  echo "GUI header below the ui layer" >&2
  status=1
fi
exit $status
