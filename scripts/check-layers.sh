#!/usr/bin/env bash
# Fails, naming the file and the include, when a folder includes one that its layer may not.
# The rules are the table in scripts/layers.txt.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

declare -A allowed
while read -r folder rest; do
  [[ -z "$folder" || "$folder" == \#* ]] && continue
  allowed["$folder"]="$rest"
done < scripts/layers.txt

# The row of a file: its folder below Karstwell/ (or its library folder), shortened one part at a
# time until the table has it.
row_of() {
  local rel="$1" dir
  case "$rel" in
    Karstwell/*) dir=$(dirname "${rel#Karstwell/}") ;;
    *) dir=$(dirname "$rel") ;;
  esac
  while :; do
    if [[ -n "${allowed[$dir]+x}" ]]; then echo "$dir"; return; fi
    [[ "$dir" == "." || "$dir" != */* ]] && break
    dir=$(dirname "$dir")
  done
  [[ -n "${allowed[$dir]+x}" ]] && echo "$dir"
}

failures=0
roots=()
for r in Karstwell KwAlert KwAppUpdater KwNetwork Karstwell_Self_Updater Karstwell_Ownership; do [[ -d $r ]] && roots+=("$r"); done
while IFS= read -r -d '' file; do
  row=$(row_of "$file")
  if [[ -z "$row" ]]; then
    echo "check-layers: $file: its folder has no row in scripts/layers.txt" >&2
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r line; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"$line")
    [[ "$target" != */* ]] && continue
    ok=0
    for prefix in ${allowed[$row]}; do
      if [[ "$target" == "$prefix"/* ]]; then ok=1; break; fi
    done
    if [[ $ok == 0 ]]; then
      echo "check-layers: $file includes \"$target\", which $row/ may not include" >&2
      failures=$((failures + 1))
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" || true)
done < <(find "${roots[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.hpp' -o -name '*.mm' \) -print0 | sort -z)

if [[ $failures -gt 0 ]]; then
  echo "check-layers: $failures include(s) break the layers" >&2
  exit 1
fi
echo "check-layers: every include points down"
