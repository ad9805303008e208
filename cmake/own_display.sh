#!/usr/bin/env bash
# Runs a test program under an X server of its own (Xvfb picks a free display number), so tests that
# show windows run side by side without competing for the keyboard focus or the pointer.
set -u
answer=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$answer" >/dev/null 2>&1 &
server=$!
stop() { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$answer"; }
# Xvfb writes its display number once it accepts clients.
for _ in $(seq 300); do
  [ -s "$answer" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$answer" ]; then
  echo "own_display.sh: Xvfb did not start, so $1 cannot run" >&2
  stop
  exit 1
fi
export DISPLAY=":$(head -n1 "$answer")"
"$@"
status=$?
stop
exit "$status"
