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
  # Exchange Web Services tests: xmllint checks the SOAP requests are well-formed
  libxml2-utils
  # browser control: X11 and XTEST headers; its tests' X server, browser and window tools
  libx11-dev libxtst-dev xvfb chromium x11-utils
  # Outlook .msg, compound files and RTF: cross-checking readers and writers
  libemail-outlook-message-perl python3-olefile libolecf-utils unrtf
  libole-storage-lite-perl libemail-address-perl nodejs
  # install test: reads the installed binaries' SONAME and RUNPATH
  binutils
  # sign-in: JWT checks (python3 jwt with RS256) and the OAuth issuer's runtime
  python3-jwt python3-cryptography
  # the XML HTTP request object's peers: Apache httpd (WebDAV, Basic and
  # Digest, TLS) from a config of the test's own; htpasswd for its logins
  apache2 apache2-utils
  # TNEF, vCard and iCalendar: cross-checking readers of the streams and the
  # MIME, vCards and calendars made from them
  tnef ytnef-tools python3-icalendar python3-dateutil python3-vobject ripmime
  # the side-by-side parse benchmark's peer MIME libraries (release preset only)
  libgmime-3.0-dev libmimetic-dev
  # the fetch benchmark's peer client (pop3:// and imap:// URLs)
  curl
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

# Outlook formats: the npm readers and writers the tests run as peers,
# installed from the committed lock file into the test support folder.
# npm comes with node here (a separate Debian npm package would conflict
# with a node that bundles it).
(
  cd "$(dirname "$0")/../tests/support/npm-outlook"
  if ! command -v npm >/dev/null 2>&1; then
    echo "setup: npm is missing; the Outlook-format tests need node and npm" >&2
    exit 1
  fi
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
)
# Sign-in tests: the OAuth 2.0 issuer (npm oauth2-mock-server), installed
# from its lock file only, into the test support folder. Needs node and npm.
OAUTH_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/support/npm-oauth"
if [ ! -d "$OAUTH_DIR/node_modules/oauth2-mock-server" ]; then
  if ! command -v npm >/dev/null 2>&1; then
    echo "setup: npm is missing; the sign-in tests need node and npm" >&2
    exit 1
  fi
  (cd "$OAUTH_DIR" && npm ci --no-audit --no-fund)
fi
# TNEF and iCalendar tests: npm node-tnef (with the TNEF files it ships)
# and ical.js, installed from their lock file into the test support folder.
TNEF_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/support/npm-tnef"
if [ ! -d "$TNEF_DIR/node_modules/node-tnef" ] || [ ! -d "$TNEF_DIR/node_modules/ical.js" ]; then
  if ! command -v npm >/dev/null 2>&1; then
    echo "setup: npm is missing; the TNEF tests need node and npm" >&2
    exit 1
  fi
  (cd "$TNEF_DIR" && npm ci --no-audit --no-fund --loglevel=error)
fi
