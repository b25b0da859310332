# fish completion for tesseda: the command word first, then a journal of the
# current directory by its log name (a NAME.td file offered as NAME).

# True when the word being completed is argument n of the command line.
function __tesseda_completing_argument --argument-names n
    test (count (commandline -opc)) -eq $n
end

function __tesseda_journals
    for f in *
        test -f $f; or continue
        # The log name ends at its first dot, so a name with a dot of its own
        # (or no name at all) cannot be reached as a journal.
        string replace -rf -- '^([^.]+)\.[tT][dD]$' '$1' $f
    end
end

complete -c tesseda -f
complete -c tesseda -n '__tesseda_completing_argument 1' -a 'login logout create info'
complete -c tesseda -n '__tesseda_completing_argument 2' -a '(__tesseda_journals)'
