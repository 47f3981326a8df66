#!/usr/bin/env bash
# The man pages and completion scripts against the tool's own --help: every
# command has its page, and every option of every command appears in its page
# and in the bash, zsh and fish scripts; the bash script completes what it is
# asked to, and the zsh and fish scripts parse (where those shells exist).
#   shell_files_test.sh TOOL SHARE_DIR WORK_DIR
set -euo pipefail
tool=$1 share=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# The commands, from the list --help prints; "help" is the tool's own.
mapfile -t commands < <("$tool" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NF && !/:$/ {print $1}')
commands+=(help)
[[ ${#commands[@]} -ge 9 ]] || fail "--help lists only: ${commands[*]}"

for shell in bash zsh fish; do "$tool" completion "$shell" > "$work/$shell"; done
cmp -s "$work/bash" "$share/fdipack.bash" || fail "the installed bash script differs from 'fdipack completion bash'"
# roff writes a hyphen as \-
unescape() { sed 's/\\-/-/g; s/\\(\\f[BIR]\\)//g; s/\\f[BIR]//g' "$1"; }
unescape "$share/fdipack.1" > "$work/fdipack.1.txt"

for command in "${commands[@]}"; do
  page=$share/fdipack-$command.1
  if [[ ! -f $page ]]; then fail "no man page $page"; continue; fi
  unescape "$page" > "$work/$command.1.txt"
  grep -q "^fdipack-$command - " "$work/$command.1.txt" || fail "$page names another command"
  grep -q "fdipack-$command(1)" "$work/fdipack.1.txt" || fail "fdipack(1) does not list $command"
  grep -qw -- "$command" "$work/bash" || fail "bash: no $command"
  grep -q -- "'$command:" "$work/zsh" || fail "zsh: no $command"
  grep -q -- "-a $command " "$work/fish" || fail "fish: no $command"
  [[ $command == help ]] && continue
  # The options, from the command's own --help: "  -o,--output FILE ...".
  mapfile -t options < <("$tool" "$command" --help | sed -n '/^Options:/,/^$/p' |
                          grep -oE '^  (-[a-zA-Z],)?--[a-z][a-z-]*' | sed 's/^ *//; s/,/ /' | tr ' ' '\n')
  [[ ${#options[@]} -ge 1 ]] || fail "$command --help lists no options"
  for option in "${options[@]}"; do
    grep -qe "^$option\b\|, $option\b" "$work/$command.1.txt" || fail "fdipack-$command(1) lacks $option"
    grep -qe "$option\b" "$work/bash" || fail "bash: $command lacks $option"
    grep -qe "'$option[=+[]" -e ")$option[=+[]" "$work/zsh" || fail "zsh: $command lacks $option"
    if [[ $option == --* ]]; then flag="-l ${option#--}"; else flag="-s ${option#-}"; fi
    grep -q -- "from $command' .*$flag\b" "$work/fish" || fail "fish: $command lacks $option"
  done
done

# bash: the script loads, and completes commands, options, their values and files.
registered=$(bash -c "source <('$tool' completion bash); complete -p fdipack")
[[ $registered == "complete -o filenames -F _fdipack fdipack" ]] || fail "complete -p fdipack gives: $registered"
mkdir -p "$work/files/codeplug" && touch "$work/files/radio.img"
cases=(
  "fdipack in|info"
  "fdipack pack --fo|--force --format"
  "fdipack info --format v5|v5le v5be"
  "fdipack map radio.img --color a|auto always"
  "fdipack completion |bash zsh fish"
  "fdipack help pa|pack"
  "fdipack info rad|radio.img"
  "fdipack pack co|codeplug"
  "fdipack unpack radio.img -o co|codeplug"
  "fdipack list radio.img --id |"
)
for case in "${cases[@]}"; do
  line=${case%%|*} expected=${case#*|}
  got=$(cd "$work/files" && bash -c "source <('$tool' completion bash)
    read -ra COMP_WORDS <<< '$line'; [[ '$line' == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=\$((\${#COMP_WORDS[@]} - 1)); _fdipack; echo \"\${COMPREPLY[*]}\"")
  [[ $got == "$expected" ]] || fail "bash completes '$line' to '$got', not '$expected'"
done

if command -v zsh > /dev/null; then zsh -n "$work/zsh" || fail "zsh cannot parse the script"; fi
if command -v fish > /dev/null; then
  fish -n "$work/fish" || fail "fish cannot parse the script"
  got=$(fish -c "source '$work/fish'; complete -C'fdipack info --format v2'" | cut -f1 | tr '\n' ' ')
  [[ $got == "v2le v2be " || $got == "v2be v2le " ]] || fail "fish completes --format v2 to '$got'"
fi
if command -v groff > /dev/null; then
  for page in "$share"/*.1; do
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [[ -z $warnings ]] || fail "groff warns about $page: $warnings"
  done
fi

[[ $failures -eq 0 ]] || { echo "$failures failures" >&2; exit 1; }
echo "${#commands[@]} commands: man pages and bash, zsh and fish completion checked"
