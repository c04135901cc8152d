#!/usr/bin/env bash
# The package's maintainer scripts against a real cupsd: the postinst adds the "Velquin Fax"
# queue when CUPS runs and has none, leaves an existing one, and never fails the install (CUPS
# not running, lpadmin refusing); the postrm removes the queue on remove and purge only.
#
# The package that test_package made is unpacked and laid over /usr inside a mount namespace of
# this test alone, so the scripts find its files where an install puts them; cupsd runs on a
# Unix socket in the test's folder with its own configuration. The system's /usr and CUPS are
# never touched.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
skip() { echo "SKIPPED: $*"; exit 77; }

if [ "${VELQUIN_PACKAGE_NS:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || skip "the maintainer scripts test needs root (cupsd, a mount namespace)"
    for tool in cupsd lpadmin lpstat lpoptions dpkg-deb unshare; do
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
trap 'stop_cupsd; umount /usr 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$work/cups/log/error_log" ] && tail -20 "$work/cups/log/error_log"; exit 1; }

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
mount -t overlay overlay -o "lowerdir=$work/root/usr:/usr" /usr || skip "no overlay mount here"
[ -x /usr/bin/velquin-print ] || fail "the package is not laid over /usr"

cups=$work/cups
. "$(dirname "$0")/../support/cupsd.sh"
# The package's backend, laid over /usr, is where CUPS finds it.
private_cupsd_configure "$cups" /usr/lib/cups || fail "cannot make the cupsd's folder"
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
echo "ok: the postinst adds the queue"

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

# The postrm: an upgrade keeps the queue, remove and purge take it away, and without CUPS or a
# queue there is nothing to fail.
postinst configure
postrm upgrade 0.1.0
lpstat -p Velquin_Fax >/dev/null 2>&1 || fail "an upgrade removed the queue"
postrm remove
! lpstat -p Velquin_Fax >/dev/null 2>&1 || fail "remove left the queue"
postrm purge
postinst configure
stop_cupsd
postrm purge
echo "ok: the postrm removes the queue on remove and purge"
echo "5 passed, 0 failed"
