#!/usr/bin/env bash
# Installs the Debian packages a build needs, only when some are missing.
#   scripts/install-deps.sh build   compiler, CMake and Qt
#   scripts/install-deps.sh test    the above, plus GoogleTest, the virtual display and the
#                                   accessibility bus for the end-to-end suite, packaging, and
#                                   clang with libFuzzer for the fuzz targets
set -euo pipefail

packages=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
          qt6-serialport-dev libtirpc-dev rpcsvc-proto fonts-dejavu-core)
if [[ "${1:-build}" == test ]]; then
  packages+=(libgtest-dev libgmock-dev clang-format xvfb xauth xdotool x11-utils imagemagick
             dbus dbus-x11 at-spi2-core python3 python3-pyatspi dpkg-dev file
             rpcbind python3-pyvisa python3-pyvisa-py python3-serial lxi-tools liblxi-dev socat
             python3-junitparser lintian desktop-file-utils clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
