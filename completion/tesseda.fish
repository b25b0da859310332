# fish completion for tesseda: the command word first, then a journal by its log
# name (a NAME.td file offered as NAME) or a folder on the way to one (offered
# with its "/"), in the current folder or the one typed, "~/" included.

# True when the word being completed is argument n of the command line.
function __tesseda_completing_argument --argument-names n
    test (count (commandline -opc)) -eq $n
end

function __tesseda_journals
    # The word as fish reads it, its quotes taken out; the folder part of it as
    # typed, and the folder it names.
    # (An empty list would make every path below empty: each is one string.)
    set -l word (commandline -ct | string unescape)
    set -q word[1]; or set word ''
    set -l dir (string match -r -- '^.*/' $word)
    set -q dir[1]; or set dir ''
    set -l base (string replace -r -- '^.*/' '' $word)
    set -l real $dir
    string match -q -- '~/*' $dir; and set real $HOME/(string sub -s 3 -- $dir)
    for path in $real$base*
        # A name holding a line feed cannot be typed as one word of a line.
        string match -qr -- '\n' $path; and continue
        set -l name (string replace -r -- '^.*/' '' $path)
        if test -d $path
            echo $dir$name/
        else if test -f $path
            # The log name ends at its first dot, so a name with a dot of its own
            # (or no name at all) cannot be reached as a journal.
            string replace -rf -- '^([^.]+)\.[tT][dD]$' $dir'$1' $name
        end
    end
end

complete -c tesseda -f
complete -c tesseda -n '__tesseda_completing_argument 1' -a 'login logout create info'
complete -c tesseda -n '__tesseda_completing_argument 2' -a '(__tesseda_journals)'
