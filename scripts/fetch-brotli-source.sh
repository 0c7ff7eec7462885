#!/usr/bin/env bash
# Fetches the brotli library's C sources for the Windows build, which compiles them for the
# target: Debian packages brotli for Linux only. The sources come from Debian's own source
# package through apt, with a private list of source entries made from the machine's Debian
# entries, so the machine's apt set-up stays as it is. Writes .deps/brotli (once).
set -euo pipefail
cd "$(dirname "$0")/.."
dest=.deps/brotli
[ -f "$dest/c/include/brotli/decode.h" ] && exit 0

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial" "$work/out"

# The machine's Debian entries as source entries: deb822 paragraphs and one-line entries.
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /debian-archive-keyring/ && /(^|\n)Types:[^\n]*deb/ {
         sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); print }' "$file" >> "$work/parts/debian.sources"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] || continue
  sed -n 's/^deb \(.*\/debian\(-security\)\{0,1\}\/\{0,1\} .*\)$/deb-src \1/p' "$file" >> "$work/parts/debian.list"
done
: > "$work/empty.list"
apt_options=(-o "Dir::Etc::SourceList=$work/empty.list" -o "Dir::Etc::SourceParts=$work/parts"
             -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "APT::Sandbox::User=root")
apt-get -qq "${apt_options[@]}" update

# The newest suite first; a mirror without its files falls back to the next suite.
cd "$work/out"
fetched=""
codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
for suite in "$codename-security" "$codename-updates" "$codename"; do
  if apt-get -qq "${apt_options[@]}" source --download-only "brotli/$suite" >/dev/null 2>&1; then
    fetched="$(sed -n 's/^Version: //p' ./*.dsc)"
    break
  fi
  rm -f ./*
done
if [ -z "$fetched" ]; then
  echo "Could not fetch the brotli source package for the Windows build." >&2
  exit 1
fi
dpkg-source --no-check -x ./*.dsc source >/dev/null
cd - >/dev/null
mkdir -p "$dest"
cp -r "$work/out/source/c" "$work/out/source/LICENSE" "$dest/"
echo "$fetched" > "$dest/VERSION"
