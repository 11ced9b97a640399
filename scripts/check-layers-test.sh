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
  rm -f "$tree"/*/probe.cpp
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
expect 0 ui '// #include is mentioned here: "data/x.h"'
[ "$failures" = 0 ] && echo "layer check: all cases passed"
exit $((failures > 0))
