#!/usr/bin/env bash
# Every link in the project's Markdown files leads somewhere: a relative link to a file or folder
# of the tree (and, with #anchor, to a heading of that file), an anchor alone to a heading of the
# same file. The operator's guide, the first part of README.md, links to nothing: the packages
# carry it as README.txt, beside none of the tree's files.
#   links_test.sh SOURCE_DIR
set -euo pipefail
root=$1
status=0
# A heading's anchor as the usual Markdown renderers make it: lower case, punctuation dropped,
# blanks as hyphens.
anchors_of() {
  sed -nE 's/^#+ +//p' "$1" | tr 'A-Z' 'a-z' | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}
mapfile -t docs < <(cd "$root" && find . -name '*.md' -not -path './build*' -not -path '*/node_modules/*' | sort)
[ "${#docs[@]}" -gt 0 ] || { echo "no Markdown file found under $root"; exit 1; }
checked=0
for doc in "${docs[@]}"; do
  dir=$(dirname "$root/$doc")
  while IFS= read -r link; do
    checked=$((checked + 1))
    target=${link%%#*}
    anchor=""
    [[ $link == *#* ]] && anchor=${link#*#}
    case $target in
      http://* | https://* | mailto:*) continue ;;
    esac
    file="$root/$doc"
    if [ -n "$target" ]; then
      file="$dir/$target"
      if [ ! -e "$file" ]; then
        echo "$doc: the link ($link) leads to no file"
        status=1
        continue
      fi
    fi
    if [ -n "$anchor" ] && ! anchors_of "$file" | grep -qx -- "$anchor"; then
      echo "$doc: the link ($link) leads to no heading of ${target:-its own file}"
      status=1
    fi
  done < <(grep -oE '\]\([^)]+\)' "$root/$doc" | sed -E 's/^\]\((.*)\)$/\1/')
done
guide=$(sed '/<!-- The operator.s guide ends here/q' "$root/README.md")
if ! grep -q "<!-- The operator.s guide ends here" <<<"$guide"; then
  echo "README.md: no line ending the operator's guide"
  status=1
elif grep -n '](' <<<"$guide"; then
  echo "README.md: the operator's guide links to the tree, which its packages do not carry"
  status=1
fi
echo "$checked links in ${#docs[@]} files"
exit $status
