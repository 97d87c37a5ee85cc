# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by scripts/run and scripts/test: install what is missing, then build.
# Sourced, not run.
set -euo pipefail

NARRAVOX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
NARRAVOX_BUILD=${NARRAVOX_BUILD:-$NARRAVOX_ROOT/build}

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# With "tests", also what only the tests need (scripts/test-packages.txt).
install_missing_packages() {
    local wanted missing=() lists=("$NARRAVOX_ROOT/scripts/packages.txt")
    [[ ${1:-} == tests ]] && lists+=("$NARRAVOX_ROOT/scripts/test-packages.txt")
    while read -r wanted; do
        [[ -z $wanted || $wanted == \#* ]] && continue
        installed "$wanted" || missing+=("$wanted")
    done < <(cat "${lists[@]}")
    # The playback test runs a PulseAudio server of its own; a desktop whose
    # sound is PipeWire's keeps it (the two packages conflict), and the test is
    # skipped there.
    if [[ ${1:-} == tests ]] && ! installed pulseaudio && ! installed pipewire-pulse; then
        missing+=(pulseaudio)
    fi
    # The build fetches ONNX Runtime with npm; a machine with Node.js of its own
    # keeps its npm, which Debian's package would conflict with.
    command -v npm >/dev/null || missing+=(npm)
    ((${#missing[@]} == 0)) && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    ((EUID != 0)) && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Options for CMake (-DNAME=VALUE) are applied to the build folder, new or not.
build_narravox() {
    if [[ ! -f $NARRAVOX_BUILD/build.ninja || $# -gt 0 ]]; then
        cmake -S "$NARRAVOX_ROOT" -B "$NARRAVOX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    fi
    cmake --build "$NARRAVOX_BUILD" --parallel "$(nproc)"
}
