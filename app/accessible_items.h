#pragma once

#include <QKeySequence>
#include <QString>

class QAction;

/// What screen readers hear beyond the widgets' own texts: menu items with
/// their own names, and TLinkLabel as a link. Installed by the first call.
void InstallAccessibleItems();

/// A menu item announced by `name` instead of its shown text (a "?" menu,
/// or an item whose text carries its shortcut), with its key bindings: the
/// Alt key of its text, and `keys`, the shortcut its text shows.
void NameMenuItem(QAction* action, const QString& name, const QKeySequence& keys = QKeySequence());
