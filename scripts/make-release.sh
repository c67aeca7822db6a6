#!/usr/bin/env bash
# Builds a signed release of Karstwell: the archive "Karstwell-<version>.zip" holding Karstwell.app,
# and the cask file "karstwell.rb" that the update check reads, with the archive's SHA-256, the
# bundle identifier and an Ed25519 signature over identifier, version, build and digest (made with
# the maker's secret key, an openssl PEM file). The version and build are those of version.txt,
# which the build in --build-dir was made from; a --bundle names its own in Contents/Info.json.
#
#   scripts/make-release.sh --key release-key.pem --url-base https://example.org/releases/download \
#       --out dist (--build-dir build | --bundle path/to/Karstwell.app) [--version 1.2.0 --build 34]
#
# --version and --build are checks: the release is refused when it is not that version and build.
# A key pair: openssl genpkey -algorithm ed25519 -out release-key.pem
# Its public key, as the self-updater's "releasePublicKey" setting wants it:
#   openssl pkey -in release-key.pem -pubout -outform DER | tail -c 32 | base64
set -euo pipefail
source_dir="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)"

key="" version="" build="" url_base="" out="" build_dir="" bundle=""
# The bundle identifier (--identifier; KARSTWELL_RELEASE_IDENTIFIER gives another default).
identifier="${KARSTWELL_RELEASE_IDENTIFIER:-com.orlundt.karstwell}"
usage() { sed -n '2,14p' "$0" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --key) key="$2"; shift 2 ;;
    --version) version="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --url-base) url_base="${2%/}"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --build-dir) build_dir="$2"; shift 2 ;;
    --bundle) bundle="$2"; shift 2 ;;
    --identifier) identifier="$2"; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$key" ] && [ -n "$url_base" ] && [ -n "$out" ] || usage
[ -n "$build_dir" ] || [ -n "$bundle" ] || usage
[ -f "$key" ] || { echo "No key at $key: make one with openssl genpkey -algorithm ed25519 -out $key" >&2; exit 2; }
case "$url_base" in https://*) ;; *) echo "The download address must be https." >&2; exit 2 ;; esac
[[ "$identifier" =~ ^[A-Za-z0-9][A-Za-z0-9.-]*$ ]] || { echo "The identifier may hold letters, digits, dots and dashes." >&2; exit 2; }

# "version build" of a file of key=value lines (version.txt, or the build's copy of it).
release_of() {
  local v b
  v="$(sed -n 's/^version=//p' "$1" | head -n 1)"
  b="$(sed -n 's/^build=//p' "$1" | head -n 1)"
  echo "$v $b"
}

if [ -n "$bundle" ]; then
  read -r made_version made_build < <(python3 - "$bundle/Contents/Info.json" <<'PY' || true
import json, sys
info = json.load(open(sys.argv[1]))
print(info.get("CFBundleShortVersionString", ""), info.get("CFBundleVersion", ""))
PY
)
else
  record="$build_dir/karstwell-version.txt"
  [ -f "$record" ] || { echo "No build in $build_dir: configure and build first (cmake --build $build_dir)." >&2; exit 2; }
  read -r made_version made_build < <(release_of "$record")
  read -r source_version source_build < <(release_of "$source_dir/version.txt")
  if [ "$made_version $made_build" != "$source_version $source_build" ]; then
    echo "The build in $build_dir is $made_version ($made_build), but version.txt says $source_version ($source_build): build again (cmake --build $build_dir)." >&2
    exit 2
  fi
fi
made_version="${made_version:-}" made_build="${made_build:-}"
[[ "$made_version" =~ ^[0-9]+(\.[0-9]+){1,3}$ ]] || { echo "The version must be two to four numbers joined by dots, not '$made_version'." >&2; exit 2; }
[[ "$made_build" =~ ^[0-9]+$ ]] || { echo "The build must be a number, not '$made_build'." >&2; exit 2; }
if [ -n "$version$build" ] && [ "$version $build" != "$made_version $made_build" ]; then
  echo "This release is $made_version ($made_build), not ${version:-?} (${build:-?}): set them in version.txt and build again." >&2
  exit 2
fi
version="$made_version" build="$made_build"

staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
app="$staging/Karstwell.app"

# What the bundle takes from the build, "file in the build|place in the bundle": every program the
# installed Karstwell runs and every module it loads (the network module and the ownership
# repairs' root step sit beside the program, where the program looks for them first).
bundle_files=(
  "Karstwell/karstwell|Contents/MacOS/Karstwell"
  "Karstwell/libkwnetwork.so|Contents/MacOS/libkwnetwork.so"
  "Karstwell/karstwell-ownership|Contents/MacOS/karstwell-ownership"
  "Karstwell_Self_Updater/Karstwell_Self_Updater|Contents/Resources/Karstwell Self-Updater.app/Contents/MacOS/Karstwell Self-Updater"
)
# The bundles among them, "folder in the bundle|name|identifier|program", each described by its
# Contents/Info.json with the release's version and build.
bundle_infos=(
  ".|Karstwell|$identifier|Karstwell"
  "Contents/Resources/Karstwell Self-Updater.app|Karstwell Self-Updater|com.orlundt.karstwell.updater|Karstwell Self-Updater"
)

if [ -n "$bundle" ]; then
  cp -R "$bundle" "$app"
  # The signature vouches for the bundle's own identity, so the bundle must say the same.
  info="$app/Contents/Info.json"
  python3 - "$info" "$identifier" <<'PY' || { echo "The bundle's Contents/Info.json does not name $identifier." >&2; exit 2; }
import json, sys
sys.exit(0 if json.load(open(sys.argv[1])).get("CFBundleIdentifier") == sys.argv[2] else 1)
PY
else
  for entry in "${bundle_files[@]}"; do
    from="$build_dir/${entry%%|*}" to="$app/${entry#*|}"
    [ -f "$from" ] || { echo "No ${entry%%|*} in $build_dir: build first (cmake --build $build_dir)." >&2; exit 2; }
    mkdir -p "$(dirname "$to")"
    cp "$from" "$to"
    chmod 755 "$to"
  done
  for entry in "${bundle_infos[@]}"; do
    IFS='|' read -r folder name id program <<<"$entry"
    printf '{ "CFBundleName": "%s", "CFBundleIdentifier": "%s", "CFBundleExecutable": "%s", "CFBundleShortVersionString": "%s", "CFBundleVersion": "%s" }\n' \
      "$name" "$id" "$program" "$version" "$build" > "$app/$folder/Contents/Info.json"
  done
fi

mkdir -p "$out"
archive_name="Karstwell-$version.zip"
archive="$(cd "$out" && pwd)/$archive_name"
rm -f "$archive"
(cd "$staging" && zip -qrX "$archive" Karstwell.app)

sha="$(openssl dgst -sha256 -r "$archive" | cut -d' ' -f1)"
# What the signature vouches for: the application, its version and build, and the archive.
printf 'karstwell-release\nidentifier=%s\nversion=%s\nbuild=%s\nsha256=%s' \
  "$identifier" "$version" "$build" "$sha" > "$staging/message"
signature="$(openssl pkeyutl -sign -rawin -inkey "$key" -in "$staging/message" | base64 -w0)"

cat > "$out/karstwell.rb" <<CASK
cask 'karstwell' do
  version '$version,$build'
  sha256 '$sha'
  identifier '$identifier'
  signature '$signature'

  url '$url_base/$archive_name'
  name 'Karstwell'
  desc 'PHP from Homebrew in the menu bar'

  app 'Karstwell.app'
end
CASK
echo "$out/$archive_name"
echo "$out/karstwell.rb"
