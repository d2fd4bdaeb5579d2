#!/usr/bin/env bash
# Checks the Debian package through the file managers' own thumbnail services, headless:
# builds and installs the package, installs GNOME's thumbnail factory (through python3-gi and
# gir1.2-gnomedesktop-3.0, with bubblewrap) and tumbler (with its desktop-thumbnailer plugin),
# and asks both for thumbnails of every sample file at 128, 256, 512 and 1024 pixels. Prints one
# line per file, client and size, and the counts at the end.
#
#   scripts/desktop-check.sh [-k] [-d DIR]
#     -k      keep the package installed afterwards (it is removed by default)
#     -d DIR  the raw files to ask for (default: ../shared/samples)
#
# Needs root and apt (it installs packages); not part of scripts/test.sh. Installs the clients
# with --no-install-recommends, and no other raw-file thumbnailer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

keep=0
samples=$root/../shared/samples
while getopts "kd:" option; do
  case $option in
    k) keep=1 ;;
    d) samples=$(cd "$OPTARG" && pwd) ;;
    *) echo "usage: $0 [-k] [-d DIR]" >&2; exit 2 ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then
  echo "desktop-check: run as root (it installs packages with apt)" >&2
  exit 2
fi

scripts/package.sh
deb=$(ls -t "$root"/build/package/vantrel_*.deb | head -n 1)

export DEBIAN_FRONTEND=noninteractive
clients=(python3-gi gir1.2-gnomedesktop-3.0 bubblewrap tumbler dbus-daemon)
missing=()
for p in "${clients[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-desktop-check.XXXXXX")
cleanup() {
  rm -rf "$work"
  if [ $keep -eq 0 ]; then apt-get remove -y -qq vantrel >/dev/null; fi
}
trap cleanup EXIT
apt-get install -y -qq --no-install-recommends --reinstall "$deb" >/dev/null
echo "desktop-check: $(/usr/bin/vantrel --version) installed from $(basename "$deb")"

# Each client in a fresh home and cache of its own, so that no thumbnail or failure cached by
# an earlier run is taken; tumbler on a private session bus that ends with the run.
run_client() {
  local client=$1 home=$work/home-$1
  mkdir -p "$home"
  local bus=()
  [ "$client" = tumbler ] && bus=(dbus-run-session --)
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  # The clients' own chatter (D-Bus, tumblerd ending with its bus) is shown only on failure.
  if ! HOME=$home XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run \
    "${bus[@]}" /usr/bin/python3 "$root/scripts/desktop_clients.py" "$client" "$samples" \
    >"$work/$client.tsv" 2>"$work/$client.log"; then
    cat "$work/$client.log" >&2
    echo "desktop-check: the $client client failed" >&2
    exit 1
  fi
}
run_client gnome
run_client tumbler

# The same sizes from vantrel alone, as the reference for the clients' pictures.
/usr/bin/python3 "$root/scripts/desktop_clients.py" vantrel "$samples" >"$work/vantrel.tsv"

/usr/bin/python3 "$root/scripts/desktop_clients.py" table "$work/gnome.tsv" "$work/tumbler.tsv" \
  "$work/vantrel.tsv"
