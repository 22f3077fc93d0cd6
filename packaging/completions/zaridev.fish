# fish completion for zaridev: commands, their options, folders and files.
set -l commands list replace undo split
complete -c zaridev -f
complete -c zaridev -n "not __fish_seen_subcommand_from $commands" -a list -d 'Dateien eines Verzeichnisses zeigen'
complete -c zaridev -n "not __fish_seen_subcommand_from $commands" -a replace -d 'Suchen und Ersetzen'
complete -c zaridev -n "not __fish_seen_subcommand_from $commands" -a undo -d 'Sicherheits-Kopien zurückschreiben'
complete -c zaridev -n "not __fish_seen_subcommand_from $commands" -a split -d 'Dateien aufteilen'
complete -c zaridev -n "not __fish_seen_subcommand_from $commands" -s V -l version -d Version
complete -c zaridev -l help -s h -d Hilfe
complete -c zaridev -n "__fish_seen_subcommand_from $commands" -a '(__fish_complete_directories)'
complete -c zaridev -n '__fish_seen_subcommand_from list' -s 0 -l null -d 'Namen mit NUL beenden (xargs -0)'
complete -c zaridev -n '__fish_seen_subcommand_from replace' -s s -r -d Suchtext
complete -c zaridev -n '__fish_seen_subcommand_from replace' -s r -r -d Ersetzungstext
complete -c zaridev -n '__fish_seen_subcommand_from replace' -s p -r -F -d Paardatei
complete -c zaridev -n '__fish_seen_subcommand_from replace' -s E -l regex -d 'Suchtexte als reguläre Ausdrücke'
complete -c zaridev -n '__fish_seen_subcommand_from replace' -s i -l ignore-case -d 'Groß- und Kleinschreibung gleich'
complete -c zaridev -n '__fish_seen_subcommand_from replace' -s w -l word -d 'nur ganze Wörter'
complete -c zaridev -n '__fish_seen_subcommand_from replace' -l backup -d 'Sicherheits-Kopien in QK_BACKUP'
complete -c zaridev -n '__fish_seen_subcommand_from replace' -l no-backup -d 'ohne Sicherheits-Kopien'
complete -c zaridev -n '__fish_seen_subcommand_from replace' -s n -l dry-run -d 'nichts schreiben'
complete -c zaridev -n '__fish_seen_subcommand_from replace' -l diff -d 'geänderte Zeilen zeigen'
complete -c zaridev -n '__fish_seen_subcommand_from replace split' -l keep-going -d 'nach einem Fehler weitermachen'
complete -c zaridev -n '__fish_seen_subcommand_from replace' -s v -l verbose -d 'Zeichenkodierung je Datei'
complete -c zaridev -n '__fish_seen_subcommand_from replace' -l encoding -x -a 'auto utf-8 windows-1252' -d Zeichenkodierung
complete -c zaridev -n '__fish_seen_subcommand_from replace split' -l file -r -F -d 'nur diese Datei'
complete -c zaridev -n '__fish_seen_subcommand_from split' -l lines -x -d 'Zeilen je neuer Datei'
complete -c zaridev -n '__fish_seen_subcommand_from split' -l delete-originals -d 'Originaldateien löschen'
complete -c zaridev -n '__fish_seen_subcommand_from split' -l overwrite -d 'vorhandene Teile überschreiben'
complete -c zaridev -n '__fish_seen_subcommand_from split' -s n -l dry-run -d 'nichts schreiben'
complete -c zaridev -n "__fish_seen_subcommand_from $commands" -s R -l recursive -d 'auch jedes Verzeichnis darunter'
complete -c zaridev -n '__fish_seen_subcommand_from replace split' -l keep-line-ends -d 'Zeilenenden behalten (Vorgabe)'
complete -c zaridev -n '__fish_seen_subcommand_from replace split' -l crlf -d 'jede Zeile mit CR LF, wie das Fenster'
