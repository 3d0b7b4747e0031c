#!/usr/bin/env bash
# Builds the Debian package from the build folder's install rules, as `cpack -G DEB` does, into a
# scratch folder, and runs Debian's checker on it with its pedantic tags: an error or a warning
# fails, and so does any note of missing hardening (those are only informational tags, e.g.
# hardening-no-fortify-functions); the rest is printed.
#   check_package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb=$(find "$work" -maxdepth 1 -name '*.deb' -print -quit)
[ -n "$deb" ] || { echo "cpack made no package" >&2; exit 1; }
echo "checking $(basename "$deb")"
lintian --pedantic --display-info --fail-on error,warning "$deb" 2>/dev/null | tee "$work/lintian.log"
if grep -E '^[EWIPX]: [^ ]+: hardening-' "$work/lintian.log" >&2; then
  echo "lintian: the programs are not hardened as Debian builds them" >&2
  exit 1
fi
echo "lintian --pedantic: no error, no warning, no hardening note"
