#!/usr/bin/env bash
# Fails when a layer includes a header of a layer above it.
# Order: core <- data <- sync/platform/security <- ui <- app, and the floors inside ui.
set -u
src="${1:-$(dirname "$0")/../src}"
status=0
# Any spelling of an include line: blanks around '#' and 'include', '<' or '"', and
# relative paths that climb out of the layer ("../data/x.h").
inc='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([.]{1,2}/)*(src/)?'
# The tree's include lines are read once and matched in the shell: a process for every
# rule made the check, and its own test of many small trees, take a minute.
files=()
texts=()
while IFS= read -r line; do
  if [[ "$line" =~ ^([^:]*):[0-9]+:(.*)$ ]]; then
    files+=("${BASH_REMATCH[1]}")
    texts+=("${BASH_REMATCH[2]}")
    lines+=("$line")
  fi
done < <(grep -rnE "$inc" "$src" 2>/dev/null)
# Prints the include lines of files whose path starts with one of the prefixes (after
# "--") and whose target matches the pattern; gives whether there was one.
offending() {
  local pattern="$1" found=1 i prefix
  shift 2
  for i in "${!files[@]}"; do
    for prefix in "$@"; do
      if [[ "${files[$i]}" == "$prefix"* && "${texts[$i]}" =~ ${inc}${pattern} ]]; then
        echo "${lines[$i]}"
        found=0
        break
      fi
    done
  done
  return $found
}
check() {
  local dir="$1" i banned
  shift
  # The folder's lines first, so that each rule looks at those only.
  local own=()
  for i in "${!files[@]}"; do
    [[ "${files[$i]}" == "$src/$dir/"* ]] && own+=("$i")
  done
  for banned in "$@"; do
    local hit=1
    for i in "${own[@]}"; do
      if [[ "${texts[$i]}" =~ ${inc}${banned}/ ]]; then
        echo "${lines[$i]}"
        hit=0
      fi
    done
    if [ $hit = 0 ]; then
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
if offending "ui/(state|views|calendar|screens|editing|settings|shell)/" -- "$src/ui/theme."; then
  echo "layer violation: ui/theme includes a floor above the kit" >&2
  status=1
fi
# The app's own header belongs to src/main.cpp and src/app.cpp alone.
for dir in core data sync platform security ui; do
  if offending 'app[.]h[">]' -- "$src/$dir/"; then
    echo "layer violation: $dir includes app.h" >&2
    status=1
  fi
done
if offending "(QtWidgets|QtGui|QtCore|QtNetwork|QtSql)>" -- "$src/"; then
  echo "module umbrella header included" >&2
  status=1
fi
if offending "Q(Widget|Gui|Application|Painter|Color|Palette|Pixmap)" -- "$src/core/" "$src/data/"; then
  echo "GUI header below the ui layer" >&2
  status=1
fi
exit $status
