#!/usr/bin/env bash
# Runs a command on a private session bus with KELVARIN_TEST_SESSION_BUS=1, so that D-Bus
# tests never reach the desktop services of the user's own session. Without
# dbus-run-session the command runs as it is (those tests then skip).
set -euo pipefail
if ! command -v dbus-run-session >/dev/null; then
  echo "no dbus-run-session: D-Bus tests skip" >&2
  exec "$@"
fi
exec dbus-run-session -- env KELVARIN_TEST_SESSION_BUS=1 "$@"
