#!/usr/bin/env bash
# Makes the release package from the dist folder: corvane-VERSION.tar.gz with
# both launchers, the generator for Linux and Windows, the users' README
# (release/README.md; the repository's README is the developers'), the docs, the
# example and the licence, a SHA256SUMS of its files, and the archive's own .sha256.
#   package.sh BUILD VERSION [OUT]   (OUT: default BUILD/package)
# VERSION is CMake's project version; the generator must report the same one.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1 version=$2
dist=$build/dist
name=corvane-$version
out=${3:-$build/package}

reported=$("$dist/corvane" --version)
if [[ "$reported" != "corvane $version" ]]; then
  echo "package.sh: $dist/corvane --version says '$reported', the project version is $version" >&2
  exit 1
fi

rm -rf "${out:?}/$name" "$out/$name.tar.gz" "$out/$name.tar.gz.sha256"
mkdir -p "$out/$name"
cp "$dist/launcher.exe" "$dist/launcher64.exe" "$dist/corvane" "$dist/corvane.exe" "$out/$name/"
cp "$root/release/README.md" "$root/LICENSE" "$out/$name/"
cp -r "$root/docs" "$out/$name/docs"
tar -C "$root" --exclude='examples/*/build' -cf - examples | tar -C "$out/$name" -xf -
sums=$(cd "$out/$name" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs sha256sum)
printf '%s\n' "$sums" >"$out/$name/SHA256SUMS"
tar -C "$out" --owner=0 --group=0 --numeric-owner -czf "$out/$name.tar.gz" "$name"
(cd "$out" && sha256sum "$name.tar.gz" >"$name.tar.gz.sha256")
echo "package: $out/$name.tar.gz"
