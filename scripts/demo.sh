#!/usr/bin/env bash
# The main job on a fresh machine: set up, build the release preset, register
# the component into a throwaway platform home, start a throwaway Dovecot on
# loopback seeded with a few real-looking messages, trust its CA through the
# platform's Root store, and fetch the mailbox with the example host
# (examples/fetch_mail) over IMAP4 with STARTTLS and then POP3 with implicit
# TLS. The fetched .eml files stay in build/demo-mail/; the server and the
# platform home are gone when the script ends.
#
# QP_DEMO_BUILD=<dir> uses an already configured build folder instead of the
# release preset (and builds only what the demo needs there).
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

bash scripts/setup.sh
if [ -n "${QP_DEMO_BUILD:-}" ]; then
  build="$(cd "$QP_DEMO_BUILD" && pwd)"
  cmake --build "$build" --target QuillpostObj QuillpostXml qp-regsvr qp-certstore fetch_mail
else
  build="$repo/build/release"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)"
fi

work="$(mktemp -d /tmp/qp-demo.XXXXXX)"
chmod 0755 "$work"  # the mail account of the server (not root) walks through it
stop_server() {
  local pidfile="$work/dovecot/dovecot.pid"
  if [ -f "$pidfile" ]; then
    local pid
    pid="$(cat "$pidfile")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$pidfile"
  fi
  # As root the server's mailbox belongs to the account qpdemo, which
  # scripts/demo/dovecot.sh makes when missing: removed again when this run
  # made it (once the server's last process has gone).
  if [ "$made_account" = 1 ]; then
    for _ in $(seq 1 50); do userdel qpdemo 2>/dev/null && break; sleep 0.1; done
  fi
  rm -rf "$work"
}
made_account=0
trap stop_server EXIT

section() { printf '\n== %s\n' "$*"; }

section "Registering QuillpostObj.so into a throwaway platform home"
export QP_PLATFORM_HOME="$work/home"
mkdir -m 0700 "$QP_PLATFORM_HOME"
"$build/tools/qp-regsvr" "$build/QuillpostObj.so"
"$build/tools/qp-regsvr" "$build/QuillpostXml.so"

section "Starting a throwaway Dovecot on 127.0.0.1"
if [ "$(id -u)" = 0 ] && ! getent passwd qpdemo >/dev/null; then made_account=1; fi
dc="$work/dovecot"
bash scripts/demo/dovecot.sh "$dc"
read -r imap pop3 imaps pop3s <"$dc/ports"
echo "IMAP4 $imap (STARTTLS), POP3 $pop3 (STLS), IMAPS $imaps, POP3S $pop3s, pid $(cat "$dc/dovecot.pid")"
/usr/bin/python3 scripts/demo/make_messages.py "$work/seed"
for m in "$work"/seed/*.eml; do
  doveadm -c "$dc/dovecot.conf" save -u alice -m INBOX <"$m"
done
echo "seeded $(ls "$work"/seed/*.eml | wc -l) messages for alice"

section "Trusting the throwaway CA through the platform Root store"
"$build/tools/qp-certstore" add "$dc/ca.crt"

out="$repo/build/demo-mail"
rm -rf "$out"
mkdir -p "$out/imap4" "$out/pop3"
fetch=("$build/examples/fetch_mail" --server 127.0.0.1 --user alice --password-file "$dc/password")

section "IMAP4 with STARTTLS"
"${fetch[@]}" --protocol imap4 --port "$imap" --tls starttls --out "$out/imap4"

section "IMAP4 again, only new messages"
"${fetch[@]}" --protocol imap4 --port "$imap" --tls starttls --out "$out/imap4" --new

section "POP3 with implicit TLS"
"${fetch[@]}" --protocol pop3 --port "$pop3s" --tls implicit --out "$out/pop3"

section "What python3's email package reads in the saved files"
/usr/bin/python3 scripts/demo/check_eml.py "$out"/imap4/*.eml "$out"/pop3/*.eml

section "Done"
echo "The .eml files are in $out; the server (pid $(cat "$dc/dovecot.pid")) is stopped as the script ends."
