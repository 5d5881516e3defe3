#!/usr/bin/env bash
# Builds everything (release) and runs the main job, then builds the browser page.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "${jobs}"

# The main job, with wavetool, in build/demo/: an equation and a shape saved in generator formats
# and combined, an oscilloscope capture (written here, the way the scope's CSV export lays it out)
# turned into a function-generator file, info of each, and a plot of each.
wt=./build/release/tools/wavetool/wavetool
demo=build/demo
rm -rf "${demo}" && mkdir -p "${demo}"
"${wt}" equation -n 2000 --clock 2M -e 'range(0,1ms)' -e 'sin(w*8)*0.8' \
    -e 'range(0,100us)' -e 'mark(1)' -o "${demo}/burst.m2003" --to magic2003
"${wt}" shape pulse -n 1000 --cycles 4 --width 100sa --rise 10sa --fall 30sa --delay 20sa \
    --clock 1M -o "${demo}/pulse.wfm" --to legacy
"${wt}" shape exp-decay -n 2000 --clock 2M --time-constant 250us -o "${demo}/decay.m1000" \
    --to magic1000
"${wt}" calc mul "${demo}/burst.m2003" --with "${demo}/decay.m1000" -o "${demo}/ring.m1000" \
    --to magic1000
awk 'BEGIN { n = 2500; dt = 1e-8; t0 = -5e-6
             printf "\"Record Length\",%d,Points,%.6e,%.6e\r\n", n, t0, 0
             for (i = 1; i < n; i++) printf ",,,%.6e,%.6e\r\n", t0 + i * dt,
                 0.6 * exp(-i / 900) * sin(i / 25) + 0.02 * sin(i * 1.7) }' > "${demo}/capture.csv"
"${wt}" convert "${demo}/capture.csv" "${demo}/capture.fg" --to fg
for f in burst.m2003 pulse.wfm ring.m1000 capture.csv capture.fg; do
    echo
    "${wt}" info "${demo}/${f}"
    "${wt}" plot "${demo}/${f}" -o "${demo}/${f/./-}.png"
done
"${wt}" plot "${demo}/ring.m1000" -o "${demo}/ring.svg"
# The burst under its decayed copy, and the capture around its trigger (its time axis starts at
# -5 us, where the oscilloscope's record does).
"${wt}" plot "${demo}/ring.m1000" --with "${demo}/burst.m2003" -o "${demo}/ring-with-burst.png"
"${wt}" plot "${demo}/capture.csv" --start -1us --end 4us -o "${demo}/capture-zoom.png"
echo
echo "plots:" "${demo}"/*.png "${demo}"/*.svg

# The waveform editor page: one self-contained file, the libraries compiled to WebAssembly.
cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "${jobs}"
page="$(pwd)/build/wasm/web/wavekit.html"
echo
echo "page: ${page}"
echo "open it in any current browser (no server, works offline): xdg-open ${page}"
echo "or type file://${page} into the address bar; drop files from ${demo}/ onto it."
