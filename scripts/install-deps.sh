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

if ((${#missing[@]} > 0)); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma, so the tests can show that number parsing and
# formatting never follow the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "install-deps: generating the de_DE.UTF-8 locale"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
