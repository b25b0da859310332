# bash completion for tesseda: the command word first, then a journal by its log
# name (a NAME.td file offered as NAME) or a folder on the way to one (offered
# with its "/"), in the current folder or the one typed, "~/" included.

# The typed word as the shell reads it, its quotes and backslashes taken out,
# into _tesseda_word.
_tesseda_dequote() {
  local in=$1 c quote= i
  _tesseda_word=
  for ((i = 0; i < ${#in}; i++)); do
    c=${in:i:1}
    if [[ $quote == "'" ]]; then
      if [[ $c == "'" ]]; then quote=; else _tesseda_word+=$c; fi
    elif [[ $c == '\' ]]; then
      i=$((i + 1))
      # Within double quotes a backslash quotes only these.
      [[ $quote == '"' && ${in:i:1} != [\$\`\"\\] ]] && _tesseda_word+='\'
      _tesseda_word+=${in:i:1}
    elif [[ $c == "'" && -z $quote ]]; then
      quote="'"
    elif [[ $c == '"' ]]; then
      if [[ $quote == '"' ]]; then quote=; else quote='"'; fi
    else
      _tesseda_word+=$c
    fi
  done
}

# The journals and folders that begin with the word, into COMPREPLY.
_tesseda_journals() {
  local word=$1 dir= base real path name
  [[ $word == */* ]] && dir=${word%/*}/
  base=${word##*/}
  real=$dir
  [[ $dir == '~/'* ]] && real=$HOME/${dir#\~/}
  # The glob reads the folder once; the user's glob settings change nothing.
  local settings
  settings=$(shopt -p nullglob failglob dotglob nocaseglob)
  shopt -s nullglob
  shopt -u failglob dotglob nocaseglob
  for path in "$real$base"*; do
    name=${path##*/}
    # A name holding a line feed cannot be typed as one word of a line.
    [[ $name == *$'\n'* ]] && continue
    if [[ -d $path ]]; then
      # Readline marks it as a folder with its "/", after a closing quote too.
      COMPREPLY+=("$dir$name")
    elif [[ -f $path && $name == *.[tT][dD] ]]; then
      name=${name%.*}
      # The log name ends at its first dot, so a name with a dot of its own
      # (or no name at all) cannot be reached as a journal.
      [[ -n $name && $name != *.* ]] && COMPREPLY+=("$dir$name")
    fi
  done
  eval "$settings"
}

_tesseda() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local word
  COMPREPLY=()
  case $COMP_CWORD in
    1)
      for word in login logout create info; do
        [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
      done
      ;;
    2)
      # Readline quotes what it puts in, ends a folder with "/" and no blank, and
      # keeps a leading "~".
      compopt -o filenames 2>/dev/null
      _tesseda_dequote "$cur"
      _tesseda_journals "$_tesseda_word"
      ;;
  esac
  return 0
}

complete -F _tesseda tesseda
