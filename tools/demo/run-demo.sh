#!/usr/bin/env bash
# The demo: packs a product's two versions and has the real setup program
# install, change, update, repair, back up, uninstall and restore it on a
# fresh simulated device, checking the device after every step and keeping
# a snapshot of it after each (snapshot-<n>-<step>.txt).
#
#   run-demo.sh [--wizard] <build folder> <product folder> <work folder>
#
# Unattended by default (silent_mode, use_config). With --wizard every run of
# setup goes through its wizard instead, walked by the step's walk file
# (<product folder>/walks/<step>.walk), with the same installer and command
# line less silent_mode and use_config: the walk makes those choices on the
# pages. Headless unless KORVAN_SCREEN says otherwise (window: on the live
# screen; KORVAN_WALK_DELAY paces the walk). A walked step also fails without
# "Walk done" in its log.
#
# The build folder holds installer/setup, tools/packer/korvan-pack and
# tools/device/korvan-device; the product folder v1/, v2/, device/profile.ini,
# backup-definition.xml, change.xml, restore.xml and demo.conf. The work folder is made
# anew: out/ (the installers, seen by the device as "\Storage Card"),
# device/ (the device), logs/ (each step's standard error, which holds every
# log line) and the snapshots. With DEMO_COMPARE naming the work folder of
# another run of the demo, each step's snapshot must equal that run's of the
# same step, but for the lines demo.conf lists in DEMO_WIZARD_KEPT. Ends
# non-zero when any step failed.
set -uo pipefail

WIZARD=0
if [[ ${1:-} == --wizard ]]; then
  WIZARD=1
  shift
