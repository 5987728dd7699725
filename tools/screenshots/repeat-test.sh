#!/usr/bin/env bash
# screenshots_repeat: the screenshot tool run twice into temporary folders
# must write the same bytes, every picture it lists among them; each picture
# must read back with ImageMagick's identify (where it is installed).
set -u
TOOL=$1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/screenshots-repeat-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

for run in first second; do
  if ! "$TOOL" "$WORK/$run" >"$WORK/$run.log" 2>&1; then
    echo "the $run run failed:"
    cat "$WORK/$run.log"
    exit 1
  fi
done
failed=0
while read -r picture; do
  if [[ ! -f $WORK/first/$picture ]]; then
    echo "missing: $picture"
    failed=1
  fi
done < <("$TOOL" --list)
if ! diff -r "$WORK/first" "$WORK/second" >"$WORK/diff.txt"; then
  echo "the two runs differ:"
  cat "$WORK/diff.txt"
  failed=1
fi
if command -v identify >/dev/null; then
  for picture in "$WORK"/first/*.png; do
    if ! identify "$picture" >/dev/null 2>&1; then
      echo "identify cannot read $(basename "$picture")"
      failed=1
    fi
  done
fi
[[ $failed == 0 ]] && echo "$(ls "$WORK/first" | wc -l) pictures, the same bytes twice"
exit $failed
