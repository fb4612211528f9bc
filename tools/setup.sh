#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when they are missing.
# Idempotent: with everything present it only runs dpkg-query once and returns.
set -euo pipefail

packages=(
  cmake make ninja-build python3 python3-pytest python3-pytest-xdist python3-pefile
  mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64
  libz-mingw-w64-dev zlib1g-dev googletest
  wine wine32:i386 wine64 xvfb xauth x11-apps imagemagick
  wine64-tools gcc g++
  osslsigncode openjdk-17-jdk-headless ant maven clang-format clang-tidy shellcheck
  openjdk-17-jre-headless:i386 libwine-dev:i386 gcc-multilib g++-multilib
  clang libclang-rt-14-dev
  libmaven-compiler-plugin-java libmaven-jar-plugin-java libmaven-resources-plugin-java
  libmaven-install-plugin-java libexec-maven-plugin-java libsurefire-java gradle
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
