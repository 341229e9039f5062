#!/usr/bin/env bash
# check_self_contained.sh: fails when a tracked file reaches for something
# outside the repository: a folder beside the clone (the patterns below name
# the ones known), a path built from the source root and then climbing out
# of it, or a symbolic link that points outside. A clone with nothing beside it must
# build and pass its tests, so none of these may come back.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
self=scripts/check_self_contained.sh
patterns=(
  '\.\./shared\b'                                # a folder beside the clone
  '(^|[^[:alnum:]_])shared/fixtures'             # its sample archives
  '/work/shared'                                 # the same, by absolute path
  '(CMAKE_SOURCE_DIR|PROJECT_SOURCE_DIR)\}/\.\.' # above the source root
  '\$\{?root\}?"?/\.\.'                          # above a script's root
)
status=0
for pattern in "${patterns[@]}"; do
  if hits=$(git grep -nIE "$pattern" -- . ":(exclude)$self"); then
    echo "check_self_contained: tracked files refer to paths outside the repository:" >&2
    echo "$hits" >&2
    status=1
  fi
done
while read -r mode _ _ path; do
  [[ $mode == 120000 ]] || continue
  target=$(realpath -m -- "$(dirname -- "$path")/$(readlink -- "$path")")
  if [[ $target != "$root" && $target != "$root"/* ]]; then
    echo "check_self_contained: $path links outside the repository ($target)" >&2
    status=1
  fi
done < <(git ls-files -s)
exit $status
