#!/usr/bin/env bash
# Sets up a Debian 12 machine, then builds and runs Zarpo or its tests.
#   ./zarpo.sh run     install what is missing, build and start the standalone program
#   ./zarpo.sh build   install what is missing and build the standalone program, as run does
#   ./zarpo.sh test    install what is missing, build everything and run every test
#   ./zarpo.sh fuzz [seconds]
#                      install clang too, build the fuzz targets and run each for the given
#                      seconds (default 60); any finding fails
# Runs as root, or as a user who may use sudo for the package installs.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="${ZARPO_BUILD_DIR:-$here/build}"
jobs="${ZARPO_JOBS:-$(nproc)}"

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libgl-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libcurl4-gnutls-dev
    ableton-link-dev libasio-dev libmp3lame-dev libsoundtouch-dev ladspa-sdk lv2-dev lv2-examples swh-lv2
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    fonts-inter fonts-material-design-icons-iconfont
    xvfb xauth liblo-tools lilv-utils sox iproute2 libxml2-utils xmlstarlet ableton-link-utils jackd2 xdotool
    yt-dlp ffmpeg
    python3-mido python3-rtmidi
    jalv sordi
)

install_missing_packages() {
    local missing=()
    for p in "${packages[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing Debian packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

configure() {
    export CCACHE_BASEDIR="$here"
    cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

build_program() {
    configure
    cmake --build "$build_dir" --target Zarpo -j "$jobs"
}

run_program() {
    build_program
    local program="$build_dir/bin/Zarpo"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display is set, so Zarpo cannot open its window."
        echo "Run it under a virtual display with:  xvfb-run -a \"$program\""
        echo "or start this command itself that way:  xvfb-run -a $0 run"
        exit 1
    fi
    exec "$program"
}

run_tests() {
    configure
    cmake --build "$build_dir" -j "$jobs"
    cd "$build_dir"
    ctest -LE "ui|plugin" -j "$jobs" --output-on-failure --no-tests=ignore
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest -L ui --output-on-failure --no-tests=ignore
    # The plug-in builds in our test host and in the LV2 tools, with a display for their editors.
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest -L plugin --output-on-failure --no-tests=ignore
    # The benchmarks once each, as a smoke test; their figures come from full runs.
    for bench in "$build_dir"/bin/*_bench; do
        case "$bench" in
            *_ui_bench) xvfb-run -a "$bench" --benchmark_min_time=0.001 > /dev/null ;;
            *) "$bench" --benchmark_min_time=0.001 > /dev/null ;;
        esac
    done
}

# Fuzz targets under AddressSanitizer and UndefinedBehaviorSanitizer. A crash, a sanitizer report
# or one input that takes longer than 2 seconds stops the target with a finding (kept in
# findings/ of the fuzz build folder) and fails this command.
run_fuzz() {
    local seconds="${1:-60}"
    local fuzz_dir="${ZARPO_FUZZ_BUILD_DIR:-$here/build-fuzz}"
    export CCACHE_BASEDIR="$here"
    CC=clang CXX=clang++ cmake -S "$here" -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARPO_FUZZ=ON \
        -DZARPO_BUILD_APP=OFF -DZARPO_BUILD_UI_TESTS=OFF -DZARPO_BUILD_BENCHMARKS=OFF
    cmake --build "$fuzz_dir" --target zarpo_fuzz -j "$jobs"
    rm -rf "$fuzz_dir/corpus"
    mkdir -p "$fuzz_dir/findings"
    (cd "$fuzz_dir" && ASAN_OPTIONS=detect_leaks=0 fuzz/zarpo_fuzz_seeds corpus)
    for target in "$fuzz_dir"/fuzz/fuzz_*; do
        local name; name="$(basename "$target")"
        local corpus="$fuzz_dir/corpus/${name#fuzz_}"
        mkdir -p "$corpus"
        echo "Fuzzing $name for $seconds s"
        ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
            "$target" -max_total_time="$seconds" -timeout=2 -print_final_stats=1 \
            -artifact_prefix="$fuzz_dir/findings/$name-" "$corpus"
    done
}

case "${1:-}" in
    run)  install_missing_packages; run_program ;;
    build) install_missing_packages; build_program ;;
    test) install_missing_packages; run_tests ;;
    fuzz) install_missing_packages clang; run_fuzz "${2:-60}" ;;
    *)    echo "usage: $0 run|build|test|fuzz [seconds]" >&2; exit 2 ;;
esac
