# Sourced by the run scripts of the Windows tiers, with $wineTier naming the tier: a Wine
# prefix made for this run in a temporary directory ($work, which the tier uses for its own
# files too), every Wine process of it ended and the directory removed on exit. Where Wine
# cannot start at all, the tier is skipped with a line that says so. No .NET or HTML engine
# goes into the prefix: nothing needs them, and installing them takes time.
echo "$wineTier: $bin under $(wine --version 2>/dev/null || echo 'no wine')"
for tool in wine wineserver wineboot; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $wineTier: $tool is not installed (scripts/setup.sh installs it)"; exit 0; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-wine.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
finish() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

started=$(date +%s.%N)
if ! (wineboot -i >"$work/wineboot.log" 2>&1 && wineserver -w); then
    echo "SKIPPED: $wineTier: Wine cannot start here: $(tail -3 "$work/wineboot.log" | tr '\n' ' ')"
    exit 0
fi

secondsSinceStart() { awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
