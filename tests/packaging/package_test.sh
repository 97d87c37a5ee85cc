#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the build folder and checks it without
# installing it: its control data, its files extracted into a temporary root,
# a sample book converted by the extracted narravox-convert, the desktop entry
# and AppStream validators, and the manual pages.
# Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb="$work/out/narravox_${version}_amd64.deb"
[[ -f $deb ]] || fail "no $deb: $(ls "$work/out")"

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == narravox ]] || fail "package name $(field Package)"
[[ $(field Version) == "$version" ]] || fail "version $(field Version)"
[[ $(field Architecture) == amd64 ]] || fail "architecture $(field Architecture)"
depends=$(field Depends)
for wanted in libmp3lame0 libzip4 espeak-ng-data libespeak-ng1 libflite1 libmobi0 libqt6widgets6 libtag1v5 libsoxr0 libebur128-1; do
    grep -qw -- "$wanted" <<<"$depends" || fail "Depends lacks $wanted: $depends"
done
# The LAME library encodes in the speech processes: the lame program is not needed.
if grep -Eq -- '(^|[ ,])lame\b' <<<"$depends"; then
    fail "Depends names the lame program: $depends"
fi
if grep -Eq -- '-dev\b|\b(cmake|g\+\+|gcc|ninja-build|build-essential|clang-format|ffmpeg|parallel)\b' <<<"$depends"; then
    fail "Depends names a build or test package: $depends"
fi
echo "ok: control data (Depends: $depends)"

# A private library folder needs no ldconfig: the package has no maintainer scripts.
if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -Eq '(postinst|postrm|preinst|prerm)$'; then
    fail "the package has maintainer scripts"
fi
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
    if grep -Eq '^[EW]:' "$work/lintian.log"; then
        cat "$work/lintian.log"
        fail "lintian reports errors or warnings"
    fi
    echo "ok: lintian"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/narravox usr/bin/narravox-convert usr/lib/narravox/mobi2html usr/lib/narravox/epub2html usr/lib/narravox/fb22html usr/lib/narravox/narravox-speak usr/lib/narravox/HAND-M.CUR \
    usr/lib/narravox/Samples/the-lighthouse-cat.mobi usr/share/applications/narravox.desktop \
    usr/share/icons/hicolor/256x256/apps/narravox.png usr/share/metainfo/org.narravox.Narravox.metainfo.xml \
    usr/share/man/man1/narravox.1.gz usr/share/man/man1/narravox-convert.1.gz \
    usr/share/doc/narravox/copyright usr/share/doc/narravox/changelog.gz; do
    [[ -e $root/$file ]] || fail "missing /$file"
done
[[ $(readlink "$root/usr/bin/narravox-convert") == ../lib/narravox/narravox-convert ]] || fail "the link on the PATH"
# One library of its own, ONNX Runtime for Piper voices, beside the programs that find it by their run path.
[[ -f $root/usr/lib/narravox/lib/libonnxruntime.so.1 ]] || fail "no ONNX Runtime in /usr/lib/narravox/lib"
if find "$root" \( -name '*.so*' -o -name '*.a' -o -name '*.h' \) ! -path '*/usr/lib/narravox/lib/libonnxruntime.so.1' | grep -q .; then
    fail "ships libraries or headers"
fi
for program in narravox narravox-convert narravox-speak; do
    # Read whole first: grep -q stopping early would break the pipe under pipefail.
    headers=$(objdump -p "$root/usr/lib/narravox/$program")
    grep -Eq 'R(UN)?PATH +\$ORIGIN/lib$' <<<"$headers" || fail "$program has no run path \$ORIGIN/lib"
done
echo "ok: files"

"$root/usr/bin/narravox-convert" --version | grep -qx "narravox-convert $version" || fail "narravox-convert --version"
"$root/usr/bin/narravox" --version | grep -qx "narravox $version" || fail "narravox --version"
for program in narravox narravox-convert; do
    "$root/usr/bin/$program" --version | grep -q "License GPL-3.0-or-later" || fail "$program --version names no licence"
