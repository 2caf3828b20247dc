# bash completion for varandel: options, engine names, and files for the positional arguments.
_varandel() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --engine)
            COMPREPLY=($(compgen -W "auto reference enumerate bnb directions" -- "$cur"))
            return ;;
        --missing)
            COMPREPLY=($(compgen -W "skip" -- "$cur"))
            return ;;
        --seed|--checkpoint-interval|--resample|--null)
            return ;;
        --report|--table|--columns)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--seed --engine --report --table --missing --quiet --progress
            --restart --checkpoint-interval --columns --resample --null --help --version" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _varandel varandel varandel-mpi
