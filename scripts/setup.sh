#!/usr/bin/env bash
# Installs every Debian package that building and testing Karstwell needs, when it is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev libgl-dev qcoro-qt6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  php8.2-cli php8.2-cgi php8.2-dev php8.2-xdebug php8.2-fpm
  nginx openssl unzip python3 zsh fish
  libsodium-dev libarchive-dev libxcb1-dev libxcb-keysyms1-dev
  libssl-dev zip curl
  bindfs fuse3
  xvfb trayer imagemagick x11-utils xdotool dbus-x11
  clang libclang-rt-14-dev libfuzzer-14-dev
  pkexec
)

# Up to date when this list was found installed after the last change of the package database:
# then nothing is asked of dpkg at all.
stamp_dir="${XDG_CACHE_HOME:-$HOME/.cache}/karstwell"
stamp="$stamp_dir/setup-$(printf '%s\n' "${packages[@]}" | sha256sum | cut -c1-16)"
if [ -f "$stamp" ] && [ -f /var/lib/dpkg/status ] && [ "$stamp" -nt /var/lib/dpkg/status ]; then
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

mkdir -p "$stamp_dir" 2>/dev/null && touch "$stamp" 2>/dev/null || true
