#!/usr/bin/env bash
# Makes the Debian package from the build tree as scripts/package does and checks it without
# installing it: its name and fields, that every file is where Debian, CUPS and the desktop look
# for it (the backend root's alone), that the unpacked programs run as they are, that lintian
# finds no error and that the AppStream description is valid.
set -euo pipefail
src_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$(cd "$1" && pwd)
skip() { echo "SKIPPED: $*"; exit 77; }
for tool in dpkg-deb dpkg-shlibdeps lintian appstreamcli; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/deps package)"
done

# The package stays in package-test/ for test_package_scripts; the rest goes.
out=$build_dir/package-test
rm -rf "$out"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
work=$(mktemp -d "$build_dir/package-work.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

deb=$("$src_dir/resources/debian/make-deb" "$build_dir" "$out" | tail -1)
version=$(cat "$build_dir/velquin-version")
arch=$(dpkg --print-architecture)
[ "$deb" = "$out/velquin_${version}_${arch}.deb" ] || fail "the package is named $deb"
[ -f "$deb" ] || fail "no package at $deb"

# The fields: Depends from the linked libraries plus Ghostscript and the CUPS tools.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velquin ] && [ "$(field Version)" = "$version" ] \
    && [ "$(field Architecture)" = "$arch" ] || fail "wrong package name, version or architecture"
depends=$(field Depends)
for dep in libqt6core6 libqt6widgets6 libtiff6 libssl3 libc6 ghostscript cups-client adduser; do
    grep -q "\b$dep\b" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
[ "$(field Recommends)" = "fonts-noto-core, fonts-noto-cjk" ] || fail "Recommends: $(field Recommends)"
echo "ok: the package's name and fields"

# The contents, with modes: "<mode> <owner> <size> <date> <time> ./<path>[ -> <target>]".
dpkg-deb -c "$deb" | awk '{ p = $6; for (i = 7; i <= NF; i++) p = p " " $i; print $1, $2, p }' \
    >"$work/contents"
has() { grep -Eq "^$1 root/root \./$2\$" "$work/contents" || fail "the package lacks $2 ($1)"; }
has '-rwxr-xr-x' usr/lib/velquin/velquin
has '-rw-r--r--' 'usr/lib/velquin/velquin_window\.so'
has '-rw-r--r--' 'usr/lib/velquin/velquin_qtimage\.so'
# What an administrator edits is in /etc/velquin, the pass phrase's file root's alone until the
# postinst gives it to the group velquin; the program folder links to them.
has '-rw-r-----' etc/velquin/ini/params\.ini
has '-rw-r--r--' etc/velquin/ini/General\.ini
has '-rw-r--r--' etc/velquin/path\.ini
has 'lrwxrwxrwx' 'usr/lib/velquin/ini -> /etc/velquin/ini'
has 'lrwxrwxrwx' 'usr/lib/velquin/path\.ini -> /etc/velquin/path\.ini'
has 'lrwxrwxrwx' 'usr/bin/velquin -> \.\./lib/velquin/velquin'
commands=(velquin velquin-faxconv velquin-print velquin-check-connection velquin-contacts velquin-report)
for tool in "${commands[@]:1}"; do
    has '-rwxr-xr-x' "usr/bin/$tool"
done
# A manual page for each command, and no test program among them.
[ "$(sed -n 's|^[^ ]* [^ ]* \./usr/bin/\([^ ]*\).*|\1|p' "$work/contents" | grep . | sort | tr '\n' ' ')" \
    = "$(printf '%s\n' "${commands[@]}" | sort | tr '\n' ' ')" ] \
    || fail "/usr/bin holds other commands: $(grep '\./usr/bin/' "$work/contents")"
for tool in "${commands[@]}"; do
    has '-rw-r--r--' "usr/share/man/man1/$tool\.1\.gz"
done
has '-rw-r--r--' usr/share/applications/velquin\.desktop
for size in 16 22 24 32 48 64 128 256; do
    has '-rw-r--r--' "usr/share/icons/hicolor/${size}x$size/apps/velquin\.png"
done
has '-rw-r--r--' etc/xdg/autostart/velquin\.desktop
has '-rw-r--r--' usr/share/metainfo/org\.velquin\.velquin\.metainfo\.xml
has '-rwx------' usr/lib/cups/backend/velquin
has '-rw-r--r--' usr/share/ppd/velquin/velquin-fax\.ppd
has '-rw-r--r--' usr/share/doc/velquin/copyright
! grep -q '/usr/lib/velquin/cups\|\./usr/local\|\./home' "$work/contents" \
    || fail "the package holds files outside its places: $(grep 'cups/\|local\|home' "$work/contents")"
dpkg-deb -e "$deb" "$work/control"
for conffile in /etc/xdg/autostart/velquin.desktop /etc/velquin/ini/params.ini /etc/velquin/path.ini; do
    grep -qx "$conffile" "$work/control/conffiles" || fail "$conffile is no conffile"
done
echo "ok: every file in its place"

# Unpacked anywhere, the programs find their libraries and installation files by themselves.
root=$work/root
dpkg-deb -x "$deb" "$root"
while IFS= read -r -d '' f; do
    [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
    ! ldd "$f" | grep -q 'not found' || fail "$f misses libraries: $(ldd "$f" | grep 'not found')"
done < <(find "$root" -type f -print0)
# The sample print job comes from the build tree: the package holds no test program.
job=$(QT_QPA_PLATFORM=offscreen "$build_dir/bin/velquin-print-sample" "$work/spool" 2)
image=$(sed -n 's/^File0=//p' "$job" | tr -d '\r')
"$root/usr/bin/velquin-faxconv" "$image" "$work/fax.tif"
[ "$("$root/usr/bin/velquin-faxconv" --count "$work/fax.tif")" = 2 ] \
    || fail "the unpacked converter made a wrong fax image"
grep -qx 'Exec=/usr/bin/velquin' "$root/etc/xdg/autostart/velquin.desktop" \
    || fail "the autostart entry does not start /usr/bin/velquin"
echo "ok: the unpacked programs run"

# lintian: no error (warnings are listed for whoever looks).
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 \
    || fail "lintian: $(cat "$work/lintian.txt")"
cat "$work/lintian.txt"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.velquin.velquin.metainfo.xml" \
    || fail "the AppStream description is not valid"
echo "ok: lintian and appstreamcli find no error"
