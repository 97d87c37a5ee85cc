# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by scripts/run and scripts/test: install what is missing, then build.
# Sourced, not run.
set -euo pipefail

NARRAVOX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
NARRAVOX_BUILD=${NARRAVOX_BUILD:-$NARRAVOX_ROOT/build}

install_missing_packages() {
    local wanted missing=()
    while read -r wanted; do
        [[ -z $wanted || $wanted == \#* ]] && continue
        dpkg-query -W -f='${Status}' "$wanted" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$wanted")
    done <"$NARRAVOX_ROOT/scripts/packages.txt"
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
