#!/usr/bin/env bash
# Installs the Debian packages this project needs to build, test and run, and only those
# that are missing. The package lists are refreshed first, and only when something is missing.
set -euo pipefail

packages=(
  # build, and the layout check of the code; LLVM's linker lays out the tools' start-up code
  # together (scripts/startup-order.sh makes its orders)
  cmake g++ make pkgconf clang-format lld
  # core tests and benchmarks
  libgtest-dev libbenchmark-dev
  # zolt-run's JSON Lines report
  nlohmann-json3-dev
  # the windows
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # the board picture rendered from its SVG; a narrow sans face for the fixed-size labels;
  # the desktop entry's check
  librsvg2-bin fonts-liberation2 desktop-file-utils
  # window tests in a real X server, under a window manager and a session bus as on a desktop,
  # and their screenshots
  xvfb xauth x11-apps imagemagick xdotool openbox dbus-daemon
  # the window manager's frame extents, to check that a window lies on the screen
  x11-utils
  # the desktop's checks of the installed files and the package: the MIME type, the software
  # centre's metainfo, the manual page, Debian's package checker
  shared-mime-info xdg-utils libfile-mimeinfo-perl appstream man-db groff-base lintian dpkg-dev
  file fakeroot
  # the file tests: an ACL and an extended attribute on a file that a save must keep
  acl attr
  # the two 6502 assemblers Debian packages (ca65 and ld65; xa), whose bytes the assembler's
  # tests compare with its own, and whose times its benchmark puts beside its own
  cc65 xa65
  # the editor files' checks: Kate's command-line highlighter reads the KDE syntax definition,
  # a headless Vim and Neovim the Vim syntax file and file-type rule
  libkf5syntaxhighlighting-tools vim-nox neovim
  # README's Emacs set-up, run as written: Emacs with eglot (built into Emacs from 29)
  emacs-nox elpa-eglot
  # the language server's JSON (Neovim's language client runs against it too)
  nlohmann-json3-dev
  # the debug adapter's tests run the protocol's test client from the npm registry under node;
  # README's Emacs set-up of the debugger runs as written in Emacs with dap-mode
  nodejs elpa-dap-mode
  # the grader's reports checked by other readers: JUnit by junitparser and xmllint, the
  # platforms' JSON against their field lists written as JSON schemas
  python3-junitparser libxml2-utils python3-jsonschema
)
# Debian's npm, unless the installed Node.js brings its own (which conflicts with it).
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The debug adapter's test client (@vscode/debugadapter-testsupport), pinned by its lock file,
# into tests/dap/node_modules; only the tests use it, never the build or the programs.
install_dap_client() {
  local dir
  dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/dap"
  if [ ! -f "$dir/node_modules/@vscode/debugadapter-testsupport/package.json" ] ||
     [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  install_dap_client
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
install_dap_client
