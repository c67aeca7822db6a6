#!/usr/bin/env bash
# Builds a signed release of Karstwell: the archive "Karstwell-<version>.zip" holding Karstwell.app,
# and the cask file "karstwell.rb" that the update check reads, with the archive's SHA-256, the
# bundle identifier and an Ed25519 signature over identifier, version, build and digest (made with
# the maker's secret key, an openssl PEM file).
#
#   scripts/make-release.sh --key release-key.pem --version 1.2.0 --build 34 \
#       --url-base https://example.org/releases/download/v1.2.0 --out dist \
#       (--build-dir build | --bundle path/to/Karstwell.app)
#
# A key pair for trying it out: openssl genpkey -algorithm ed25519 -out release-key.pem
# Its public key, as the self-updater's "releasePublicKey" setting wants it:
#   openssl pkey -in release-key.pem -pubout -outform DER | tail -c 32 | base64
set -euo pipefail

key="" version="" build="" url_base="" out="" build_dir="" bundle=""
# The bundle identifier (--identifier; KARSTWELL_RELEASE_IDENTIFIER gives another default).
identifier="${KARSTWELL_RELEASE_IDENTIFIER:-com.orlundt.karstwell}"
usage() { sed -n '2,13p' "$0" >&2; exit 2; }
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
[ -n "$key" ] && [ -n "$version" ] && [ -n "$build" ] && [ -n "$url_base" ] && [ -n "$out" ] || usage
[ -n "$build_dir" ] || [ -n "$bundle" ] || usage
case "$url_base" in https://*) ;; *) echo "The download address must be https." >&2; exit 2 ;; esac
[[ "$version" =~ ^[0-9]+\.[0-9]+(\.[0-9]+)?$ ]] || { echo "The version must look like 1.2 or 1.2.3." >&2; exit 2; }
[[ "$build" =~ ^[0-9]+$ ]] || { echo "The build must be a number." >&2; exit 2; }
[[ "$identifier" =~ ^[A-Za-z0-9][A-Za-z0-9.-]*$ ]] || { echo "The identifier may hold letters, digits, dots and dashes." >&2; exit 2; }

staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT

info_json() { # name identifier executable
  printf '{ "CFBundleName": "%s", "CFBundleIdentifier": "%s", "CFBundleExecutable": "%s", "CFBundleShortVersionString": "%s", "CFBundleVersion": "%s" }\n' \
    "$1" "$2" "$3" "$version" "$build"
}

if [ -n "$bundle" ]; then
  cp -R "$bundle" "$staging/Karstwell.app"
  # The signature vouches for the bundle's own identity, so the bundle must say the same.
  info="$staging/Karstwell.app/Contents/Info.json"
  python3 - "$info" "$identifier" "$version" "$build" <<'PY' || { echo "The bundle's Contents/Info.json does not name $identifier $version ($build)." >&2; exit 2; }
import json, sys
info = json.load(open(sys.argv[1]))
sys.exit(0 if (info.get("CFBundleIdentifier"), info.get("CFBundleShortVersionString"), info.get("CFBundleVersion")) == tuple(sys.argv[2:5]) else 1)
PY
else
  [ -x "$build_dir/Karstwell/karstwell" ] || { echo "No program at $build_dir/Karstwell/karstwell: build first (cmake --build $build_dir)." >&2; exit 2; }
  [ -x "$build_dir/Karstwell_Self_Updater/Karstwell_Self_Updater" ] || { echo "No self-updater in $build_dir: build first." >&2; exit 2; }
  [ -x "$build_dir/Karstwell/karstwell-ownership" ] || { echo "No ownership helper in $build_dir: build first." >&2; exit 2; }
  app="$staging/Karstwell.app"
  mkdir -p "$app/Contents/MacOS" "$app/Contents/Resources"
  cp "$build_dir/Karstwell/karstwell" "$app/Contents/MacOS/Karstwell"
  # The ownership repair's root step, beside the program, which starts it from its own folder.
  cp "$build_dir/Karstwell/karstwell-ownership" "$app/Contents/MacOS/karstwell-ownership"
  info_json "Karstwell" "$identifier" "Karstwell" > "$app/Contents/Info.json"
  updater="$app/Contents/Resources/Karstwell Self-Updater.app"
  mkdir -p "$updater/Contents/MacOS"
  cp "$build_dir/Karstwell_Self_Updater/Karstwell_Self_Updater" "$updater/Contents/MacOS/Karstwell Self-Updater"
  info_json "Karstwell Self-Updater" "com.orlundt.karstwell.updater" "Karstwell Self-Updater" > "$updater/Contents/Info.json"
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
