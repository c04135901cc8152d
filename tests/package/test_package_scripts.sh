#!/usr/bin/env bash
# The package's maintainer scripts against a real cupsd: the postinst gives the installation's
# settings to the group velquin, adds the "Velquin Fax" queue with the system's paper when CUPS
# runs and has none, leaves an existing one, and never fails the install (CUPS not running,
# lpadmin refusing); the postrm removes the queue the package made, on remove and purge only,
# and purge leaves no file of the package's queue in CUPS's cache.
#
# The package that test_package made is unpacked and laid over /usr and /etc inside a mount
# namespace of this test alone, so the scripts find its files where an install puts them; /etc
# and /var take the scripts' changes in overlays of the test's own; cupsd runs on a Unix socket in
# the test's folder with its own configuration, its cache where CUPS's would be. The system's
# /usr, /etc, /var and CUPS are never touched.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
skip() { echo "SKIPPED: $*"; exit 77; }

if [ "${VELQUIN_PACKAGE_NS:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || skip "the maintainer scripts test needs root (cupsd, a mount namespace)"
    for tool in cupsd lpadmin lpstat lpoptions dpkg-deb unshare addgroup; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/deps test package)"
    done
    unshare -m true 2>/dev/null || skip "no mount namespace can be made here"
    VELQUIN_PACKAGE_NS=1 exec unshare -m --propagation private "$0" "$@"
fi

deb=$(ls "$build_dir"/package-test/velquin_*.deb 2>/dev/null) || skip "test_package made no package"
work=$(mktemp -d "$build_dir/package-scripts.XXXXXX")
cupsd_pid=
stop_cupsd() {
    if [ -n "$cupsd_pid" ]; then
        kill "$cupsd_pid" 2>/dev/null || true
        wait "$cupsd_pid" 2>/dev/null || true
    fi
    cupsd_pid=
}
trap 'stop_cupsd; umount /var/cache/cups /var /etc /usr "$work/changes" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$work/cups/log/error_log" ] && tail -20 "$work/cups/log/error_log"; exit 1; }

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
mount -t overlay overlay -o "lowerdir=$work/root/usr:/usr" /usr || skip "no overlay mount here"
[ -x /usr/bin/velquin-print ] || fail "the package is not laid over /usr"
# What the scripts change in /etc (the group) and /var (the record) goes to the test's folder.
# The overlays' upper layers are on a tmpfs, which every file system may lie under.
mkdir -p "$work/changes" && mount -t tmpfs tmpfs "$work/changes" || fail "no tmpfs for the changes"
for dir in etc var; do
    mkdir -p "$work/changes/$dir" "$work/changes/$dir-work"
    mount -t overlay overlay \
        -o "lowerdir=/$dir,upperdir=$work/changes/$dir,workdir=$work/changes/$dir-work" "/$dir" \
        || fail "no overlay over /$dir"
done
cp -a "$work/root/etc/velquin" /etc/velquin
export PAPERSIZE=letter

cups=$work/cups
. "$(dirname "$0")/../support/cupsd.sh"
# The package's backend, laid over /usr, is where CUPS finds it.
private_cupsd_configure "$cups" /usr/lib/cups || fail "cannot make the cupsd's folder"
mkdir -p /var/cache/cups && mount --bind "$cups/cache" /var/cache/cups || fail "cannot lay the cache over CUPS's"
start_cupsd() { private_cupsd_start "$cups" || fail "cupsd did not start"; }
postinst() { "$work/control/postinst" "$@" >"$work/out" 2>&1 || fail "postinst $* failed: $(cat "$work/out")"; }
postrm() { "$work/control/postrm" "$@" >"$work/out" 2>&1 || fail "postrm $* failed: $(cat "$work/out")"; }
queues() { lpstat -p 2>/dev/null | grep -c '^printer ' || true; }

# CUPS not running: the install goes on and says how to add the printer later.
postinst configure
grep -q "dpkg-reconfigure velquin" "$work/out" || fail "no word on adding the printer later: $(cat "$work/out")"
echo "ok: without CUPS the postinst succeeds and says so"

