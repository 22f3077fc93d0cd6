#pragma once

#include <QString>

class QAction;

/// What screen readers hear beyond the widgets' own texts: menu items with
/// their own names, and TLinkLabel as a link. Installed by the first call.
void InstallAccessibleItems();

/// A menu item announced by `name` instead of its shown text (a "?" menu,
/// or an item whose text carries its shortcut).
void NameMenuItem(QAction* action, const QString& name);
