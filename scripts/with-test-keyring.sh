#!/usr/bin/env bash
# Runs a command with a private, unlocked keyring on its own session bus, so that a test can
# use the real secure store without touching the user's own keyring. The command sees
# KELVARIN_TEST_KEYRING=1. Without dbus-run-session or gnome-keyring-daemon the command
# runs without that variable (its keyring tests then skip).
set -euo pipefail
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  echo "no dbus-run-session or gnome-keyring-daemon: keyring tests skip" >&2
  exec "$@"
fi
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR
# An empty password leaves the login keyring uncreated (creating it would need a prompt).
# The daemon leaves when the bus does.
dbus-run-session -- bash -c '
  printf "test-only" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  KELVARIN_TEST_KEYRING=1 exec "$@"' keyring "$@"
