#!/usr/bin/env bash
# Installs the Debian packages that a purpose needs, and nothing when they
# are all there:
#
#   scripts/setup.sh run     building and running the program (the default)
#   scripts/setup.sh test    and building and running every test
#   scripts/setup.sh bench   and the benchmarks' peers
#
# Without root and without sudo it prints the apt-get line to run and
# exits 1.
set -euo pipefail
purpose=${1:-run}

run_packages=(
  build-essential cmake ninja-build pkg-config libpcre2-dev
  qt6-base-dev qt6-translations-l10n fonts-dejavu-core fonts-liberation2
)
test_packages=(
  libgtest-dev
  xvfb xauth x11-utils xdotool imagemagick openbox trayer libx11-dev libxfixes-dev
  attr acl locales perl python3 dbus-daemon at-spi2-core python3-pyatspi
  desktop-file-utils appstream dpkg-dev file debhelper lintian git
  fusefat exfat-fuse ntfs-3g dosfstools exfatprogs xfsprogs btrfs-progs sshfs openssh-server
  autopkgtest devscripts strace
)
bench_packages=(sd hyperfine time python3 git)

case $purpose in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  bench) packages=("${run_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
  *)
    echo "usage: scripts/setup.sh [run|test|bench]" >&2
    exit 2
    ;;
esac

# Runs a command as root: directly, through sudo, or not at all (false).
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    return 1
  fi
}

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
    echo "These packages are missing, and installing them needs root. Run as root:" >&2
    echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # openssh-server is here only for the file-system test's SSH folder, which
  # starts an sshd of its own: the system's SSH service it brings stays off.
  if [[ " ${missing[*]} " == *" openssh-server "* ]] && [ -d /run/systemd/system ]; then
    as_root systemctl disable --now ssh.service ssh.socket >/dev/null 2>&1 || true
    echo "openssh-server was installed for the tests only; its service is off (systemctl enable --now ssh turns it on)"
  fi
fi

# The sort order of the file list follows the user's locale; the tests
# check it under de_DE.UTF-8.
if [ "$purpose" != run ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
    echo "The de_DE.UTF-8 locale is missing; run as root: sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen && locale-gen" >&2
    exit 1
  fi
  as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
fi
