#!/usr/bin/env bash
# Checks that the library's folders depend one way: a file may include headers of its own
# folder and of the folders before it in the order below, never of a folder after it.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root/KestrevaneSDK"

order=(platform util core models network stories cache statistics slide reader lists messages
       banners ugc games)
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done

status=0
for folder in */; do
  folder="${folder%/}"
  own=${rank[$folder]:--1}
  if [[ $own -lt 0 ]]; then
    echo "layering: folder KestrevaneSDK/$folder is not in the layer order"
    status=1
    continue
  fi
  while IFS=: read -r file line included; do
    target="${included#KestrevaneSDK/}"
    target="${target%%/*}"
    [[ "$target" == *.h ]] && continue # the umbrella header at the top
    theirs=${rank[$target]:--1}
    if [[ $theirs -gt $own ]]; then
      echo "layering: $file:$line includes $included ($folder may not include $target)"
      status=1
    fi
  done < <(grep -rnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"KestrevaneSDK/[^"]+"' "$folder" \
             | sed -E 's/#[[:space:]]*include[[:space:]]*"([^"]+)"/\1/; s/:[[:space:]]*/:/2')
done
# Nothing in the library includes test support, the suites or the demo.
if grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(testing|tests|demo|bench)/' . ; then
  echo "layering: the library includes test, demo or benchmark code"
  status=1
fi
# The library writes to standard output only through its default logger; every other line goes
# through the logger the host controls.
if grep -rnE 'std::cout|std::clog|<iostream>|[^[:alnum:]_]stdout[^[:alnum:]_]|(^|[^[:alnum:]_])(std::)?(printf|puts|putchar)\(' \
     --include='*.cpp' --include='*.h' . | grep -v '^\./core/Logger\.cpp:'; then
  echo "layering: the library writes to standard output itself"
  status=1
fi
[[ $status -eq 0 ]] && echo "layering: every folder depends one way"
exit $status
