#!/usr/bin/env bash
# run.sh without a display must say so before it installs or builds anything. It runs here
# alone in an empty directory: had it gone on, it would have failed on the missing
# cmake/install-deps.sh, or left a build directory behind.
# Usage: check-run-script.sh SOURCE_DIR
set -uo pipefail
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cp "$1/run.sh" "$tree/"

err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR "$tree/run.sh" 2>&1 >/dev/null)
code=$?
status=0
[[ $code -eq 1 ]] || { echo "exit code $code, want 1"; status=1; }
for want in "no Wayland compositor" "no X display (DISPLAY is not set)" "xvfb-run -a ./run.sh" "./run.sh --snapshot=" \
            "the package xvfb" "nothing is visible"; do
    grep -qF -- "$want" <<<"$err" || { echo "the message lacks: $want"; status=1; }
done
# The picture first: it needs nothing more.
[[ ${err%%xvfb-run*} == *"./run.sh --snapshot="* ]] || { echo "the message names xvfb-run before --snapshot"; status=1; }
[[ -z $(find "$tree" -mindepth 1 ! -name run.sh) ]] || { echo "run.sh left files behind:"; ls -A "$tree"; status=1; }
# Asked for a picture, it needs no display and goes on to the build.
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR "$tree/run.sh" --snapshot=x.png >/dev/null 2>&1
[[ $? -ne 1 ]] || { echo "--snapshot was refused for want of a display"; status=1; }
[[ $status -eq 0 ]] && echo "$err"
exit $status
