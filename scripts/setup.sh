#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent:
# runs apt-get only when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  g++ cmake ninja-build pkg-config python3
  libssl-dev libcurl4-openssl-dev libpugixml-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the ThreadSanitizer runtime of gcc 12 (the tsan preset)
  libtsan2
  # fuzz targets (clang with the libFuzzer runtime)
  clang libclang-rt-14-dev
  # data the tests read: time zones, the system's mime.types
  tzdata media-types
  # test peers and cross-checking readers
  openssl
  dovecot-imapd dovecot-pop3d
  dante-server tinyproxy squid
  libpython3.11-testsuite maildrop mpack sharutils
  # the XML HTTP request object's peers: Apache httpd (WebDAV, Basic and
  # Digest, TLS) from a config of the test's own; htpasswd for its logins
  apache2 apache2-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
