# bash completion for zaridev: commands, their options, folders and files.
_zaridev() {
  local cur prev command
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  command=${COMP_WORDS[1]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    mapfile -t COMPREPLY < <(compgen -W "list replace undo split --help --version" -- "$cur")
    return
  fi
  case $prev in
    -p) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    --encoding) mapfile -t COMPREPLY < <(compgen -W "auto utf-8 windows-1252" -- "$cur"); return ;;
    --file)
      # The names of the files in the folder given after the command.
      local folder=${COMP_WORDS[2]}
      [ -d "$folder" ] && mapfile -t COMPREPLY < <(cd "$folder" && compgen -f -- "$cur")
      return
      ;;
    -s | -r | --lines) return ;;
  esac
  local options
  case $command in
    list) options="--null -0 -R --recursive --help" ;;
    replace) options="-s -r -p -E --regex -i --ignore-case -w --word --backup --no-backup -n --dry-run --diff -v --verbose --encoding --file --keep-going --keep-line-ends --crlf -R --recursive --help" ;;
    undo) options="-R --recursive --help" ;;
    split) options="--lines --delete-originals --overwrite -n --dry-run --keep-line-ends --crlf --keep-going --file -R --recursive --help" ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  elif [ "$COMP_CWORD" -eq 2 ]; then
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
  fi
}
complete -o filenames -F _zaridev zaridev