start_cupsd
postinst configure
lpstat -v Velquin_Fax | grep -q 'velquin:/usr/bin/velquin-print$' || fail "no queue: $(lpstat -v 2>&1)"
lpstat -p Velquin_Fax | grep -q 'enabled' || fail "the queue is not enabled: $(lpstat -p Velquin_Fax)"
lpstat -a Velquin_Fax | grep -q 'accepting' || fail "the queue takes no jobs"
options=$(lpoptions -p Velquin_Fax)
grep -q "printer-make-and-model='Velquin Fax'" <<<"$options" || fail "not the package's PPD: $options"
grep -q "printer-info='Velquin Fax'" <<<"$options" || fail "the queue is not shown as Velquin Fax"
grep -qx '\*DefaultPageSize: Letter' "$cups/etc/ppd/Velquin_Fax.ppd" \
    || fail "the queue's paper is not the system's: $(grep DefaultPageSize "$cups/etc/ppd/Velquin_Fax.ppd")"
[ "$(cat /var/lib/velquin/printer-queue)" = Velquin_Fax ] || fail "the queue the package made is not recorded"
getent group velquin >/dev/null || fail "no group velquin"
[ "$(stat -c '%U:%G %a' /etc/velquin/ini/params.ini)" = "root:velquin 640" ] \
    || fail "the pass phrase's file is $(stat -c '%U:%G %a' /etc/velquin/ini/params.ini)"
echo "ok: the postinst adds the queue and gives the settings to the group velquin"

# An existing queue is left as the administrator set it.
lpadmin -p Velquin_Fax -D "Changed by the administrator"
postinst configure
[ "$(queues)" = 1 ] || fail "the queue was added twice"
lpoptions -p Velquin_Fax | grep -q "printer-info='Changed by the administrator'" \
    || fail "the postinst changed an existing queue"
echo "ok: an existing queue is left alone"

# lpadmin refusing: the install goes on, with a message.
lpadmin -x Velquin_Fax
mkdir -p "$work/refusing"
printf '#!/bin/sh\necho "lpadmin: Forbidden" >&2\nexit 1\n' >"$work/refusing/lpadmin"
chmod 755 "$work/refusing/lpadmin"
PATH="$work/refusing:$PATH" postinst configure
grep -q "did not add" "$work/out" || fail "no word on the refused queue: $(cat "$work/out")"
echo "ok: a refused lpadmin fails nothing"

# The postrm: an upgrade keeps the queue, remove and purge take away the one the package made,
# and without CUPS or a queue there is nothing to fail.
ours() { ls /var/cache/cups/Velquin_Fax.* 2>/dev/null; }
postinst configure
postrm upgrade 0.1.0
lpstat -p Velquin_Fax >/dev/null 2>&1 || fail "an upgrade removed the queue"
[ -n "$(ours)" ] || fail "CUPS keeps nothing of the queue in its cache: the check below would prove nothing"
postrm remove
! lpstat -p Velquin_Fax >/dev/null 2>&1 || fail "remove left the queue"
postrm purge
[ -z "$(ours)" ] || fail "purge left files of the queue in CUPS's cache: $(ours)"
[ ! -e /var/lib/velquin ] || fail "purge left the record"
# A queue the administrator made under the same name is not the package's to remove.
lpadmin -p Velquin_Fax -E -v velquin:/usr/bin/velquin-print -P /usr/share/ppd/velquin/velquin-fax.ppd
postrm remove
postrm purge
lpstat -p Velquin_Fax >/dev/null 2>&1 || fail "the postrm removed the administrator's queue"
lpadmin -x Velquin_Fax
# CUPS not running at purge: the queue cannot be removed, but no file of it stays in the cache.
postinst configure
stop_cupsd
postrm purge
[ -z "$(ours)" ] || fail "purge without CUPS left files of the queue in CUPS's cache: $(ours)"
echo "ok: the postrm removes the package's queue, and purge CUPS's files of it"
echo "5 passed, 0 failed"
