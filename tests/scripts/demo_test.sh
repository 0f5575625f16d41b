#!/usr/bin/env bash
# scripts/demo in a tree of stand-ins (setup, cmake, board-run, zk4play that
# only record what they were asked): the headless run replaces its own
# outputs and leaves the window's data folder alone; with a display the log's
# place is named as it will be.
set -euo pipefail
demo="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts" "$tree/bin" "$tree/build/tools/board-run" "$tree/build/app" "$tree/tests/firmware/demo"
cp "$demo" "$tree/scripts/demo"
printf '#!/bin/sh\nexit 0\n' > "$tree/scripts/setup"
printf '#!/bin/sh\nexit 0\n' > "$tree/bin/cmake"
cat > "$tree/build/tools/board-run/board-run" <<'STUB'
#!/bin/sh
# Writes what the real one would: the pictures, the sound, its report.
while [ $# -gt 0 ]; do
  case "$1" in
    --png) mkdir -p "$2"; echo new > "$2/frame-000060.png"; shift ;;
    --wav) echo new > "$2"; shift ;;
  esac
  shift
done
echo "system RAM fnv1a64 0"
STUB
printf '#!/bin/sh\necho "zk4play $*"\n' > "$tree/build/app/zk4play"
chmod +x "$tree/scripts/"* "$tree/bin/cmake" "$tree/build/tools/board-run/board-run" "$tree/build/app/zk4play"
printf '1:0:0\n' > "$tree/tests/firmware/demo/input.txt"

# What an earlier window run and an earlier headless run left.
mkdir -p "$tree/build/demo/data/Screenshots" "$tree/build/demo/pictures"
echo "volume = 40" > "$tree/build/demo/data/settings.ini"
echo shot > "$tree/build/demo/data/Screenshots/zk4_0001.png"
echo old > "$tree/build/demo/pictures/frame-000001.png"

fail() { echo "demo_test: $*"; exit 1; }
said="$(env -u DISPLAY -u WAYLAND_DISPLAY PATH="$tree/bin:$PATH" "$tree/scripts/demo" 2>&1)" || fail "headless run failed: $said"
[ "$(cat "$tree/build/demo/data/settings.ini")" = "volume = 40" ] || fail "the data folder's settings are gone"
[ -f "$tree/build/demo/data/Screenshots/zk4_0001.png" ] || fail "the data folder's screenshots are gone"
[ ! -e "$tree/build/demo/pictures/frame-000001.png" ] || fail "an older run's picture was kept"
[ -f "$tree/build/demo/pictures/frame-000060.png" ] || fail "this run's picture is missing"
[ -f "$tree/build/demo/demo.wav" ] && [ -f "$tree/build/demo/board-run.txt" ] || fail "this run's outputs are missing"

# With a display and no terminal, the log is in the data folder.
said="$(DISPLAY=:99 PATH="$tree/bin:$PATH" "$tree/scripts/demo" 2>/dev/null)" || fail "window run failed: $said"
case "$said" in
  *"its log: build/demo/data/log.txt"*"zk4play --game build/fixtures/demo/zk4cart.zip"*) ;;
  *) fail "window run said: $said" ;;
esac
echo "demo_test: passed"