done
grep -q '^License: GPL-3+' "$root/usr/share/doc/narravox/copyright" || fail "the copyright file names no GPL-3+"
grep -q '<project_license>GPL-3.0-or-later</project_license>' \
    "$root/usr/share/metainfo/org.narravox.Narravox.metainfo.xml" || fail "the metainfo's project_license"
home="$work/home"
mkdir -p "$home" "$work/mp3" "$work/tmp"
HOME=$home XDG_CONFIG_HOME=$home/.config TEMP=$work/tmp \
    "$root/usr/bin/narravox-convert" --output "$work/mp3" "$root/usr/lib/narravox/Samples/the-lighthouse-cat.mobi" \
    >"$work/convert.out" 2>"$work/convert.err" || { cat "$work/convert.err"; fail "converting a sample book"; }
[[ -s $work/mp3/the-lighthouse-cat.mp3 ]] || fail "no MP3 from the extracted program"
echo "ok: the extracted narravox-convert converted a sample book"
# A Piper voice the user put in their folder (a tiny model of a voice's shape).
piper="$home/.local/share/narravox/piper"
mkdir -p "$piper"
/usr/bin/python3 "$(dirname "$0")/../support/piper_model.py" tone "$piper/en_US-tiny-x_low.onnx" || fail "making a Piper model"
cat >"$piper/en_US-tiny-x_low.onnx.json" <<'JSON'
{"audio": {"sample_rate": 16000, "quality": "x_low"}, "espeak": {"voice": "en-us"}, "phoneme_type": "espeak",
 "language": {"code": "en_US"},
 "inference": {"noise_scale": 0.667, "length_scale": 1, "noise_w": 0.8}, "num_speakers": 1,
 "phoneme_id_map": {"_": [0], "^": [1], "$": [2], " ": [3], "t": [4], "h": [5], "ə": [6], "l": [7], "a": [8], "ɪ": [9],
                    "k": [10], "æ": [11], "ˈ": [12], "ð": [13], "s": [14], "n": [15], "i": [16], ".": [17], ",": [18]}}
JSON
printf '# Model card for tiny (x_low)\n\n## Dataset\n\n* License: CC BY 4.0\n' >"$piper/en_US-tiny-x_low.MODEL_CARD"
voices=$(HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share TEMP=$work/tmp \
    "$root/usr/bin/narravox-convert" --list-voices --verbose)
grep -q "Piper en_US-tiny-x_low (en_US, x_low)	piper/en_US-tiny-x_low	Licence: CC BY 4.0" <<<"$voices" ||
    fail "the Piper voice is not listed with its licence: $voices"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share TEMP=$work/tmp \
    "$root/usr/bin/narravox-convert" --voice piper/en_US-tiny-x_low --keep-voice --output "$work/mp3" \
    "$root/usr/lib/narravox/Samples/the-lighthouse-cat.mobi" >"$work/piper.out" 2>"$work/piper.err" ||
    { cat "$work/piper.err"; fail "converting a sample book with a Piper voice"; }
composer=$(ffprobe -v error -show_entries format_tags=composer -of csv=p=0 "$work/mp3/the-lighthouse-cat.mp3")
[[ $composer == "\"Narravox, Piper en_US-tiny-x_low (en_US, x_low)\"" ]] || fail "the Piper voice did not read the book: $composer"
echo "ok: the extracted narravox-convert read a book with a Piper voice from the user's folder"

desktop-file-validate "$root/usr/share/applications/narravox.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.narravox.Narravox.metainfo.xml" >"$work/as.log" 2>&1 ||
    { cat "$work/as.log"; fail "appstreamcli validate"; }
echo "ok: desktop entry and metainfo validate"

for page in narravox narravox-convert; do
    text=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 | col -b)
    grep -q "^NAME" <<<"$text" || fail "man -l $page: $text"
    grep -q "$version" <<<"$text" || fail "man $page has no version"
done
# The converter's manual page and its --help name the same options.
help=$("$root/usr/bin/narravox-convert" --help)
page=$(MANWIDTH=200 man -l "$root/usr/share/man/man1/narravox-convert.1.gz" 2>/dev/null | col -b)
for option in $(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u); do
    grep -q -- "$option" <<<"$page" || fail "the manual page lacks $option"
done
echo "ok: manual pages"
