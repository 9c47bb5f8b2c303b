#!/usr/bin/env bash
# Installs the Debian packages of the given lists (default: packages.txt) that are not
# installed yet. Idempotent. Quiet: apt's output is shown only when it fails.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
lists=("$@")
[[ ${#lists[@]} -eq 0 ]] && lists=(packages.txt)
wanted=()
for list in "${lists[@]}"; do
    [[ "$list" == /* ]] || list="$here/$list"
    mapfile -t -O "${#wanted[@]}" wanted < <(grep -v -E '^\s*(#|$)' "$list")
done
missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "error: missing packages (${missing[*]}) and no root or sudo to install them" >&2
    exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
if ! { "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 update -qq &&
       "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "error: installing the packages failed (apt-get's output above)" >&2
    exit 1
fi
echo "Installed: ${missing[*]}"