fi
if (($# != 3)); then
  echo "usage: $0 [--wizard] <build folder> <product folder> <work folder>" >&2
  exit 2
fi
BUILD=$(realpath "$1")
PRODUCT=$(realpath "$2")
WORK=$(realpath -m "$3")
HERE=$(dirname "$(realpath "$0")")
SETUP=$BUILD/installer/setup
PACK=$BUILD/tools/packer/korvan-pack
DEVICE_TOOL=$BUILD/tools/device/korvan-device
CHECK=$HERE/demo_check.py
# Every packed file gets this time, so that packing is reproducible.
FILE_TIME=1700000000

# Lines of the wizard path's snapshots that may differ from the unattended
# path's, each with its reason in demo.conf (none expected).
DEMO_WIZARD_KEPT=()
# shellcheck source=../../examples/sample-product/demo.conf
source "$PRODUCT/demo.conf"
export DEMO_REGISTRY_KEY DEMO_EXTENSION DEMO_PROG_ID DEMO_SHORTCUT
export DEMO_DEVICE_TOOL=$DEVICE_TOOL
export KORVAN_DEVICE=$WORK/device
export KORVAN_DEBUG_OUTPUT=1

# The features the silent runs leave out, as arguments of the installed check.
unselected=()
for feature in "${DEMO_UNSELECTED[@]}"; do unselected+=(--unselected "$feature"); done

OUT=$WORK/out
LOGS=$WORK/logs
V1=${DEMO_VERSIONS[0]}
V2=${DEMO_VERSIONS[1]}
INSTALLER1=$OUT/$DEMO_NAME-$V1
INSTALLER2=$OUT/$DEMO_NAME-$V2
# The finishing action and the installed program note themselves here.
ACTIONS=$KORVAN_DEVICE/demo-actions.log
STEPS=8
step=0
failures=0
log=""

if ((WIZARD)); then
  # Headless unless the caller asks for the live screen; the walks' pictures
  # go beside the logs.
  export KORVAN_SCREEN=${KORVAN_SCREEN:-none}
  export KORVAN_WALK_SNAPSHOTS=${KORVAN_WALK_SNAPSHOTS:-$WORK/pictures}
fi

# begin <name>: the next step; its standard error goes to logs/<n>-<name>.txt.
begin() {
  step=$((step + 1))
  name=$1
  log=$LOGS/$step-$name.txt
  : >"$log"
  reasons=()
  walk=""
  actions_before=0
  [[ -f $ACTIONS ]] && actions_before=$(wc -l <"$ACTIONS")
}

# fail <reason>: a reason why the current step failed.
fail() { reasons+=("$1"); }

# end <exit code>: checks the walk and the snapshot, prints the step's line
# and keeps the device's snapshot.
end() {
  local code=$1
  local snapshot=$WORK/snapshot-$step-$name.txt
  if [[ -n $walk ]] && ! grep -qF "Walk done: $walk" "$log"; then
    fail "the walk did not end (no \"Walk done\" in $log)"
  fi
  if ! "$DEVICE_TOOL" snapshot "$snapshot" 2>>"$log"; then
    fail "no snapshot after the step"
  elif [[ -n ${DEMO_COMPARE:-} ]]; then
    check_named "the device differs from $DEMO_COMPARE's" \
      same-snapshot "$DEMO_COMPARE/snapshot-$step-$name.txt" "$snapshot" "${DEMO_WIZARD_KEPT[@]}"
  fi
  if ((${#reasons[@]} == 0)); then
    echo "[$step/$STEPS] $name: exit $code ok"
  else
    failures=$((failures + 1))
    local joined
    joined=$(printf '; %s' "${reasons[@]}")
    echo "[$step/$STEPS] $name: exit $code FAILED: ${joined:2}"
  fi
}

# run_setup <program> <args...>: the exit status of the installer, which
# gets ten minutes (a hanging run fails its step with 124). In the wizard
# path it runs without silent_mode and use_config (with its file), walked by
# the step's walk file.
run_setup() {
  local status=0
  if ((!WIZARD)); then
    timeout 600 "$@" >>"$log" 2>&1 || status=$?
    return $status
  fi
  local words=()
  while (($# > 0)); do
    case $1 in
      silent_mode) ;;
      use_config) shift ;;
      *) words+=("$1") ;;
    esac
    shift
  done
  walk=$PRODUCT/walks/$name.walk
  KORVAN_WALK=$walk timeout 600 "${words[@]}" >>"$log" 2>&1 || status=$?
  return $status
}

# expect_actions <finishing action> <program started>: whether (1) or not (0)
# the end page's finishing action ran and the end page launched the program
# during this step, as demo-actions.log tells.
expect_actions() {
  local lines
  lines=$(tail -n +$((actions_before + 1)) "$ACTIONS" 2>/dev/null)
  local finished=0 started=0
  grep -q "^LogFinish finished " <<<"$lines" && finished=1
  grep -q "^$DEMO_TITLE [^ ]* started" <<<"$lines" && started=1
  if ((finished != $1)); then
    fail "the finishing action $( (($1)) && echo "did not run" || echo "ran")"
  fi
  if ((started != $2)); then
    fail "the program was $( (($2)) && echo "not started" || echo "started")"
  fi
}

# expect_exit <code> <expected>
expect_exit() {
  if (($1 != $2)); then fail "exit code $1, expected $2 (see $log)"; fi
}

# check <demo_check.py arguments>: adds its complaints to the reasons.
check() { check_named "" "$@"; }

# check_named <what> <demo_check.py arguments>: the same, the first
# complaint after what it means.
check_named() {
  local what=$1 complaints
  shift
  if ! complaints=$(python3 "$CHECK" "$@" 2>&1); then
    echo "$complaints" >>"$log"
    fail "${what:+$what: }$(head -n 1 <<<"$complaints")"
  fi
}

# host_of <device path>: the host path the device maps it to.
host_of() { "$DEVICE_TOOL" host "$1"; }

rm -rf "$WORK"
mkdir -p "$OUT" "$LOGS"

# Packing and the fresh device are the stage the steps play on. The packed
# program is the build's setup without its debug information (a Debug build's
# would make every installer hundreds of megabytes). With DEMO_PACKED naming
# a folder, the installers packed there are taken instead.
if [[ -n ${DEMO_PACKED:-} ]]; then
  for version in "$V1" "$V2"; do
    cp "$DEMO_PACKED/$DEMO_NAME-$version" "$DEMO_PACKED/$DEMO_NAME-$version.manifest" "$OUT/"
  done
else
  if ! strip --strip-debug -o "$WORK/setup" "$SETUP" 2>"$LOGS/strip.txt"; then
    cp "$SETUP" "$WORK/setup"
  fi
  for version in "$V1" "$V2"; do
    folder=$PRODUCT/v1
    [[ $version == "$V2" ]] && folder=$PRODUCT/v2
    if ! "$PACK" "$folder" "$WORK/setup" "$OUT/$DEMO_NAME-$version" --file-time "$FILE_TIME" \
      >"$LOGS/pack-$version.txt" 2>&1; then
      echo "packing $folder FAILED (see $LOGS/pack-$version.txt)"
      exit 1
    fi
  done
fi
cp "$PRODUCT/backup-definition.xml" "$PRODUCT/change.xml" "$PRODUCT/restore.xml" "$OUT/"
if ! "$DEVICE_TOOL" init "$PRODUCT/device/profile.ini" || ! "$DEVICE_TOOL" card "$OUT" ||
  ! "$DEVICE_TOOL" snapshot "$WORK/snapshot-before.txt"; then
  echo "making the device FAILED"
  exit 1
fi
echo "packed $DEMO_NAME $V1 and $V2 into $OUT; device $KORVAN_DEVICE"

# 1. The first installation; the walk ticks the end page's finishing action.
begin install
run_setup "$INSTALLER1" silent_mode
code=$?
expect_exit $code 0
check installed --manifest "$INSTALLER1.manifest" --version "$V1" "${unselected[@]}"
expect_actions "$WIZARD" 0
end $code

# 2. A change of features: version 1 again, with Samples added (the wizard:
# the welcome page's Change, Samples ticked on the feature page).
begin change
run_setup "$INSTALLER1" use_config '\Storage Card\change.xml' silent_mode
code=$?
expect_exit $code 0
check installed --manifest "$INSTALLER1.manifest" --version "$V1" --feature Feature/Samples
expect_actions 0 0
end $code

# 3. What it installed.
begin show
python3 "$CHECK" show 2>>"$log" | tee -a "$log" | sed 's/^/    /'
code=${PIPESTATUS[0]}
expect_exit $code 0
end $code

# 4. The update: only what changed is written. The walk leaves the end
# page's Launch ticked, so the wizard starts the program.
begin update
python3 "$CHECK" untouched "$INSTALLER1.manifest" "$INSTALLER2.manifest" \
  "$WORK/untouched.txt" --record 2>>"$log"
run_setup "$INSTALLER2" silent_mode
code=$?
expect_exit $code 0
check installed --manifest "$INSTALLER2.manifest" --version "$V2" "${unselected[@]}"
check untouched "$INSTALLER1.manifest" "$INSTALLER2.manifest" "$WORK/untouched.txt"
target_dir=$(python3 "$CHECK" target 2>>"$log")
if "$DEVICE_TOOL" cat "$target_dir\\$DEMO_REMOVED_FILE" >/dev/null 2>&1; then
  fail "$DEMO_REMOVED_FILE is still there"
fi
expect_actions 0 "$WIZARD"
end $code

# 5. Repair: the same version again over a broken installation.
begin repair
target_dir=$(python3 "$CHECK" target 2>>"$log")
program_host=$(host_of "$target_dir\\$DEMO_PROGRAM")
rm -f "$program_host"
run_setup "$INSTALLER2" silent_mode
code=$?
expect_exit $code 0
check installed --manifest "$INSTALLER2.manifest" --version "$V2" "${unselected[@]}"
expect_actions 0 0
end $code

# 6. A full backup of the user's files.
begin backup
job_host=$(host_of "$DEMO_JOB_FILE")
made_folders=()
folder=$(dirname "$job_host")
while [[ ! -d $folder ]]; do
  made_folders+=("$folder")
  folder=$(dirname "$folder")
done
mkdir -p "$(dirname "$job_host")"
printf 'job 1\nstation A 12.5 7.25\n' >"$job_host"
job_sha=$(sha1sum "$job_host" | cut -d' ' -f1)
archive=$OUT/$DEMO_BACKUP
run_setup "$INSTALLER2" create_backup '\Storage Card\backup-definition.xml' \
  "\\Storage Card\\$DEMO_BACKUP" silent_mode
code=$?
expect_exit $code 0
if ! 7zz t "$archive" >>"$log" 2>&1 || ! bsdtar -tf "$archive" >>"$log" 2>&1; then
  fail "7zz or bsdtar does not accept $DEMO_BACKUP"
else
  listing=$(7zz l -slt "$archive")
  for entry in settings.xml info.xml "$(basename "${DEMO_JOB_FILE//\\//}")"; do
    grep -q "^Path = \(.*/\)\?$entry$" <<<"$listing" || fail "$DEMO_BACKUP lacks $entry"
  done
fi
expect_actions 0 0
end $code

# 7. Uninstall through the maintenance copy; the device ends as it began.
begin uninstall
code=1
if maintenance=$(python3 "$CHECK" maintenance-copy 2>>"$log"); then
  run_setup "$DEVICE_TOOL" run "$maintenance" uninstall_mode silent_mode
  code=$?
  expect_exit $code 0
else
  fail "no maintenance copy named by _install.xml"
fi
# The user deletes the job file and the folders made for it: lost data.
rm -f "$job_host"
for folder in "${made_folders[@]}"; do rmdir "$folder" 2>/dev/null; done
if ! "$DEVICE_TOOL" snapshot "$WORK/snapshot-after.txt" 2>>"$log"; then
  fail "no snapshot"
else
  check same-snapshot "$WORK/snapshot-before.txt" "$WORK/snapshot-after.txt" "${DEMO_KEPT[@]}"
fi
expect_actions 0 0
end $code

# 8. Restore: version 2 from a settings file with the backup (the wizard:
# the welcome page's "Restore from backup" and Browse, the settings file's
# features).
begin restore
run_setup "$INSTALLER2" use_config '\Storage Card\restore.xml' silent_mode
code=$?
expect_exit $code 0
check installed --manifest "$INSTALLER2.manifest" --version "$V2" --feature Feature/Samples
if [[ ! -f $job_host ]] || [[ $(sha1sum "$job_host" | cut -d' ' -f1) != "$job_sha" ]]; then
  fail "the job file was not restored byte for byte"
fi
expect_actions 0 0
end $code

echo "demo: $((STEPS - failures)) of $STEPS steps ok; logs in $LOGS"
((failures == 0))
