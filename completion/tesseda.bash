# bash completion for tesseda: the command word first, then a journal of the
# current directory by its log name (a NAME.td file offered as NAME).

_tesseda() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local word f
  COMPREPLY=()
  case $COMP_CWORD in
    1)
      for word in login logout create info; do
        [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
      done
      ;;
    2)
      # compgen rather than a bare glob, so that the user's nullglob or
      # failglob settings change nothing.
      while IFS= read -r f; do
        [[ -f $f ]] || continue
        word=${f%.*}
        # The log name ends at its first dot, so a name with a dot of its own
        # (or no name at all) cannot be reached as a journal.
        [[ -n $word && $word != *.* ]] || continue
        printf -v word '%q' "$word"
        [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
      done < <(compgen -G '*.[tT][dD]')
      ;;
  esac
  return 0
}

complete -F _tesseda tesseda
