# A private cupsd with the "Velquin Fax" printer, for tests/e2e/test_cupsprinter.sh and
# bench/printer/run. Source it as root inside a mount namespace of your own
# (unshare -m --propagation private), then call
#   private_cups_start WORK BUILD_DIR TAG
# It installs BUILD_DIR into WORK/prefix, adds a printing user and a second local user to private
# copies of /etc/passwd and /etc/group bound over the real ones (in this namespace only), starts
# cupsd on a Unix socket
# in WORK/cups with its own configuration, cache and spool (the backend runs with
# VELQUIN_INSTANCE_TAG=TAG), and adds the printer. It sets uid, user, home (the second user's:
# uid2, user2, home2), prefix, cups,
# cupsd_pid and exports CUPS_SERVER; the caller stops cupsd_pid. Returns 1 with a reason on
# stderr when something fails. The cupsd itself is tests/support/cupsd.sh's.

. "$(dirname "${BASH_SOURCE[0]}")/../support/cupsd.sh"

private_cups_start() {
    local work=$1 build_dir=$2 tag=$3
    # The printing user and a second one, in this namespace only.
    uid=64123
    while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do uid=$((uid + 1)); done
    uid2=$((uid + 1))
    while getent passwd "$uid2" >/dev/null || getent group "$uid2" >/dev/null; do uid2=$((uid2 + 1)); done
    user=vqprint$$
    user2=vqother$$
    home=$work/home
    home2=$work/home2
    cp /etc/passwd "$work/passwd" && cp /etc/group "$work/group"
    local id name folder
    for id in "$uid" "$uid2"; do
        if [ "$id" = "$uid" ]; then name=$user folder=$home; else name=$user2 folder=$home2; fi
        mkdir -p "$folder" && chown "$id:$id" "$folder" && chmod 700 "$folder"
        echo "$name:x:$id:$id:Velquin test:$folder:/bin/sh" >>"$work/passwd"
        echo "$name:x:$id:" >>"$work/group"
    done
    mount --bind "$work/passwd" /etc/passwd && mount --bind "$work/group" /etc/group || return 1

    # The installation under test.
    prefix=$work/prefix
    cmake --install "$build_dir" --prefix "$prefix" >/dev/null || return 1

    cups=$work/cups
    # The printer's backend goes to a folder of this cupsd's own; its daemons are the system's.
    mkdir -p "$cups"/bin/{backend,filter} && ln -s /usr/lib/cups/daemon "$cups/bin/daemon" || return 1
    private_cupsd_configure "$cups" "$cups/bin" "SetEnv VELQUIN_INSTANCE_TAG $tag" || return 1
    private_cupsd_start "$cups" || return 1

    "$prefix/lib/velquin/cups/velquin-add-printer" --backend-dir "$cups/bin/backend" >/dev/null 2>&1 \
        || { echo "velquin-add-printer did not add the printer" >&2; return 1; }
}
