#!/usr/bin/env bash
# Builds a Debian package from the build folder's install rules, as `cpack -G DEB` does, into a
# scratch folder, and runs Debian's checker on it with its pedantic tags: it must print nothing
# (no error, no warning, no informational tag such as hardening-no-fortify-functions).
#   check_package.sh BUILD_DIR            the simulator's package (CPackConfig.cmake)
#   check_package.sh BUILD_DIR tools      the tools' package (CPackConfig-tools.cmake): besides,
#                                         its dependencies name no Qt library, and its zolt-asm
#                                         and zolt-run, unpacked, assemble and run a sample,
#                                         and README.TXT's autograders install it by its name
set -euo pipefail
build=$1
which=${2:-}
config=$build/CPackConfig.cmake
[ "$which" = tools ] && config=$build/CPackConfig-tools.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$config" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb=$(find "$work" -maxdepth 1 -name '*.deb' -print -quit)
[ -n "$deb" ] || { echo "cpack made no package" >&2; exit 1; }
echo "checking $(basename "$deb")"
# Its one note about itself (run as root, as in a container) is no finding about the package.
status=0
lintian --pedantic --display-info "$deb" >"$work/lintian.log" 2>"$work/lintian.err" || status=$?
grep -v '^running with root privileges is not recommended!$' "$work/lintian.err" >>"$work/lintian.log" || true
if [ -s "$work/lintian.log" ] || [ "$status" != 0 ]; then
  cat "$work/lintian.log" >&2
  echo "lintian --pedantic --display-info found the above (status $status)" >&2
  exit 1
fi
echo "lintian --pedantic --display-info: nothing to report"

if [ "$which" = tools ]; then
  depends=$(dpkg-deb --field "$deb" Depends)
  echo "Depends: $depends"
  if grep -qi 'qt' <<<"$depends"; then
    echo "the tools' package depends on Qt" >&2
    exit 1
  fi
  dpkg-deb --extract "$deb" "$work/root"
  printf ' .org $0200\n LDA #$2A\n STA $0300\n BRK\n' >"$work/sum.s"
  "$work/root/usr/bin/zolt-asm" "$work/sum.s" -o "$work/SUM.ZLT"
  "$work/root/usr/bin/zolt-run" "$work/SUM.ZLT" --expect 0300=2A
  echo "the packaged zolt-asm and zolt-run assemble and run a program"
  # The autograders of the teacher's chapter install this package by its file name.
  readme=$(dirname "$0")/../../README.TXT
  installed=$(grep 'apt-get install' "$readme" | grep -o '[^/ ]*\.deb' || true)
  [ -n "$installed" ] || { echo "README.TXT installs no package" >&2; exit 1; }
  for named in $installed; do
    if [ "$named" != "$(basename "$deb")" ]; then
      echo "README.TXT installs $named, not $(basename "$deb")" >&2
      exit 1
    fi
  done
  echo "README.TXT's autograders install $(basename "$deb")"
fi
