# A cupsd of a test's own: its configuration, cache, spool and logs in one folder, listening on
# a Unix socket there, so the system's CUPS is never touched. Source it (bash), then
#   private_cupsd_configure CUPS_DIR SERVER_BIN [LINE...]
# writes CUPS_DIR/etc/cupsd.conf and cups-files.conf (SERVER_BIN is where cupsd finds its
# backends, filters and daemons; each LINE is added to cups-files.conf, e.g. "SetEnv NAME
# value") and exports CUPS_SERVER, so CUPS's commands talk to this cupsd (or to none) from then
# on, never to the system's. Like Debian's cupsd.conf it authenticates with Basic by default
# (local users by the peer credentials of the socket, without a password) and has the policy
# "authenticated", which checks who sends a job; and
#   private_cupsd_start CUPS_DIR
# starts cupsd, sets cupsd_pid and returns once the scheduler answers, or
# returns 1 with a reason on stderr. The caller stops cupsd_pid. Both need root.

private_cupsd_configure() {
    local cups=$1 server_bin=$2
    shift 2
    export CUPS_SERVER=$cups/cups.sock
    mkdir -p "$cups"/{etc,cache,state,spool/tmp,log} || return 1
    chmod -R go-w "$cups"
    cat >"$cups/etc/cupsd.conf" <<CONF
Listen $cups/cups.sock
LogLevel info
WebInterface No
Browsing No
DefaultAuthType Basic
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
<Policy authenticated>
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    AuthType Default
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Cancel-Job CUPS-Authenticate-Job>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
    cat >"$cups/etc/cups-files.conf" <<CONF
ServerRoot $cups/etc
ServerBin $server_bin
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
CONF
    local line
    for line in "$@"; do
        echo "$line" >>"$cups/etc/cups-files.conf"
    done
}

private_cupsd_start() {
    local cups=$1
    cupsd -f -c "$cups/etc/cupsd.conf" -s "$cups/etc/cups-files.conf" &
    cupsd_pid=$!
    for _ in $(seq 100); do
        LC_ALL=C lpstat -r 2>/dev/null | grep -qx "scheduler is running" && return 0
        sleep 0.1
    done
    echo "cupsd did not start: $(tail -5 "$cups/log/error_log" 2>/dev/null)" >&2
    return 1
}
