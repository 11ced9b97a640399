#!/usr/bin/env bash
# Checks that check-layers.sh catches every spelling of an upward include and passes a clean tree.
set -u
checker="$(dirname "$0")/check-layers.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
for l in core data sync platform security ui; do mkdir -p "$tree/$l"; done
failures=0
expect() {
  local want="$1" dir="$2" line="$3"
  find "$tree" -name probe.cpp -delete
  mkdir -p "$tree/$dir"
  printf '%s\n' "$line" > "$tree/$dir/probe.cpp"
  bash "$checker" "$tree" >/dev/null 2>&1
  local got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$line' in $dir gave $got, expected $want"
    failures=$((failures + 1))
  fi
}
expect 1 core '#include "data/sql.h"'
expect 1 core '#include "../data/sql.h"'
expect 1 core '#include "../../src/ui/theme.h"'
expect 1 data '#include   "sync/x.h"'
expect 1 data '  #  include <ui/x.h>'
expect 1 data '# include "platform/x.h"'
expect 1 ui '#include "app.h"'
expect 1 sync '#include "../app.h"'
expect 1 data '#include <QtWidgets>'
expect 0 data '#include "core/json.h"'
expect 0 ui '#include "data/database.h"'
expect 1 ui/kit '#include "ui/state/catalog.h"'
expect 1 ui/state '#include "ui/views/entry_list.h"'
expect 1 ui/views '#include "ui/screens/screen.h"'
expect 1 ui/calendar '#include "ui/editing/task_detail.h"'
expect 1 ui/screens '#include "ui/editing/task_detail.h"'
expect 1 ui/editing '#include "ui/settings/settings_screen.h"'
expect 1 ui/settings '#include "ui/shell/home_shell.h"'
expect 0 ui/screens '#include "ui/calendar/calendar_view.h"'
expect 0 ui/shell '#include "ui/settings/settings_screen.h"'
expect 0 ui/editing '#include "ui/views/task_tile.h"'
expect 0 ui '// #include is mentioned here: "data/x.h"'
find "$tree" -name probe.cpp -delete
printf '%s\n' '#include "ui/state/catalog.h"' > "$tree/ui/theme.cpp"
if bash "$checker" "$tree" >/dev/null 2>&1; then
  echo "FAIL: the theme including the state floor passed"
  failures=$((failures + 1))
fi
[ "$failures" = 0 ] && echo "layer check: all cases passed"
exit $((failures > 0))
