#!/usr/bin/env bash
# The Debian package on this machine, for real: builds it, checks it with
# lintian, installs it, serves the page with the system's Apache (Basic, then
# Kerberos against a test realm started here, with curl and with headless
# Chromium), moves a Windows installation in, runs the daily clean-up,
# upgrades over itself, serves the page with nginx and fcgiwrap, removes and
# purges the package. Each step checks what it changed.
#
# Runs as root and changes the system as an administrator would: installs and
# purges the package, adds a console account, and for the test's duration
# lets Apache listen on a free port of 127.0.0.1 instead of port 80 (ports.conf
# and the default site are restored at the end, and Apache is stopped).
#
#   tests/package/run.sh
#
# HERALDIX_DEB=FILE tests that package instead of building one.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
[ "$(id -u)" = 0 ] || { echo "tests/package/run.sh must run as root" >&2; exit 1; }
"$repo/scripts/install-deps.sh" build serve browser package

work=$(mktemp -d /tmp/heraldix-package.XXXXXX)
chmod 755 "$work"
console=hdxconsole          # the event console's account
realm=EXAMPLE.TEST          # the test realm; its users are EXAMPLE\name
other_realm=EXAMPLE.OTHER   # a realm with the same first label, never let in
export DEBIAN_FRONTEND=noninteractive
apt_get() { apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@"; }

step() { printf '\n---- %s\n' "$*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
# expect DESCRIPTION COMMAND...: the command must succeed.
expect() { local what=$1; shift; "$@" || fail "$what"; }
# contains DESCRIPTION TEXT NEEDLE
contains() { [[ "$2" == *"$3"* ]] || fail "$1: no \"$3\" in: ${2:0:600}"; }
free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}
# mode OWNER:GROUP of a path, as "2770 root:heraldix".
mode_of() { stat -c '%a %U:%G' "$1"; }
# status URL [curl options]: the HTTP status of a GET.
status() { local url=$1; shift; curl -s -o /dev/null -w '%{http_code}' "$@" "$url"; }

apache_port=$(free_port)
kdc_port=$(free_port)
nginx_port=$(free_port)
pids=()
cleanup() {
  set +e
  apache2ctl stop >/dev/null 2>&1
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  [ -f "$work/nginx/nginx.pid" ] && kill "$(cat "$work/nginx/nginx.pid")" 2>/dev/null
  a2dissite -q hdx-test-hosts >/dev/null 2>&1
  rm -f /etc/apache2/sites-available/hdx-test-hosts.conf
  for f in /etc/apache2/ports.conf /etc/apache2/sites-available/000-default.conf; do
    [ -f "$work/saved/${f##*/}" ] && cp "$work/saved/${f##*/}" "$f"
  done
  dpkg -s heraldix >/dev/null 2>&1 && dpkg --purge heraldix >/dev/null 2>&1
  id "$console" >/dev/null 2>&1 && userdel "$console"
  rm -f /etc/heraldix/http.keytab
  rmdir /etc/heraldix 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# ---------------------------------------------------------------------------
step "Build the package and check it with lintian"
# The package of this checkout's version in dist/, if there is one.
package_in_dist() {
  local version candidate
  version=$(dpkg-parsechangelog -l "$repo/debian/changelog" -S Version)
  candidate=$(ls "$repo"/dist/heraldix_"$version"_*.deb 2>/dev/null | head -n 1)
  [ -n "$candidate" ] && echo "$candidate"
}
# The package in dist/, when nothing in the checkout is newer.
built_package() {
  local candidate
  candidate=$(package_in_dist) || return 1
  (cd "$repo" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 -I{} find {} -maxdepth 0 -newer "$candidate" 2>/dev/null | grep -q .) && return 1
  echo "$candidate"
}
if [ -n "${HERALDIX_DEB:-}" ]; then
  deb=$HERALDIX_DEB
elif deb=$(built_package); then
  echo "reusing $deb, newer than every file of the checkout"
else
  start=$SECONDS
  "$repo/scripts/build-package.sh" "$repo/dist" >/dev/null
  echo "package built in $((SECONDS - start)) s"
  deb=$(package_in_dist) || fail "no package in $repo/dist after the build"
fi
[[ "$(basename "$deb")" =~ ^heraldix_[0-9][^_]*_[a-z0-9]+\.deb$ ]] || fail "package name $deb"
lintian_rc=0
lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || lintian_rc=$?
grep -v 'running with root privileges' "$work/lintian.txt" || true
[ "$lintian_rc" = 0 ] || fail "lintian reports errors"

# ---------------------------------------------------------------------------
step "Install"
dpkg -s heraldix >/dev/null 2>&1 && dpkg --purge heraldix >/dev/null
start=$SECONDS
apt_get install "$deb" >/dev/null
echo "package installed in $((SECONDS - start)) s"
[ "$(mode_of /var/lib/heraldix)" = "2770 heraldix:heraldix" ] || fail "state dir: $(mode_of /var/lib/heraldix)"
for f in Heraldix.db Heraldix.db.lck; do
  [ "$(mode_of "/var/lib/heraldix/$f")" = "660 heraldix:heraldix" ] || fail "$f: $(mode_of /var/lib/heraldix/$f)"
done
contains "www-data's groups" "$(id -nG www-data)" heraldix
expect "conf not enabled" a2query -q -c heraldix
for m in cgid rewrite env headers auth_basic authn_file alias; do
  expect "module $m not enabled" a2query -q -m "$m"
done
expect "apache2 configtest" apache2ctl -t
manual=$(MANWIDTH=80 man heraldix 2>/dev/null | tr -s ' \n' '  ')
contains "man heraldix" "$manual" "EXIT STATUS"
contains "man heraldix" "$manual" "the event was not stored: retry later"
expect "cron job" test -x /etc/cron.daily/heraldix
# No daemon: the one service is the clean-up's oneshot, started by its timer.
[ "$(dpkg -L heraldix | grep -E '/init\.d/|\.service$')" = /lib/systemd/system/heraldix-expire.service ] ||
  fail "the package starts a service"
grep -q '^Type=oneshot$' /lib/systemd/system/heraldix-expire.service || fail "the clean-up is no oneshot"
grep -q '^User=heraldix$' /lib/systemd/system/heraldix-expire.service || fail "the timer's clean-up runs as root"

# ---------------------------------------------------------------------------
step "What is served cannot be changed by the web server's user or the console"
id "$console" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$console"
usermod -aG heraldix "$console"
served=(/etc/heraldix/heraldix.reg /etc/heraldix/templates/Speak.templ
  /etc/heraldix/templates/NoSpeak.templ /usr/share/heraldix/htdocs/index.html
  /usr/share/heraldix/htdocs/heraldix.js /usr/share/heraldix/httpd/heraldix-site.conf
  /etc/apache2/conf-available/heraldix.conf /usr/bin/heraldix)
for account in www-data "$console"; do
  for f in "${served[@]}"; do
    # Neither the file nor its folder (rename, replace) may be writable.
    if runuser -u "$account" -- sh -c "test -w '$f' || test -w '$(dirname "$f")'"; then
      fail "$account can replace $f"
    fi
  done
  expect "$account may not write the store" runuser -u "$account" -- test -w /var/lib/heraldix/Heraldix.db
done
expect "the password file is the web server's to read only" \
  test "$(mode_of /etc/heraldix/users.htpasswd)" = "640 root:www-data"
expect "others can read Apache's logs" sh -c "! runuser -u nobody -- ls /var/log/apache2 2>/dev/null"
# The settings may hold the events endpoint's token.
expect "the settings are root's and the group's to read only" \
  test "$(mode_of /etc/heraldix/heraldix.reg)" = "640 root:heraldix"

# ---------------------------------------------------------------------------
step "The system's Apache on 127.0.0.1:$apache_port"
mkdir -p "$work/saved"
cp /etc/apache2/ports.conf /etc/apache2/sites-available/000-default.conf "$work/saved/"
sed -i "s/^Listen 80\$/Listen 127.0.0.1:$apache_port/" /etc/apache2/ports.conf
sed -i "s/<VirtualHost \*:80>/<VirtualHost *:$apache_port>/" /etc/apache2/sites-available/000-default.conf
htpasswd -bB /etc/heraldix/users.htpasswd jdoe 'jdoe-secret' 2>/dev/null
htpasswd -bB /etc/heraldix/users.htpasswd "o'neil" 'oneil-secret' 2>/dev/null
apache2ctl start
for _ in $(seq 50); do
  [ "$(status "http://127.0.0.1:$apache_port/heraldix/")" = 401 ] && break
  sleep 0.2
done
page="http://127.0.0.1:$apache_port/heraldix/cgi-bin/heraldix?view=list"

# ---------------------------------------------------------------------------
step "The event console, a member of group heraldix, adds an event"
expect "add as $console" runuser -u "$console" -- env EVENT_TEXT="Disk full on db01" heraldix -add
contains "-list" "$(runuser -u "$console" -- heraldix -list)" "Disk full on db01"

# ---------------------------------------------------------------------------
step "A Basic user views the page; anonymous and odd names are refused"
body=$(curl -s -u jdoe:jdoe-secret "$page")
contains "page for jdoe" "$body" 'Notifications for user "jdoe" in domain "CORP"'
contains "page for jdoe" "$body" "Disk full on db01"
contains "start page" "$(curl -s -u jdoe:jdoe-secret "http://127.0.0.1:$apache_port/heraldix/")" "Start announcements"
[ "$(status "$page")" = 401 ] || fail "anonymous request not refused"
[ "$(status "$page" -u "o'neil:oneil-secret")" = 403 ] || fail "a name with a quote reached the page"

# ---------------------------------------------------------------------------
step "Another virtual host keeps its own /; a host of Heraldix's own serves it at / with one line"
mkdir -p "$work/other"
echo "The other site's own page" >"$work/other/index.html"
chmod -R a+rX "$work/other"
cat >/etc/apache2/sites-available/hdx-test-hosts.conf <<EOF
<VirtualHost *:$apache_port>
  ServerName other.test
  DocumentRoot $work/other
  <Directory $work/other>
    Require all granted
  </Directory>
</VirtualHost>
<VirtualHost *:$apache_port>
  ServerName heraldix.test
  Include /usr/share/heraldix/httpd/heraldix-at-root.conf
</VirtualHost>
EOF
a2ensite -q hdx-test-hosts
apache2ctl graceful
other() { curl -s -H "Host: other.test" "$@"; }
dedicated() { curl -s -H "Host: heraldix.test" "$@"; }
for _ in $(seq 50); do
  [ "$(other -o /dev/null -w '%{http_code}' "http://127.0.0.1:$apache_port/")" = 200 ] && break
  sleep 0.2
done
contains "the other host's /" "$(other "http://127.0.0.1:$apache_port/")" "The other site's own page"
[ "$(other -o /dev/null -w '%{http_code}' "http://127.0.0.1:$apache_port/heraldix/")" = 401 ] ||
  fail "Heraldix's own path on the other host does not ask for a login"
[ "$(dedicated -o /dev/null -w '%{http_code}' "http://127.0.0.1:$apache_port/")" = 401 ] ||
  fail "the dedicated host's / does not ask for a login"
contains "the dedicated host's /" "$(dedicated -u jdoe:jdoe-secret "http://127.0.0.1:$apache_port/")" \
  "Start announcements"
contains "the dedicated host's page" \
  "$(dedicated -u jdoe:jdoe-secret "http://127.0.0.1:$apache_port/cgi-bin/heraldix?view=list")" "Disk full on db01"
a2dissite -q hdx-test-hosts
rm /etc/apache2/sites-available/hdx-test-hosts.conf
apache2ctl graceful

# ---------------------------------------------------------------------------
step "A lock file made by a run as root lets the console add (two real accounts)"
rm /var/lib/heraldix/Heraldix.db.lck
heraldix -list >/dev/null
[ "$(mode_of /var/lib/heraldix/Heraldix.db.lck)" = "660 heraldix:heraldix" ] ||
  fail "lock file made by root's run: $(mode_of /var/lib/heraldix/Heraldix.db.lck)"
expect "add as $console after root's run" runuser -u "$console" -- heraldix -addtext "After the run as root"
contains "page after root's run" "$(curl -s -u jdoe:jdoe-secret "$page")" "After the run as root"

# ---------------------------------------------------------------------------
step "Move a Windows installation in: settings, a store of the other byte order, CR LF templates"
win="$work/windows"
mkdir "$win"
# The key as the Windows registry editor exports it: UTF-16LE, BOM, CR LF.
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\Varnholt\Heraldix]' \
  '"rootdir"="C:\\Program Files\\Heraldix"' '"url"="http://heraldix.corp.example/"' \
  '"browserwait1"=dword:0000002d' '"browserwait2"=dword:0000005a' '' >"$win/utf8.reg"
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$win/utf8.reg"; } >"$win/heraldix.reg"
# The documented conversion (README, "Moving from Windows").
iconv -f UTF-16 -t UTF-8 "$win/heraldix.reg" |
  sed 's|^"rootdir"=.*|"rootdir"="/var/lib/heraldix"\r\n"templatedir"="/etc/heraldix/templates"\r|' \
    >/etc/heraldix/heraldix.reg
changes=$(diff "$win/utf8.reg" /etc/heraldix/heraldix.reg | grep '^[<>]' | tr -d '\r' || true)
[ "$changes" = '< "rootdir"="C:\\Program Files\\Heraldix"
> "rootdir"="/var/lib/heraldix"
> "templatedir"="/etc/heraldix/templates"' ] || fail "conversion changed more than rootdir: $changes"
# A store as Berkeley DB writes it on a big-endian machine: two messages of
# March 2003 and the seen list of CORP\jdoe, who has heard the first.
cat >"$win/store.txt" <<'EOF'
VERSION=3
format=print
type=btree
HEADER=END
 1048161600500\00
 Printer PRN03 is out of paper\00
 1048161601250\00
 Backup of db01 failed\00
 CORP\5cjdoe\00
 1048161600500
DATA=END
EOF
db5.3_load -c db_lorder=4321 -f "$win/store.txt" "$win/Heraldix.db"
contains "store byte order" "$(db5.3_stat -d "$win/Heraldix.db")" "Big-endian	Byte order"
# Copied as is, then given a fresh log as README says for a store without its logs.
rm -f /var/lib/heraldix/Heraldix.db /var/lib/heraldix/log.*
cp "$win/Heraldix.db" /var/lib/heraldix/Heraldix.db
(cd /var/lib/heraldix && db5.3_load -r lsn Heraldix.db)
chown heraldix:heraldix /var/lib/heraldix/Heraldix.db
chmod 660 /var/lib/heraldix/Heraldix.db
expect "add to the copied store" runuser -u "$console" -- heraldix -addtext "Moved to Linux"
copied=$(heraldix -list)
contains "copied store" "$copied" "Backup of db01 failed"
contains "copied store" "$copied" "Moved to Linux"
# The other way: dumped on the old machine, loaded on the new one.
db5.3_dump "$win/Heraldix.db" | db5.3_load "$win/loaded.db"
[ "$(db5.3_dump -p "$win/loaded.db" | tail -n +4)" = "$(db5.3_dump -p "$win/Heraldix.db" | tail -n +4)" ] ||
  fail "dump and load changed the records"
# The templates as copied from Windows, with CR LF line ends.
for t in Speak NoSpeak; do
  sed -i 's/$/\r/' "/etc/heraldix/templates/$t.templ"
done
body=$(curl -s -u jdoe:jdoe-secret "$page")
contains "migrated page" "$body" "Backup of db01 failed"
contains "refresh from the Windows settings" "$body" "content=90>"
[[ "$body" != *$'\r'* ]] || fail "a carriage return reached the page"
contains "seen list kept" "$(heraldix -list)" "1048161600500 1048161601250"

# ---------------------------------------------------------------------------
step "Kerberos: a test realm, the site switched to single sign-on"
krb="$work/krb5"
mkdir "$krb"
cat >"$krb/krb5.conf" <<EOF
[libdefaults]
  default_realm = $realm
  dns_lookup_kdc = false
  dns_lookup_realm = false
  dns_canonicalize_hostname = false
  rdns = false
[realms]
  $realm = {
    kdc = 127.0.0.1:$kdc_port
  }
  $other_realm = {
    kdc = 127.0.0.1:$kdc_port
  }
[domain_realm]
  localhost = $realm
EOF
# A client of the other realm, which holds a key for the site as well.
sed "s/= $realm\$/= $other_realm/" "$krb/krb5.conf" >"$krb/other-krb5.conf"
cat >"$krb/kdc.conf" <<EOF
[kdcdefaults]
  kdc_ports = $kdc_port
  kdc_tcp_ports = $kdc_port
[realms]
  $realm = {
    database_name = $krb/principal
    key_stash_file = $krb/stash
    acl_file = $krb/kadm5.acl
  }
  $other_realm = {
    database_name = $krb/other-principal
    key_stash_file = $krb/other-stash
    acl_file = $krb/kadm5.acl
  }
[logging]
  kdc = FILE:$krb/kdc.log
EOF
export KRB5_CONFIG="$krb/krb5.conf" KRB5_KDC_PROFILE="$krb/kdc.conf"
rm -f /etc/heraldix/http.keytab
kdb5_util create -s -r "$realm" -P master-secret >/dev/null 2>&1
kadmin.local -r "$realm" -q "addprinc -randkey HTTP/localhost" >/dev/null 2>&1
kadmin.local -r "$realm" -q "addprinc -pw alice-secret alice" >/dev/null 2>&1
kadmin.local -r "$realm" -q "ktadd -k /etc/heraldix/http.keytab HTTP/localhost" >/dev/null 2>&1
kdb5_util -r "$other_realm" create -s -P master-secret >/dev/null 2>&1
kadmin.local -r "$other_realm" -q "addprinc -randkey HTTP/localhost" >/dev/null 2>&1
kadmin.local -r "$other_realm" -q "addprinc -pw alice-secret alice" >/dev/null 2>&1
kadmin.local -r "$other_realm" -q "ktadd -k /etc/heraldix/http.keytab HTTP/localhost" >/dev/null 2>&1
chgrp www-data /etc/heraldix/http.keytab
chmod 640 /etc/heraldix/http.keytab
krb5kdc -n -r "$realm" -r "$other_realm" &
pids+=($!)
export KRB5CCNAME="FILE:$krb/alice.ccache"
for _ in $(seq 50); do
  echo alice-secret | kinit alice >/dev/null 2>&1 && break
  sleep 0.2
done
expect "alice has a ticket" klist -s
# The one setting: Define HDX_KERBEROS, with the realm.
sed -i -e 's/^#Define HDX_KERBEROS$/Define HDX_KERBEROS/' \
  -e "s/^Define HDX_REALM .*/Define HDX_REALM $realm/" /etc/apache2/conf-available/heraldix.conf
apache2ctl graceful
krb_page="http://localhost:$apache_port/heraldix/cgi-bin/heraldix?view=list"
for _ in $(seq 50); do
  [ "$(status "$krb_page" --negotiate -u :)" = 200 ] && break
  sleep 0.2
done
body=$(curl -s --negotiate -u : "$krb_page")
contains "Negotiate reaches the page as EXAMPLE\\alice" "$body" 'Notifications for user "alice" in domain "EXAMPLE"'
[ "$(KRB5CCNAME=FILE:$krb/none status "$krb_page" --negotiate -u :)" = 401 ] ||
  fail "a request without a ticket was not refused"
[ "$(status "$krb_page" -u jdoe:jdoe-secret)" = 401 ] || fail "Basic still accepted under Kerberos"
# alice@EXAMPLE.OTHER would be EXAMPLE\alice too: she must not get in.
echo alice-secret | KRB5_CONFIG="$krb/other-krb5.conf" KRB5CCNAME="FILE:$krb/other.ccache" \
  kinit "alice@$other_realm" >/dev/null
[ "$(KRB5_CONFIG="$krb/other-krb5.conf" KRB5CCNAME="FILE:$krb/other.ccache" \
  status "$krb_page" --negotiate -u :)" = 403 ] || fail "a user of $other_realm reached the page"
kdestroy -q
echo alice-secret | kinit alice >/dev/null
(cd "$repo/tests/e2e" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
NODE_PATH="$repo/tests/e2e/node_modules" HERALDIX_URL="$krb_page" \
  node "$here/negotiate.js" "EXAMPLE" "alice"

# ---------------------------------------------------------------------------
step "The daily clean-up, as installed, runs as heraldix and deletes what is older than the retention period"
socat -u "UNIX-RECV:$work/syslog.sock" "OPEN:$work/syslog.txt,creat,append" &
pids+=($!)
for _ in $(seq 50); do [ -S "$work/syslog.sock" ] && break; sleep 0.1; done
chmod 666 "$work/syslog.sock"
# The job's account, as the program it runs sees it.
printf '#!/bin/sh\nid -un >%s/job-account\n' "$work" >"$work/who"
chmod 755 "$work/who"
install -m 666 /dev/null "$work/job-account"
HERALDIX_PROGRAM="$work/who" /etc/cron.daily/heraldix >/dev/null || true
[ "$(cat "$work/job-account")" = heraldix ] || fail "the daily job ran as $(cat "$work/job-account")"
HERALDIX_SYSLOG_SOCKET="$work/syslog.sock" /etc/cron.daily/heraldix >/dev/null
sleep 0.5
logged=$(cat "$work/syslog.txt")
[ "$(grep -c heraldix-expire <<<"$logged")" = 1 ] || fail "not one syslog line: $logged"
contains "syslog line" "$logged" "deleted 2 messages dated up to $(date -d '-91 days' +%m/%d/%Y) (retention 90 days)"
left=$(heraldix -list)
[[ "$left" != *"Backup of db01"* ]] || fail "an old message survived"
contains "recent messages kept" "$left" "Moved to Linux"
sed -i 's/^HERALDIX_RETENTION_DAYS=.*/HERALDIX_RETENTION_DAYS=0/' /etc/default/heraldix
HERALDIX_SYSLOG_SOCKET="$work/syslog.sock" /etc/cron.daily/heraldix >/dev/null
sleep 0.3
[ "$(grep -c heraldix-expire "$work/syslog.txt")" = 1 ] || fail "retention 0 still ran"
[ "$(heraldix -list)" = "$left" ] || fail "retention 0 deleted something"

# ---------------------------------------------------------------------------
step "Upgrade over itself keeps the store, the seen lists and changed settings"
kept=(/etc/heraldix/heraldix.reg /etc/heraldix/templates/Speak.templ
  /etc/apache2/conf-available/heraldix.conf /etc/default/heraldix)
before_sums=$(md5sum "${kept[@]}")
before_store=$(db5.3_dump -p /var/lib/heraldix/Heraldix.db | tail -n +4)
apt_get install --reinstall "$deb" >/dev/null
[ "$(md5sum "${kept[@]}")" = "$before_sums" ] || fail "a changed configuration file was replaced"
[ "$(db5.3_dump -p /var/lib/heraldix/Heraldix.db | tail -n +4)" = "$before_store" ] ||
  fail "the store changed"
[ "$(mode_of /var/lib/heraldix)" = "2770 heraldix:heraldix" ] || fail "state dir after upgrade"
contains "page after upgrade" "$(curl -s --negotiate -u : "$krb_page")" "Moved to Linux"

# ---------------------------------------------------------------------------
step "nginx and fcgiwrap with the package's example site"
ng="$work/nginx"
mkdir -p "$ng/socket"
chmod 755 "$ng"
chown www-data "$ng/socket"
sed -e "s/listen 127.0.0.1:8080;/listen 127.0.0.1:$nginx_port;/" \
  -e "s|unix:/run/fcgiwrap.socket|unix:$ng/socket/fcgiwrap|" \
  /usr/share/heraldix/nginx/heraldix.conf >"$ng/heraldix.conf"
cat >"$ng/nginx.conf" <<EOF
user www-data;
worker_processes 1;
pid $ng/nginx.pid;
error_log $ng/error.log;
events {}
http {
  include /etc/nginx/mime.types;
  access_log $ng/access.log;
  client_body_temp_path $ng/body;
  fastcgi_temp_path $ng/fastcgi;
  proxy_temp_path $ng/proxy;
  uwsgi_temp_path $ng/uwsgi;
  scgi_temp_path $ng/scgi;
  include $ng/heraldix.conf;
}
EOF
setpriv --reuid=www-data --regid=www-data --init-groups fcgiwrap -s "unix:$ng/socket/fcgiwrap" &
pids+=($!)
nginx -c "$ng/nginx.conf" -p "$ng"
nginx_page="http://127.0.0.1:$nginx_port/cgi-bin/heraldix?view=list"
for _ in $(seq 50); do
  [ -S "$ng/socket/fcgiwrap" ] && [ "$(status "$nginx_page")" = 401 ] && break
  sleep 0.2
done
body=$(curl -s -u jdoe:jdoe-secret "$nginx_page")
contains "nginx page for jdoe" "$body" 'Notifications for user "jdoe" in domain "CORP"'
contains "nginx page for jdoe" "$body" "Moved to Linux"
contains "nginx start page" "$(curl -s -u jdoe:jdoe-secret "http://127.0.0.1:$nginx_port/")" "Start announcements"
[ "$(status "$nginx_page")" = 401 ] || fail "nginx: anonymous request not refused"
[ "$(status "$nginx_page" -u "o'neil:oneil-secret")" = 403 ] || fail "nginx: a name with a quote reached the page"
for refused in "-H Sec-Fetch-Site:cross-site" "-X POST -d markall=1 -H Origin:http://elsewhere.example"; do
  # shellcheck disable=SC2086  # the options are meant to split
  [ "$(status "$nginx_page" -u jdoe:jdoe-secret $refused)" = 403 ] || fail "nginx: a cross-site request ($refused) reached the page"
done
[ "$(status "$nginx_page" -u jdoe:jdoe-secret -X OPTIONS)" = 405 ] || fail "nginx: OPTIONS reached the page"
[ "$(status "$nginx_page" -u jdoe:jdoe-secret -X POST -d mark=no -H "Origin:http://127.0.0.1:$nginx_port")" = 200 ] \
  || fail "nginx: a POST from the site itself was refused"
kill "$(cat "$ng/nginx.pid")"

# ---------------------------------------------------------------------------
step "A reconfigure that makes a new store follows no link the web server's user planted"
saved="$work/saved-state"
mkdir "$saved"
cp -a /var/lib/heraldix/. "$saved/"
target="$work/precious"
printf precious >"$target"
chmod 600 "$target"
runuser -u www-data -- sh -c 'cd /var/lib/heraldix && rm -f Heraldix.db log.* && ln -s "$1" log.old' sh "$target"
dpkg-reconfigure -f noninteractive heraldix >/dev/null 2>&1 || fail "dpkg-reconfigure"
expect "a new store" test -s /var/lib/heraldix/Heraldix.db
expect "the planted link left a link" test -L /var/lib/heraldix/log.old
[ "$(mode_of "$target") $(cat "$target")" = "600 root:root precious" ] ||
  fail "the link's target was changed: $(mode_of "$target")"
rm -rf /var/lib/heraldix/* && cp -a "$saved/." /var/lib/heraldix/

# ---------------------------------------------------------------------------
step "Remove keeps the data"
apt_get remove heraldix >/dev/null
expect "program removed" test ! -e /usr/bin/heraldix
expect "store kept" test -s /var/lib/heraldix/Heraldix.db
expect "settings kept" test -f /etc/heraldix/heraldix.reg
expect "site disabled" sh -c '! a2query -q -c heraldix'

# ---------------------------------------------------------------------------
step "Purge deletes the data after saying so"
said=$(dpkg --purge heraldix 2>&1)
contains "purge message" "$said" "purging /var/lib/heraldix"
expect "store deleted" test ! -e /var/lib/heraldix
expect "settings deleted" test ! -e /etc/heraldix/heraldix.reg
expect "templates deleted" test ! -e /etc/heraldix/templates
expect "logins deleted" test ! -e /etc/heraldix/users.htpasswd
expect "the administrator's keytab kept" test -e /etc/heraldix/http.keytab
rm -rf /etc/heraldix
expect "site deleted" test ! -e /etc/apache2/conf-available/heraldix.conf

step "Package test passed"
