/*
 * Holds the German help texts of zaridev: one function per command, and one for the tool as a
 * whole. HelpText picks one by the command's name. The replace text joins its usage part, the
 * shared pattern section from PatternHelp and its options, so the pattern rules are written once.
 * Every backslash meant for the reader is doubled for C++: "\\n" prints as \n and "\\\\" prints as
 * \\. The texts only describe the behaviour and nothing here checks it, so an option changed
 * elsewhere needs its line here changed by hand.
 */
#include "help_text.h"

namespace {

// The escapes listed here (\n, \r, \t, \xHH, \\) are the ones ListedName in commands.cc writes.
// The text names -0 and -R, which List and RunFolders carry out.
std::string ListHelp() {
  return "Aufruf: zaridev list VERZEICHNIS [FILTER] [-0]\n"
         "\n"
         "Zeigt die Dateien, die die Dateiliste des Fensters für dieses Verzeichnis\n"
         "und diesen Filter zeigen würde (Vorgabe \"*.*\"), eine je Zeile, in ihrer\n"
         "Reihenfolge. Ein Name mit Steuerzeichen (etwa einem Zeilenumbruch) wird mit\n"
         "Escape-Folgen gezeigt (\\n, \\r, \\t, \\xHH, \\\\).\n"
         "\n"
         "  -0, --null        jeden Namen unverändert mit einem NUL-Byte beenden\n"
         "                    (für xargs -0)\n"
         "  -R, --recursive   auch jedes Verzeichnis darunter\n";
}

// Shared by every replace pair, including pairs read with -p. The literal "\\\\d+" shows the
// reader "\\d+", the form a pair file needs for the expression \d+. The example '(\\w+), (\\w+)'
// shows as '(\w+), (\w+)'. The exit statuses 2 and 1 named here are kExitUsage and kExitFailed.
// The text ends with a blank line so that "Optionen:" in ReplaceHelp starts a new block.
std::string PatternHelp() {
  return "Muster (für alle Paare, auch die aus -p):\n"
         "  -E, --regex       jeder Suchtext ist ein regulärer Ausdruck (PCRE2, wie\n"
         "                    grep -P); im Ersetzungstext stehen $1, ${1}, $name und\n"
         "                    ${name} für eine Gruppe, $0 für den ganzen Treffer und\n"
         "                    $$ für ein Dollarzeichen\n"
         "  -i, --ignore-case Groß- und Kleinschreibung nicht unterscheiden (auch\n"
         "                    Ä und ä, in jeder Zeichenkodierung)\n"
         "  -w, --word        nur ganze Wörter: vor und nach dem Treffer kein\n"
         "                    Buchstabe, keine Ziffer, kein _ (Umlaute und ß sind\n"
         "                    Buchstaben)\n"
         "  Ein Treffer reicht nie über ein Zeilenende. Ein ungültiger Ausdruck wird\n"
         "  abgewiesen, bevor eine Datei angefasst wird (Status 2); braucht einer in\n"
         "  einer Zeile zu viele Suchschritte, bleibt die Datei unverändert (Status 1).\n"
         "  In einer Paardatei steht ein Backslash des Ausdrucks als \\\\ (\"\\\\d+\").\n"
         "\n"
         "  zaridev replace . '*.txt' -E -s '(\\w+), (\\w+)' -r '$2 $1' --backup\n"
         "  zaridev replace . '*.txt' -i -w -s müller -r Müller --backup -n --diff\n"
         "\n";
}

// Adjacent literals are joined at compile time, and the + with PatternHelp() makes a std::string,
// to which the options literal is then added. The three usage lines match the folder form, the
// named-file form and --files-from. Left-out backup copies are reported by TellLeftOutCopies, and
// --crlf corresponds to keepLineEnds being false in TArguments. The --keep-going line promises the
// summary that ShowFailed prints.
std::string ReplaceHelp() {
  return "Aufruf: zaridev replace VERZEICHNIS [FILTER] PAARE... (--backup|--no-backup)\n"
         "                        [OPTIONEN]\n"
         "       zaridev replace PAARE... (--backup|--no-backup) [OPTIONEN] [--] DATEI...\n"
         "       zaridev replace PAARE... (--backup|--no-backup) [OPTIONEN]\n"
         "                       --files-from LISTE [-0]\n"
         "\n"
         "Ersetzt in jeder gelisteten Datei (oder den mit --file genannten) jeden\n"
         "Suchtext durch seinen Ersetzungstext, Paar für Paar in der angegebenen\n"
         "Reihenfolge. Jede Zeile behält ihr Zeilenende (CR LF, LF oder CR), und was\n"
         "kein Paar trifft, bleibt Byte für Byte, wie es war: eine Datei ohne Treffer\n"
         "wird nicht geschrieben, eine Sicherheits-Kopie hält die Bytes der Datei, und\n"
         "undo gibt sie zurück. Mit --crlf gilt die Regel des Fensters: jede Zeile\n"
         "endet mit CR LF. Eine Datei mit mehreren Namen (Links) nur unter dem ersten.\n"
         "\n"
         "  zaridev replace ~/texte '*.txt' -s Meier -r Meyer --backup -n\n"
         "  fd -e txt -0 | zaridev replace -s a -r b --backup --files-from - -0\n"
         "\n"
         "Nennt die erste Angabe eine Datei, sind alle Angaben Dateien; jede wird in\n"
         "ihrem Verzeichnis bearbeitet, mit dessen QK_BACKUP (undo mit denselben\n"
         "Namen stellt genau diese Verzeichnisse wieder her). --files-from LISTE liest\n"
         "die Namen aus einer Datei (\"-\": von der Standardeingabe), einen je Zeile,\n"
         "mit -0 jeden mit NUL beendet (find -print0, fd -0). Sicherheits-Kopien in\n"
         "QK_BACKUP unter den Namen werden genannt und nicht bearbeitet.\n"
         "\n"
         "Paare:\n"
         "  -s TEXT -r TEXT   ein Paar; jedes -s nimmt das nächste -r, ohne -r wird\n"
         "                    gelöscht\n"
         "  -p DATEI          Paare aus einer Datei (\"-\": von der Standardeingabe):\n"
         "                    je Zeile Suchtext, Tabulator, Ersetzungstext; \\t, \\n,\n"
         "                    \\r, \\# und \\\\ als Escape-Folgen; leere Zeilen und\n"
         "                    Zeilen mit \"#\" am Anfang zählen nicht; UTF-8\n" +
         PatternHelp() +
         "Optionen:\n"
         "  --backup          vorher eine Sicherheits-Kopie jeder Datei in QK_BACKUP\n"
         "  --no-backup       ohne Sicherheits-Kopien arbeiten\n"
         "  -n, --dry-run     nichts schreiben, aber alles sagen, was der Lauf täte:\n"
         "                    jede Datei, die sich ändern würde, mit der Zahl ihrer\n"
         "                    Ersetzungen, die Fehler, an denen er scheitern würde\n"
         "                    (Status 1), und die Dateien, die er nicht bearbeitet\n"
         "  --diff            mit --dry-run: die Zeilen zeigen, die sich ändern würden\n"
         "  -v, --verbose     mit --dry-run: jede Datei mit ihrer Zeichenkodierung\n"
         "  --encoding KOD    auto (Vorgabe): eine Datei, deren Bytes gültiges UTF-8\n"
         "                    sind, ist UTF-8, jede andere Windows-1252, und die Paare\n"
         "                    werden in ihrer Kodierung gesucht; utf-8 oder\n"
         "                    windows-1252 nimmt jede Datei so\n"
         "  --file NAME       nur diese Datei der Liste (mehrfach möglich)\n"
         "  -R, --recursive   auch jedes Verzeichnis darunter, jedes mit QK_BACKUP\n"
         "  --crlf            jede Zeile mit CR LF schreiben, wie das Fenster, auch in\n"
         "                    Dateien ohne Treffer; Kopien als Zeilen mit CR LF\n"
         "  --keep-line-ends  jede Zeile behält ihr Zeilenende (die Vorgabe)\n"
         "  --keep-going      nach einer Datei, die scheitert, mit der nächsten\n"
         "                    weitermachen (sonst hält der Lauf dort an); Status 1\n"
         "                    und die Liste der gescheiterten Dateien am Ende\n"
         "\n"
         "Optionen mit Wert nehmen ihn auch als --name=WERT.\n";
}

// "Status 1" without QK_BACKUP matches the kExitFailed that Undo returns when no folder has one.
// "das QK_BACKUP jedes ihrer Verzeichnisse" matches Undo looking up each folder that RunFolders
// returns for named files.
std::string UndoHelp() {
  return "Aufruf: zaridev undo VERZEICHNIS\n"
         "       zaridev undo [--] DATEI...   oder   --files-from LISTE [-0]\n"
         "\n"
         "Schreibt jede Sicherheits-Kopie aus VERZEICHNIS/QK_BACKUP über ihre Datei\n"
         "zurück, löscht die Kopien und das Verzeichnis QK_BACKUP (\"Rückgängig\" im\n"
         "Fenster). Ohne QK_BACKUP gibt es nichts rückgängig zu machen: eine Zeile,\n"
         "Status 1. Mit Dateinamen: das QK_BACKUP jedes ihrer Verzeichnisse.\n"
         "\n"
         "  -R, --recursive   auch jedes Verzeichnis darunter, das ein QK_BACKUP hat\n";
}

// The --lines value is kept as text in TArguments::lines and read as the window reads its field,
// so this text gives no range for N. The dry-run line promises the same status as a real run.
std::string SplitHelp() {
  return "Aufruf: zaridev split VERZEICHNIS [FILTER] --lines N [OPTIONEN]\n"
         "       zaridev split --lines N [OPTIONEN] [--] DATEI...\n"
         "       zaridev split --lines N [OPTIONEN] --files-from LISTE [-0]\n"
         "\n"
         "Teilt jede gelistete Datei (oder die mit --file genannten) in Dateien zu N\n"
         "Zeilen, benannt \"1_NAME\", \"2_NAME\" und so fort; jede Zeile behält ihr\n"
         "Zeilenende. Trägt schon eine Datei den Namen eines Teils, wird nichts\n"
         "geschrieben: die Namen werden genannt, Status 1.\n"
         "\n"
         "  --lines N            Zeilen je neuer Datei (wie das Feld im Fenster)\n"
         "  --delete-originals   die Originaldateien danach löschen, ohne Rückfrage\n"
         "  --overwrite          vorhandene Dateien mit dem Namen eines Teils\n"
         "                       überschreiben\n"
         "  -n, --dry-run        nichts schreiben: je Datei die Teile zeigen, die\n"
         "                       entstünden, was sie überschrieben und was gelöscht\n"
         "                       würde; Status wie beim Lauf\n"
         "  --file NAME          nur diese Datei der Liste (mehrfach möglich)\n"
         "  -R, --recursive      auch jedes Verzeichnis darunter\n"
         "  --crlf               jede Zeile eines Teils mit CR LF, wie das Fenster\n"
         "  --keep-line-ends     jede Zeile behält ihr Zeilenende (die Vorgabe)\n"
         "  --keep-going         nach einer Datei, die scheitert, mit der nächsten\n"
         "                       weitermachen\n";
}

// The exit codes listed are the four values of TExitStatus: 0, 1, 2 and 130. The -R paragraph
// states the rules of RunFolders: sorted order, no hidden folders, no QK_BACKUP, no links to
// folders, and names relative to the folder given.
std::string ToolHelp() {
  return "Aufruf: zaridev BEFEHL [ARGUMENTE]\n"
         "\n"
         "Stapelbearbeitung von Textdateien, ohne Fenster.\n"
         "\n"
         "Befehle:\n"
         "  list      die Dateien eines Verzeichnisses zeigen\n"
         "  replace   Suchen & Ersetzen in den Dateien\n"
         "  undo      die letzten Ersetzungen rückgängig machen\n"
         "  split     Dateien in Stücke zu N Zeilen teilen\n"
         "\n"
         "  zaridev BEFEHL --help   Hilfe zu einem Befehl\n"
         "  zaridev -V, --version   die Version\n"
         "\n"
         "Jeder Befehl nimmt -R, --recursive: auch jedes Verzeichnis darunter,\n"
         "sortiert (ohne versteckte, ohne QK_BACKUP, ohne Links auf Verzeichnisse);\n"
         "jedes behält sein eigenes QK_BACKUP, und Namen werden relativ zum\n"
         "angegebenen Verzeichnis gezeigt.\n"
         "\n"
         "Rückgabewerte: 0 Erfolg, 1 eine Dateioperation ist gescheitert, 2 falscher\n"
         "Aufruf, 130 mit Strg+C abgebrochen.\n";
}

}  // namespace

// The match is exact and case-sensitive. Any other string, including the empty helpFor of a plain
// --help, gets the tool's text rather than an error.
std::string HelpText(const std::string& command) {
  if (command == "list") return ListHelp();
  if (command == "replace") return ReplaceHelp();
  if (command == "undo") return UndoHelp();
  if (command == "split") return SplitHelp();
  return ToolHelp();
}
