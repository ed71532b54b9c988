#!/usr/bin/env bash
# Usage: check_install.sh CMAKE CPACK BUILD_DIR VERSION
# Installs the build into a staging folder (DESTDIR, prefix /usr, as the Debian package does)
# and checks what a user gets: the menu entry and its icon, the AppStream metadata, a manual
# page for every program that describes every option of its --help, the documentation and the
# example settings file, and a program that answers --version and names an unknown settings key.
# Then builds the Debian package from the same build and fails on any error lintian reports.
set -euo pipefail
cmake=$1
cpack=$2
build=$3
version=$4
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
usr=$stage/usr
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for tool in desktop-file-validate appstreamcli man lintian; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

DESTDIR=$stage "$cmake" --install "$build" --prefix /usr >/dev/null
[ "$(ls "$stage")" = usr ] || fail "installed outside /usr: $(ls "$stage")"

# Menu entry and icon.
desktops=("$usr"/share/applications/*.desktop)
[ ${#desktops[@]} -eq 1 ] || fail "expected one desktop entry, found ${#desktops[@]}"
desktop=${desktops[0]}
desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
grep -qx 'Categories=Science;Astronomy;' "$desktop" || fail "categories in $desktop"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$usr/bin/${exec_line%% *}" ] || fail "Exec=$exec_line is no installed program"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -s "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon"

# AppStream metadata: valid, launching the entry, and naming this version as the latest.
metainfos=("$usr"/share/metainfo/*.metainfo.xml)
metainfo=${metainfos[0]}
appstreamcli validate --no-net --pedantic "$metainfo" >"$stage/appstream.txt" 2>&1 ||
    fail "appstreamcli validate: $(cat "$stage/appstream.txt")"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
    fail "metainfo does not launch $(basename "$desktop")"
latest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
[ "$latest" = "$version" ] || fail "metainfo's latest release is $latest, the program is $version"
for binary in $(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo"); do
    [ -x "$usr/bin/$binary" ] || fail "metainfo provides $binary, which is not installed"
done

# Every program: its version, and a manual page that renders cleanly and lists its options.
for program in "$usr"/bin/*; do
    name=$(basename "$program")
    # The program must answer --version; a simulator only when its --help offers it.
    if [ "$name" = tessaly ] || "$program" --help 2>/dev/null | grep -q -- '--version'; then
        answer=$("$program" --version 2>/dev/null) || fail "$name --version failed"
        [ "$answer" = "$name $version" ] || fail "$name --version says \"$answer\""
    fi
    page=$usr/share/man/man1/$name.1.gz
    if [ ! -f "$page" ]; then
        fail "no manual page for $name"
        continue
    fi
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$name.1: $warnings"
    source_text=$(zcat "$page" | sed 's/\\-/-/g')
    for option in $("$program" --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -Eq -- "^\.(B|BI|BR) .*$option\b" <<<"$source_text" ||
            fail "$name.1 has no paragraph for $option"
    done
done

# The reader program for files the program did not write, where the program looks for it.
[ -x "$usr/libexec/tessaly/tessaly-fits-reader" ] || fail "no reader program in libexec/tessaly"

# The INDI driver's own list: one CCD entry naming the installed driver; libindi's list untouched.
indi_list=$usr/share/indi/indi_tessaly.xml
if [ -s "$indi_list" ]; then
    grep -q '<devGroup group="CCDs">' "$indi_list" || fail "$indi_list is not in the CCDs group"
    driver=$(sed -n 's:.*<driver name="Star 1 CCD">\(.*\)</driver>.*:\1:p' "$indi_list")
    [ -x "$usr/bin/$driver" ] || fail "$indi_list names $driver, which is not installed"
    if grep -q '@' "$indi_list"; then fail "$indi_list has an unconfigured value"; fi
else
    fail "missing $indi_list"
fi
[ ! -e "$usr/share/indi/drivers.xml" ] || fail "the package installs libindi's drivers.xml"

# Documentation, and the settings file's unknown keys named on the terminal.
doc=$usr/share/doc/tessaly
for file in README.md copyright changelog.gz examples/tessaly.ini; do
    [ -s "$doc/$file" ] || fail "missing $doc/$file"
done
changelog_version=$(zcat "$doc/changelog.gz" | head -1 | sed -n 's/^tessaly (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] || fail "changelog's latest entry is $changelog_version"
mkdir -p "$stage/config/tessaly"
sed 's/^#\([a-z-]*=\)/\1/' "$doc/examples/tessaly.ini" >"$stage/config/tessaly/tessaly.ini"
echo 'colour=red' >>"$stage/config/tessaly/tessaly.ini"
stderr=$(XDG_CONFIG_HOME=$stage/config "$usr/bin/tessaly" --version 2>&1 >/dev/null) || true
grep -q '"colour"' <<<"$stderr" || fail "unknown key not named on the terminal: $stderr"
[ "$(grep -c 'unknown key' <<<"$stderr")" = 1 ] || fail "the example's keys are not all known: $stderr"

# The Debian package, made by CPack with the build's package settings and strip step from the
# tree installed above, not by CPack's own install: that would first build every target the
# build has out of date, in the middle of the tests. Lintian's warnings are the packager's to
# weigh; an error (an unstripped program, a misplaced file) fails.
package_dir=$stage/package
if "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$package_dir" \
        -D CPACK_PACKAGING_INSTALL_PREFIX=/usr -D CPACK_INSTALL_CMAKE_PROJECTS= \
        -D "CPACK_INSTALLED_DIRECTORIES=$usr;usr" >"$stage/cpack.txt" 2>&1; then
    debs=("$package_dir"/tessaly_*.deb)
    if [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ]; then
        if lintian --fail-on none --no-tag-display-limit "${debs[0]}" >"$stage/lintian.txt" 2>&1; then
            errors=$(grep '^E: ' "$stage/lintian.txt" || true)
            [ -z "$errors" ] || fail "lintian on $(basename "${debs[0]}"):"$'\n'"$errors"
        else
            fail "lintian did not run: $(cat "$stage/lintian.txt")"
        fi
    else
        fail "cpack did not make one tessaly_*.deb: $(ls "$package_dir")"
    fi
else
    fail "cpack: $(cat "$stage/cpack.txt")"
fi

[ $failures -eq 0 ] || exit 1
echo "installed tree and package OK"
