#!/usr/bin/env bash
# One installation through the live window with real X input: the tiny
# product's version 1 installer (the real setup) on a fresh device, shown on
# the live screen at factor 2, walked by the product's install walk whose
# taps, keys and text go through xdotool, the X server, SDL and the event
# mapping. Run under xvfb-run (CTest wizard_xvfb).
#
#   wizard-xvfb.sh <build folder> <product folder> <packed installers> <work folder> [<snapshot>]
#
# The walk must end with "Walk done" and setup with 0; with a snapshot file
# (demo_tiny's of the install step), the device must equal it but for the
# lines demo.conf keeps for the wizard path. Skipped (a "[  SKIPPED ]" line)
# without a display or xdotool, or when the product has no install walk.
set -uo pipefail

if (($# < 4 || $# > 5)); then
  echo "usage: $0 <build folder> <product folder> <packed installers> <work folder> [<snapshot>]" >&2
  exit 2
fi
BUILD=$(realpath "$1")
PRODUCT=$(realpath "$2")
PACKED=$(realpath "$3")
WORK=$(realpath -m "$4")
EXPECTED=${5:-}
HERE=$(dirname "$(realpath "$0")")
DEVICE_TOOL=$BUILD/tools/device/korvan-device
WALK=$PRODUCT/walks/install.walk

skip() {
  echo "[  SKIPPED ] $1"
  exit 0
}
[[ -n ${DISPLAY:-} ]] || skip "no X display (run under xvfb-run)"
command -v xdotool >/dev/null || skip "needs xdotool (scripts/install-deps.sh)"
[[ -f $WALK ]] || skip "the product has no walks/install.walk"

# shellcheck source=../../examples/tiny-product/demo.conf
source "$PRODUCT/demo.conf"
INSTALLER=$DEMO_NAME-${DEMO_VERSIONS[0]}

rm -rf "$WORK"
mkdir -p "$WORK/out"
cp "$PACKED/$INSTALLER" "$WORK/out/"
export KORVAN_DEVICE=$WORK/device
if ! "$DEVICE_TOOL" init "$PRODUCT/device/profile.ini" || ! "$DEVICE_TOOL" card "$WORK/out"; then
  echo "making the device FAILED"
  exit 1
fi

# Every real-time wait is bounded, only against a hang: the walk's steps
# (KORVAN_WALK_TIMEOUT, the bound of the tests' real-time waits) and the
# whole run (within the test's time).
status=0
KORVAN_SCREEN=window KORVAN_SCREEN_SCALE=2 KORVAN_WALK="$WALK" KORVAN_WALK_INPUT=x11 \
  KORVAN_WALK_TIMEOUT=120 KORVAN_WALK_SNAPSHOTS="$WORK/pictures" KORVAN_DEBUG_OUTPUT=1 \
  timeout 540 "$WORK/out/$INSTALLER" >"$WORK/setup.log" 2>&1 || status=$?

failed=0
if ((status != 0)); then
  echo "setup ended with $status, expected 0 (see $WORK/setup.log)"
  failed=1
fi
if ! grep -qF "Walk done: $WALK" "$WORK/setup.log"; then
  echo "the walk did not end:"
  grep -a "Walk failed\|Walk refused\|Live screen" "$WORK/setup.log" | head -n 5
  failed=1
fi
if ! "$DEVICE_TOOL" snapshot "$WORK/snapshot-install.txt"; then
  echo "no snapshot of the device"
  failed=1
elif [[ -n $EXPECTED ]]; then
  kept=("${DEMO_KEPT[@]}")
  if declare -p DEMO_WIZARD_KEPT >/dev/null 2>&1; then kept+=("${DEMO_WIZARD_KEPT[@]}"); fi
  if [[ ! -f $EXPECTED ]]; then
    echo "no snapshot $EXPECTED to compare with"
    failed=1
  elif ! python3 "$HERE/demo_check.py" same-snapshot "$EXPECTED" "$WORK/snapshot-install.txt" \
    "${kept[@]}"; then
    echo "the device differs from $EXPECTED"
    failed=1
  fi
fi
if ((failed)); then
  echo "wizard_xvfb FAILED"
  exit 1
fi
echo "wizard_xvfb: the install walk ended with \"Walk done\" through real X input"
