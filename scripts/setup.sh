#!/usr/bin/env bash
# Installs the Debian packages Tobrix needs, only those that are missing, quietly.
# Runs as root, or through sudo when not root.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/packages.txt" | grep -v '^$')

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)
  [[ "$status" == ii* ]] || missing+=("$pkg")
done

if ((${#missing[@]})); then
  echo "Installation de ${#missing[@]} paquet(s) manquant(s) : ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "Il faut être root ou disposer de sudo pour installer : ${missing[*]}" >&2; exit 1; }
    sudo="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm fetches the dependencies Debian lacks. A Node.js that is not Debian's own carries npm with
# it (and conflicts with Debian's npm package); Debian's nodejs needs the npm package beside it.
if ! command -v npm >/dev/null; then
  echo "Installation du paquet npm"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends npm >/dev/null
fi

# Dependencies that Debian does not package are built here by later steps.
for step in "$here"/setup.d/*.sh; do
  [[ -e "$step" ]] || continue
  bash "$step"
done
