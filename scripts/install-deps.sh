#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the benchmarks and
# the fuzz targets need. Only missing packages are installed; when everything
# is present the script ends without touching the network.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config lld
  libgtest-dev libgmock-dev libbenchmark-dev
  liblua5.3-dev lua5.3 zlib1g-dev lzma-dev libjpeg62-turbo-dev libsqlite3-dev
  libboost-dev libboost-thread-dev libboost-system-dev libboost-filesystem-dev
  libboost-regex-dev libboost-date-time-dev
  clang 7zip libarchive-tools xz-utils python3 unicode-data
  libssl-dev
  libclang-rt-14-dev libexpat1-dev
  libcurl4-openssl-dev libxml2-utils
  locales
  libfreetype-dev fonts-dejavu-core libpng-dev imagemagick libpixman-1-dev
  libsdl2-dev xvfb xauth xdotool
)

missing=()
# One dpkg-query call for all packages keeps the common case fast.
installed="$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${PACKAGES[@]}" 2>/dev/null || true)"
for pkg in "${PACKAGES[@]}"; do
  if ! grep -qE "^${pkg}(:[a-z0-9]+)? ii" <<<"$installed"; then
    missing+=("$pkg")
  fi
done

SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  SUDO="sudo"
fi

# How long an apt-get call waits for the package manager's lock, held by
# another installation (a second `make` started beside this one, the
# system's own updates) before this script gives up.
LOCK_WAIT=${KORVAN_APT_LOCK_WAIT:-300}

# apt_get <arguments>: apt-get with the arguments; while another process holds
# one of its locks (the dpkg frontend lock, the lists or the archives lock),
# it fails at once without changing anything, and it is tried again every few
# seconds, up to LOCK_WAIT seconds in all.
apt_get() {
  local errors deadline=$((SECONDS + LOCK_WAIT)) waiting=0 status held
  errors=$(mktemp)
  while :; do
    if $SUDO apt-get "$@" 2>"$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return 0
    else
      status=$?
    fi
    held=$(grep -m1 -E 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' "$errors" || true)
    if [[ -z $held ]]; then
      cat "$errors" >&2
      rm -f "$errors"
      return "$status"
    fi
    if ((SECONDS >= deadline)); then
      echo "install-deps: gave up after waiting ${LOCK_WAIT} s for the package manager's lock" \
        "(${held#E: }); run this again once the other installation has ended" >&2
      rm -f "$errors"
      return 1
    fi
    if ((!waiting)); then
      echo "install-deps: waiting up to ${LOCK_WAIT} s for the package manager's lock," \
        "held by another installation (${held#E: })"
      waiting=1
    fi
    sleep 3
  done
}

if ((${#missing[@]} > 0)); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma, so the tests can show that number parsing and
# formatting never follow the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "install-deps: generating the de_DE.UTF-8 locale"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
