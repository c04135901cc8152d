# A private cupsd with the "Velquin Fax" printer, for tests/e2e/test_cupsprinter.sh and
# bench/printer/run. Source it as root inside a mount namespace of your own
# (unshare -m --propagation private), then call
#   private_cups_start WORK BUILD_DIR TAG
# It installs BUILD_DIR into WORK/prefix, adds a printing user to private copies of /etc/passwd
# and /etc/group bound over the real ones (in this namespace only), starts cupsd on a Unix socket
# in WORK/cups with its own configuration, cache and spool (the backend runs with
# VELQUIN_INSTANCE_TAG=TAG), and adds the printer. It sets uid, user, home, prefix, cups,
# cupsd_pid and exports CUPS_SERVER; the caller stops cupsd_pid. Returns 1 with a reason on
# stderr when something fails.

private_cups_start() {
    local work=$1 build_dir=$2 tag=$3
    # The printing user, in this namespace only.
    uid=64123
    while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do uid=$((uid + 1)); done
    user=vqprint$$
    home=$work/home
    mkdir -p "$home" && chown "$uid:$uid" "$home" && chmod 700 "$home"
    cp /etc/passwd "$work/passwd" && cp /etc/group "$work/group"
    echo "$user:x:$uid:$uid:Velquin test:$home:/bin/sh" >>"$work/passwd"
    echo "$user:x:$uid:" >>"$work/group"
    mount --bind "$work/passwd" /etc/passwd && mount --bind "$work/group" /etc/group || return 1

    # The installation under test.
    prefix=$work/prefix
    cmake --install "$build_dir" --prefix "$prefix" >/dev/null || return 1

    cups=$work/cups
    mkdir -p "$cups"/{etc,cache,state,spool/tmp,log,bin/backend,bin/filter}
    ln -s /usr/lib/cups/daemon "$cups/bin/daemon"
    chmod -R go-w "$cups"
    cat >"$cups/etc/cupsd.conf" <<CONF
Listen $cups/cups.sock
LogLevel info
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
    cat >"$cups/etc/cups-files.conf" <<CONF
ServerRoot $cups/etc
ServerBin $cups/bin
DataDir /usr/share/cups
CacheDir $cups/cache
StateDir $cups/state
RequestRoot $cups/spool
TempDir $cups/spool/tmp
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
SystemGroup root
Sandboxing relaxed
SetEnv VELQUIN_INSTANCE_TAG $tag
CONF
    cupsd -f -c "$cups/etc/cupsd.conf" -s "$cups/etc/cups-files.conf" &
    cupsd_pid=$!
    export CUPS_SERVER=$cups/cups.sock
    for _ in $(seq 100); do lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
    lpstat -r >/dev/null 2>&1 || { echo "cupsd did not start" >&2; return 1; }

    "$prefix/lib/velquin/cups/velquin-add-printer" --backend-dir "$cups/bin/backend" >/dev/null 2>&1 \
        || { echo "velquin-add-printer did not add the printer" >&2; return 1; }
}
