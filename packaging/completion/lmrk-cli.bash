# bash completion for lmrk-cli: its commands, their options, the serial ports for
# --port, file names for the outputs, the archive's download IDs, and its instruments for
# --serial. lmrk-cli itself says what there is to complete (__complete, COMMAND
# --list-options).

# The name of the value option $1 takes, from a list of "NAME [VALUE]" lines in $2.
_lmrk_cli_value_of()
{
    local line
    while IFS= read -r line; do
        if [[ ${line%% *} == "$1" && $line == *" "* ]]; then
            printf '%s\n' "${line#* }"
            return 0
        fi
    done <<<"$2"
    return 1
}

_lmrk_cli()
{
    local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]}
    local IFS=$'\n'
    local known full="" positional=0 i word value
    local -a command=()
    known=$("$program" __complete options 2>/dev/null) || return
    # The command's words, past the options and their values; once they name a whole
    # command, its options are known and what follows is its IDs.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -* ]]; then
            _lmrk_cli_value_of "$word" "$known" >/dev/null && ((i++))
            continue
        fi
        if [[ -n $full ]]; then
            ((positional++))
            continue
        fi
        command+=("$word")
        if value=$("$program" "${command[@]}" --list-options 2>/dev/null); then
            full=$value
            known=$value
        fi
    done

    COMPREPLY=()
    if ((COMP_CWORD > 1)) && value=$(_lmrk_cli_value_of "${COMP_WORDS[COMP_CWORD - 1]}" "$known"); then
        case $value in
            FILE) COMPREPLY=($(compgen -f -- "$cur")) ;;
            'N|PATH') COMPREPLY=($(compgen -W "$("$program" __complete ports 2>/dev/null)" -- "$cur")) ;;
            SERIAL) COMPREPLY=($(compgen -W "$("$program" __complete serials 2>/dev/null)" -- "$cur")) ;;
            *'|'*) COMPREPLY=($(compgen -W "${value//|/$'\n'}" -- "$cur")) ;;
        esac
        return 0
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(printf '%s\n' "$known" | grep '^-' | cut -d' ' -f1)" -- "$cur"))
    elif [[ -z $full ]]; then
        [[ ${command[0]} == help ]] && command=("${command[@]:1}")
        COMPREPLY=($(compgen -W "$("$program" __complete commands "${command[@]}" 2>/dev/null)" -- "$cur"))
    elif [[ $(printf '%s\n' "$full" | grep -v '^-' | sed -n "$((positional + 1))p") == ID ]]; then
        COMPREPLY=($(compgen -W "$("$program" __complete downloads 2>/dev/null | cut -f1)" -- "$cur"))
    fi
    return 0
}

# Offered in the order given: download IDs by number, not as text.
complete -o nosort -F _lmrk_cli lmrk-cli
