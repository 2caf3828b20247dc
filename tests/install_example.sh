#!/bin/sh
# cmake --install into a temporary prefix, then the installed program on the bundled example:
# the program, the man page and the completion in their places, and the job's result the same
# as the build tree's program gives.
set -eu
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/varandel"
test -f "$prefix/share/man/man1/varandel.1"
test -f "$prefix/share/bash-completion/completions/varandel"
bash -n "$prefix/share/bash-completion/completions/varandel"
cd "$prefix"
"$prefix/bin/varandel" "$source/examples/data.txt" "$source/examples/map.txt" installed.txt \
    installed.log 1000 4 2 1 --quiet >/dev/null
"$build/varandel" "$source/examples/data.txt" "$source/examples/map.txt" built.txt built.log \
    1000 4 2 1 --quiet >/dev/null
cmp installed.txt built.txt
# Every option of --help is in the man page.
for option in $("$prefix/bin/varandel" --help | grep -o -- '--[a-z-]*' | sort -u); do
    [ "$option" = "--" ] && continue
    grep -q -- "$(echo "$option" | sed 's/-/\\\\-/g')" "$prefix/share/man/man1/varandel.1" ||
        { echo "the man page lacks $option"; exit 1; }
done
echo "installed and ran the example"
