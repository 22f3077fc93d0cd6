#pragma once

#include "file_selection.h"
#include "pair_list.h"
#include "ui_port.h"

/// Applies every pair, in list order, to every line of every ticked file and
/// writes each ticked file back, with a backup copy first when the backup
/// option is on. Asks before going on without backups; ends silently when
/// the selection is not ready or there are no pairs. Errors of the text-file
/// operations leave it: files handled before stay changed.
void ReplaceInFiles(TFileSelection& selection, const TPairList& pairs, TUiPort& ui);
