#!/usr/bin/env bash
# Builds the Debian package heraldix_<version>_<arch>.deb from this checkout
# (its tracked and new, not ignored, files) into OUTDIR (default dist/).
# Needs the packages of "scripts/install-deps.sh build package".
#
#   scripts/build-package.sh [OUTDIR]
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(mkdir -p "${1:-$repo/dist}" && cd "${1:-$repo/dist}" && pwd)
version=$(dpkg-parsechangelog -l "$repo/debian/changelog" -S Version)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/heraldix-$version"
mkdir "$tree"
# A copy, so that the build leaves nothing in the checkout.
(cd "$repo" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 cp --parents -t "$tree" 2>/dev/null || true)
[ -f "$tree/debian/rules" ] || { echo "build-package: $repo is no checkout with debian/" >&2; exit 1; }

(cd "$tree" && DEB_BUILD_OPTIONS="parallel=2 nocheck" dpkg-buildpackage -b -us -uc >"$work/build.log" 2>&1) || {
  tail -n 40 "$work/build.log" >&2
  exit 1
}
cp "$work"/heraldix_"$version"_*.deb "$out/"
ls "$out"/heraldix_"$version"_*.deb
