#!/usr/bin/env bash
# Installs, with apt-get, whatever this machine lacks to build, run and test the project (Debian 12).
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config patch
    juce-modules-source
    libcurl4-openssl-dev
    libx11-dev libxrandr-dev libxinerama-dev libxext-dev libxcursor-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev libgl-dev libglu1-mesa-dev mesa-common-dev
    libarchive-dev libsecret-1-dev libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev libpng-dev libgif-dev libexpat1-dev
    fonts-roboto-unhinted
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth dbus gnome-keyring xdg-utils xdotool x11-utils
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
