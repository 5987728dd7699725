#!/usr/bin/env bash
# The live window's display going away under a running setup: the tiny
# product's version 1 installer (the real setup) on a fresh device, shown on
# the live screen on an X server of its own (Xvfb), walked to the welcome
# page; then the X server ends. setup must end as the window's close ends
# it, with nobody left to answer: the run cancelled ("Installation
# canceled.", exit code 1), no abort, nothing installed. (CTest
# display_lost_xvfb.)
#
#   display-lost-xvfb.sh <build folder> <product folder> <packed installers> <work folder>
#
# Skipped (a "[  SKIPPED ]" line) without Xvfb.
set -uo pipefail

if (($# != 4)); then
  echo "usage: $0 <build folder> <product folder> <packed installers> <work folder>" >&2
  exit 2
fi
BUILD=$(realpath "$1")
PRODUCT=$(realpath "$2")
PACKED=$(realpath "$3")
WORK=$(realpath -m "$4")
DEVICE_TOOL=$BUILD/tools/device/korvan-device

command -v Xvfb >/dev/null || {
  echo "[  SKIPPED ] needs Xvfb (scripts/install-deps.sh)"
  exit 0
}

# shellcheck source=../../examples/tiny-product/demo.conf
source "$PRODUCT/demo.conf"
INSTALLER=$DEMO_NAME-${DEMO_VERSIONS[0]}

rm -rf "$WORK"
mkdir -p "$WORK/out" "$WORK/pictures"
cp "$PACKED/$INSTALLER" "$WORK/out/"
export KORVAN_DEVICE=$WORK/device
if ! "$DEVICE_TOOL" init "$PRODUCT/device/profile.ini" || ! "$DEVICE_TOOL" card "$WORK/out" ||
  ! "$DEVICE_TOOL" snapshot "$WORK/snapshot-before.txt"; then
  echo "making the device FAILED"
  exit 1
fi

xvfb=
setup=
cleanup() {
  [[ -n $setup ]] && kill "$setup" 2>/dev/null
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
}
trap cleanup EXIT

# An X server of its own, on a display number it chooses.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display-number" \
  2>"$WORK/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [[ -s $WORK/display-number ]] && break
  sleep 0.1
done
if [[ ! -s $WORK/display-number ]]; then
  echo "Xvfb did not start (see $WORK/xvfb.log)"
  exit 1
fi
display=:$(head -n 1 "$WORK/display-number")

# The walk brings the run to the welcome page and ends there: the run then
# waits for a person.
cat >"$WORK/to-welcome.walk" <<'EOF'
page 139
tap 1009
page 101
snapshot at-welcome
EOF

# Every real-time wait is bounded: the walk's steps and the whole run.
DISPLAY=$display KORVAN_SCREEN=window KORVAN_SCREEN_SCALE=2 KORVAN_WALK="$WORK/to-welcome.walk" \
  KORVAN_WALK_TIMEOUT=60 KORVAN_WALK_SNAPSHOTS="$WORK/pictures" KORVAN_DEBUG_OUTPUT=1 \
  timeout 300 "$WORK/out/$INSTALLER" >"$WORK/setup.log" 2>&1 &
setup=$!
for _ in $(seq 1200); do
  grep -qaF "Walk done: $WORK/to-welcome.walk" "$WORK/setup.log" && break
  kill -0 "$setup" 2>/dev/null || break
  sleep 0.1
done
if ! grep -qaF "Walk done: $WORK/to-welcome.walk" "$WORK/setup.log"; then
  echo "the walk to the welcome page did not end (see $WORK/setup.log):"
  grep -a "Walk failed\|Walk refused\|Live screen" "$WORK/setup.log" | head -n 5
  exit 1
fi

# The display goes away under the run.
kill "$xvfb"
wait "$xvfb" 2>/dev/null
xvfb=
status=0
wait "$setup" || status=$?
setup=

failed=0
if ((status != 1)); then
  echo "setup ended with $status, expected 1, a cancelled run (see $WORK/setup.log)"
  failed=1
fi
for line in "Live screen: the display went away" "Installation canceled."; do
  if ! grep -qaF "$line" "$WORK/setup.log"; then
    echo "setup did not say \"$line\""
    failed=1
  fi
done
if grep -qaE "terminate called|Sanitizer|XIO:" "$WORK/setup.log"; then
  echo "setup did not end cleanly:"
  grep -aE "terminate called|Sanitizer|XIO:" "$WORK/setup.log" | head -n 5
  failed=1
fi
if ! "$DEVICE_TOOL" snapshot "$WORK/snapshot-after.txt"; then
  echo "no snapshot of the device"
  failed=1
elif ! diff -q "$WORK/snapshot-before.txt" "$WORK/snapshot-after.txt" >/dev/null; then
  echo "the cancelled run changed the device:"
  diff "$WORK/snapshot-before.txt" "$WORK/snapshot-after.txt" | head -n 10
  failed=1
fi
if ((failed)); then
  echo "display_lost_xvfb FAILED"
  exit 1
fi
echo "display_lost_xvfb: the display went away; setup cancelled the run and ended with 1"
