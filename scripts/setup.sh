#!/usr/bin/env bash
# setup.sh [programs]: installs the Debian packages the build and the tests need, when any is
# missing; with "programs", only those the programs need.
set -euo pipefail
packages=(build-essential cmake pkg-config libncurses-dev libarchive-dev libsqlite3-dev)
if [ "${1:-all}" = programs ]; then
  for_tests=false
else
  for_tests=true
  packages+=(libgtest-dev libgmock-dev googletest libbenchmark-dev tmux
             mtools dosfstools fdisk zip locales man-db groff-base python3 sqlite3 chromium time)
  # The browser test's node: Debian's, unless one is installed already (NodeSource's carries
  # its own npm and conflicts with Debian's npm package).
  command -v node > /dev/null || packages+=(nodejs)
  command -v npm > /dev/null || packages+=(npm)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
$for_tests || exit 0
# Japanese locales in the encodings the terminal tests draw in; generated once.
for pair in EUC-JP:ja_JP.EUC-JP SHIFT_JIS:ja_JP.SJIS; do
  charmap=${pair%%:*} name=${pair#*:}
  normal=$(echo "$name" | tr 'A-Z' 'a-z' | tr -d '-')
  if ! locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-' | grep -qx "$normal"; then
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    # Shift-JIS is not ASCII compatible; localedef warns and still builds it.
    $sudo_cmd localedef -c -i ja_JP -f "$charmap" "$name" >/dev/null 2>&1 || true
  fi
done
# Playwright for the browser test, at the version of its lock file; it drives the system
# chromium and downloads no browser.
browser=$(cd "$(dirname "$0")/../tests/browser" && pwd)
want=$(node -p "require('$browser/package-lock.json').packages['node_modules/playwright-core'].version")
have=$(node -p "require('$browser/node_modules/playwright-core/package.json').version" 2>/dev/null || true)
if [ "$want" != "$have" ]; then
  echo "setup: npm ci in tests/browser (playwright-core $want)"
  (cd "$browser" && npm ci --no-audit --no-fund --loglevel=error)
fi
