#!/usr/bin/env bash
# Runs a command (make test: the whole suite) on a private session bus with a throwaway,
# unlocked Secret Service, so that the keyring tests use the real secure store and nothing
# of the user's own session bus, keyring or home is touched. The command sees KELVARIN_TEST_KEYRING=1.
# Fails when the bus or the keyring cannot be started: under make test no such test skips.
set -euo pipefail

if [ "${1:-}" = "--inside" ]; then
  shift
  gnome-keyring-daemon --foreground --unlock --components=secrets \
    <<<"throwaway-test-password" >"$KELVARIN_TEST_SESSION_DIR/keyring.log" 2>&1 &
  keyring=$!
  trap 'kill "$keyring" 2>/dev/null || true' EXIT
  # Wait until the service is on the bus and its unlocked default collection exists: a test
  # that asked earlier would find no collection to store in.
  ready=""
  for _ in $(seq 1 300); do
    if alias="$(dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null)" &&
       grep -q 'object path "/org/freedesktop/secrets/collection/' <<<"$alias"; then
      ready=1
      break
    fi
    kill -0 "$keyring" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$ready" ]; then
    echo "The throwaway Secret Service did not start:" >&2
    cat "$KELVARIN_TEST_SESSION_DIR/keyring.log" >&2
    exit 1
  fi
  KELVARIN_TEST_KEYRING=1 "$@"
  exit $?
fi

for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (run scripts/install-deps.sh)" >&2; exit 1; }
done
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/home/data" "$dir/home/config" "$dir/home/cache" "$dir/home/state" "$dir/run"
chmod 700 "$dir/run"
# A bus with no service folders: nothing of the desktop is activated on it.
cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$dir</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
# Whatever the caller's session had set must not lead the tests or the daemon back to it.
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK DBUS_SESSION_BUS_ADDRESS
export KELVARIN_TEST_SESSION_DIR="$dir"
# Every test, the programs they start and the daemon have throwaway home, data, config,
# cache, state and runtime folders: the toolkit's dialog history, the media registry and the
# app's own files never reach the user's.
export HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" XDG_CONFIG_HOME="$dir/home/config" \
  XDG_CACHE_HOME="$dir/home/cache" XDG_STATE_HOME="$dir/home/state" XDG_RUNTIME_DIR="$dir/run"
set +e
dbus-run-session --config-file="$dir/bus.conf" -- bash "$0" --inside "$@"
status=$?
exit $status
