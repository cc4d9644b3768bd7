#!/usr/bin/env bash
# `cmake --install` puts the bundle into the user's LV2 path (INSTALL_DIR, ~/.lv2 unless
# configured otherwise), here under a temporary DESTDIR: the three files of orvex.lv2, and
# lv2ls finds the plugin there.
set -euo pipefail
build=$1
installDir=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --component lv2 >/dev/null
bundle=$root$installDir/orvex.lv2
for file in manifest.ttl orvex.ttl orvex.so; do
    [ -f "$bundle/$file" ] || { echo "no $bundle/$file"; exit 1; }
done
LV2_PATH=$root$installDir lv2ls | grep -qx 'urn:orvex:lv2' || { echo "lv2ls does not list urn:orvex:lv2"; exit 1; }
