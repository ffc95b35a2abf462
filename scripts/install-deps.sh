#!/usr/bin/env bash
# Installs what the build, the program and the tests need on Debian 12 (as root, or with sudo).
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libhidapi-dev libgtest-dev
          libbenchmark-dev fonts-noto-cjk fonts-comic-neue clang libclang-rt-14-dev clang-format python3
          libqt6sql6-sqlite libsqlite3-dev libpq-dev postgresql umockdev libumockdev-dev
          qt6-charts-dev libqt6opengl6-dev libgl-dev poppler-utils libfontconfig-dev
          fonts-dejavu-core qt6-tools-dev qt6-l10n-tools qt6-translations-l10n)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
