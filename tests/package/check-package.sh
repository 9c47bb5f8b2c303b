#!/usr/bin/env bash
# Builds the Debian package from a built tree into a temporary directory and checks it: the
# files it carries, the dependencies computed from the binary, lintian without errors, and
# the packaged desktop entry and AppStream metadata through their validators, and that they
# and the icons go by one application id.
# Usage: check-package.sh BUILD_DIR APP_ID
set -euo pipefail
build=$(cd "$1" && pwd)
id=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
debs=("$out"/region-demo_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || { echo "no region-demo_*.deb in the output"; ls "$out"; exit 1; }
deb=${debs[0]}

status=0
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/region-demo \
            ./usr/share/applications/$id.desktop \
            ./usr/share/icons/hicolor/16x16/apps/$id.png \
            ./usr/share/icons/hicolor/256x256/apps/$id.png \
            ./usr/share/man/man1/region-demo.1.gz \
            ./usr/share/metainfo/$id.metainfo.xml \
            ./usr/share/doc/region-demo/copyright \
            ./usr/share/doc/region-demo/changelog.gz; do
    grep -qxF "$path" <<<"$listing" || { echo "missing from the package: $path"; status=1; }
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libx11-6 libxext6 libxrandr2 libwayland-client0 libwayland-cursor0 libxkbcommon0 libpng16-16 libfreetype6 \
           libfontconfig1; do
    grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || { echo "Depends lacks $lib"; status=1; }
done

# What is loaded at run time, which the binary's dependencies cannot show: the accessibility
# adapter opens libsystemd.
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
grep -qE "(^|, )libsystemd0( |,|$)" <<<"$recommends" || { echo "Recommends lacks libsystemd0"; status=1; }

lintian --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 || true
cat "$out/lintian.log"
if grep -qE '^E: ' "$out/lintian.log"; then echo "lintian reports errors"; status=1; fi

mkdir "$out/root"
dpkg-deb -x "$deb" "$out/root"
# The version is written in three files beside CMake's: they must not drift apart.
version=$(dpkg-deb -f "$deb" Version)
doc="$out/root/usr/share"
zcat "$doc/doc/region-demo/changelog.gz" | head -1 | grep -qF "region-demo ($version)" ||
    { echo "the changelog's newest entry is not $version"; status=1; }
grep -qF "<release version=\"$version\"" "$doc/metainfo/$id.metainfo.xml" ||
    { echo "the AppStream metadata has no release $version"; status=1; }
zcat "$doc/man/man1/region-demo.1.gz" | head -1 | grep -qF "\"region-demo $version\"" ||
    { echo "the man page is not of $version"; status=1; }
appstreamcli validate --no-net "$doc/metainfo/$id.metainfo.xml" || status=1
desktop-file-validate "$doc/applications/$id.desktop" || status=1

# One id: desktops match the entry's icon and StartupWMClass (the windows' WM_CLASS class and
# Wayland app id, which the program takes from the same build setting) and software centres
# the metadata's id and launchable against it. Every icon in the theme goes by it.
entry="$doc/applications/$id.desktop"
for key in Icon StartupWMClass; do
    value=$(sed -n "s/^$key=//p" "$entry")
    [[ $value == "$id" ]] || { echo "the desktop entry's $key is '$value', not $id"; status=1; }
done
metainfo="$doc/metainfo/$id.metainfo.xml"
grep -qF "<id>$id</id>" "$metainfo" || { echo "the AppStream id is not $id"; status=1; }
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    { echo "the AppStream launchable is not $id.desktop"; status=1; }
others=$(grep -E '^\./usr/share/icons/.*\.png$' <<<"$listing" | grep -vF "/apps/$id.png" || true)
[[ -z $others ]] || { echo "icons under another name:"; echo "$others"; status=1; }
grep -qaF "$id" "$out/root/usr/bin/region-demo" || { echo "the program does not carry $id"; status=1; }
# The copyright file carries the licence.
grep -q "Permission is hereby granted, free of charge" "$out/root/usr/share/doc/region-demo/copyright" ||
    { echo "the copyright file lacks the licence"; status=1; }
exit $status
