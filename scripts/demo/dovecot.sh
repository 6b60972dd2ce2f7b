#!/usr/bin/env bash
# Starts a throwaway Dovecot for the demo: its own configuration in DIR (no
# package configuration is read), loopback only, free high ports, TLS with a
# CA made here, one account "alice" whose password is in DIR/password.
# Dovecot refuses mail access for uid 0, so as root the mailbox belongs to
# the unprivileged account "qpdemo" (created when missing).
# usage: dovecot.sh DIR   -> writes DIR/ports (imap pop3 imaps pop3s) and DIR/dovecot.pid
set -euo pipefail
dir="$1"
mkdir -p "$dir"/home/alice "$dir"/run "$dir"/state
chmod 0755 "$dir"

if [ "$(id -u)" = 0 ]; then
  getent passwd qpdemo >/dev/null || useradd -M -s /usr/sbin/nologin qpdemo
  mail_user=qpdemo
else
  mail_user="$(id -un)"
fi
uid="$(id -u "$mail_user")"
gid="$(id -g "$mail_user")"
chown "$uid:$gid" "$dir/home" "$dir/home/alice"
chmod 0700 "$dir/home/alice"

# Certificates for localhost and 127.0.0.1, signed by a CA of this run.
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$dir/ext"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/ca.key" -out "$dir/ca.crt" -days 2 \
  -subj "/CN=QuillpostObj demo CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$dir/srv.key" -out "$dir/srv.csr" -subj "/CN=localhost" 2>/dev/null
openssl x509 -req -in "$dir/srv.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial \
  -out "$dir/srv.crt" -days 1 -extfile "$dir/ext" 2>/dev/null
chmod 0644 "$dir/srv.key"

# A random password for this run only, kept in a file only its owner reads.
umask 077
openssl rand -hex 12 >"$dir/password"
umask 022
printf 'alice:{PLAIN}%s:%s:%s::%s::\n' "$(cat "$dir/password")" "$uid" "$gid" "$dir/home/alice" >"$dir/users"
chmod 0644 "$dir/users"

read -r imap pop3 imaps pop3s < <(/usr/bin/python3 - <<'PY'
import socket
socks = [socket.socket() for _ in range(4)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
)
echo "$imap $pop3 $imaps $pop3s" >"$dir/ports"

cat >"$dir/dovecot.conf" <<CONF
protocols = imap pop3
listen = 127.0.0.1
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
info_log_path = $dir/dovecot.log
default_internal_user = $mail_user
default_internal_group = $mail_user
default_login_user = $mail_user
first_valid_uid = 1
disable_plaintext_auth = yes
ssl = required
ssl_cert = <$dir/srv.crt
ssl_key = <$dir/srv.key
service anvil {
  chroot =
}
service imap-login {
  chroot =
  inet_listener imap {
    port = $imap
  }
  inet_listener imaps {
    port = $imaps
    ssl = yes
  }
}
service pop3-login {
  chroot =
  inet_listener pop3 {
    port = $pop3
  }
  inet_listener pop3s {
    port = $pop3s
    ssl = yes
  }
}
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/users
}
userdb {
  driver = passwd-file
  args = username_format=%u $dir/users
}
mail_location = maildir:~/Maildir:LAYOUT=fs
namespace inbox {
  inbox = yes
  separator = /
}
pop3_uidl_format = %08Xu%08Xv
CONF

dovecot_bin="$(command -v dovecot || echo /usr/sbin/dovecot)"
"$dovecot_bin" -F -c "$dir/dovecot.conf" >"$dir/dovecot.stdout" 2>&1 &
echo $! >"$dir/dovecot.pid"

# Ready when all four ports accept.
for _ in $(seq 1 300); do
  if /usr/bin/python3 - "$imap" "$pop3" "$imaps" "$pop3s" <<'PY' 2>/dev/null; then exit 0; fi
import socket, sys
for p in sys.argv[1:]:
    socket.create_connection(("127.0.0.1", int(p)), timeout=1).close()
PY
  kill -0 "$(cat "$dir/dovecot.pid")" 2>/dev/null || { cat "$dir/dovecot.stdout" "$dir/dovecot.log" >&2 || true; exit 1; }
  sleep 0.05
done
echo "dovecot did not start listening" >&2
exit 1
