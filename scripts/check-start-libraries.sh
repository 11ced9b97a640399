#!/usr/bin/env bash
# Fails when a program loads, at its start, a library that only a module loaded later needs:
# the network, ZIP and audio libraries stay out of the start (see src/net, src/zip, src/voice).
set -u
program="$1"
found=$(ldd "$program" | grep -E 'libQt6Network|libcurl|libnghttp2|libquazip|libQt6Core5Compat|libQt6Multimedia|libgssapi|libproxy|libpulse')
if [ -n "$found" ]; then
  echo "$program loads at its start:"
  echo "$found"
  exit 1
fi
