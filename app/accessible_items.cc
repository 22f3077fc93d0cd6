/*
 * Gives screen readers two kinds of accessible interface through one factory registered with Qt's
 * accessibility framework. Actions tagged by NameMenuItem get a named menu-item interface, and
 * TLinkLabel widgets get a link-role interface. NameMenuItem stores the name, and any keys, as
 * dynamic properties on the action, installs the factory once, and drops any interface Qt has
 * already made for that action so that the next query reaches the factory. The menu-item interface
 * finds its menu bar or menu among the action's associated objects and takes its geometry, state
 * and focus from there. The link interface clicks by sending the label a left-button release.
 */
#include "accessible_items.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>

#include "link_label.h"

namespace {

// Dynamic property names on the action; the factory only takes actions whose name property has
// been set.
const char kNameProperty[] = "zaridevAccessibleName";
const char kKeysProperty[] = "zaridevAccessibleKeys";

// A menu item of a menu bar or menu, as Qt's own is, with its own name.
class TNamedMenuItem : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  explicit TNamedMenuItem(QAction* action) : action_(action) {}

  // The interface becomes invalid once the action is deleted (the QPointer then reads null) or
  // when no menu bar or menu shows the action.
  bool isValid() const override { return action_ && Owner(); }
  QObject* object() const override { return action_; }
  QWindow* window() const override {
    QWidget* owner = Owner();
    return owner ? owner->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(Owner()); }
  QAccessibleInterface* child(int index) const override {
    // The only child is the action's submenu, at index 0.
    return index == 0 && Menu() ? QAccessible::queryAccessibleInterface(Menu()) : nullptr;
  }
  int childCount() const override { return Menu() ? 1 : 0; }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && Menu() && child->object() == Menu() ? 0 : -1;
  }
  QString text(QAccessible::Text kind) const override {
    // Only the name is answered, and it comes from the property; every other text kind is empty.
    return kind == QAccessible::Name ? action_->property(kNameProperty).toString() : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    QWidget* owner = Owner();
    QRect area;
    if (auto* bar = qobject_cast<QMenuBar*>(owner)) area = bar->actionGeometry(action_);
    if (auto* menu = qobject_cast<QMenu*>(owner)) area = menu->actionGeometry(action_);
    // The action's geometry is in the owner's coordinates and is mapped to global coordinates
    // here; with no owner, the result is an empty rectangle.
    return owner ? QRect(owner->mapToGlobal(area.topLeft()), area.size()) : QRect();
  }
  QAccessible::Role role() const override { return QAccessible::MenuItem; }
  QAccessible::State state() const override {
    QAccessible::State state;
    QWidget* owner = Owner();
    state.invisible = !owner || !owner->isVisible() || !action_->isVisible();
    state.disabled = !action_->isEnabled();
    state.checkable = action_->isCheckable();
    state.checked = action_->isChecked();
    // The item counts as focused when it is its owner's active action.
    if (auto* bar = qobject_cast<QMenuBar*>(owner)) state.focused = bar->activeAction() == action_;
    if (auto* menu = qobject_cast<QMenu*>(owner)) state.focused = menu->activeAction() == action_;
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  // Each item offers exactly one action: show-menu for an item with a submenu, press for any other
  // item.
  QStringList actionNames() const override { return {Menu() ? showMenuAction() : pressAction()}; }
  void doAction(const QString& name) override {
    if (!action_->isEnabled()) return;
    if (name == showMenuAction() && Menu()) {
      // Only on a menu bar does showing the menu do anything, by making this the active action; on
      // a menu the call has no effect.
      if (auto* bar = qobject_cast<QMenuBar*>(Owner())) bar->setActiveAction(action_);
    } else if (name == pressAction()) {
      action_->trigger();
    }
  }
  // As Qt's own menu items give them: the Alt key of the shown text, then
  // the shortcut (the one given by NameMenuItem, where the text carries it).
  QStringList keyBindingsForAction(const QString& name) const override {
    QStringList keys;
    if (!action_ || name != pressAction()) return keys;
    // For the text "&Datei" the mnemonic is Alt+D.
    const QKeySequence mnemonic = QKeySequence::mnemonic(action_->text());
    if (!mnemonic.isEmpty()) keys.append(mnemonic.toString());
    QKeySequence shortcut = action_->shortcut();
    // The action's own shortcut wins, and the stored keys are used only when the action has none.
    if (shortcut.isEmpty()) shortcut = action_->property(kKeysProperty).value<QKeySequence>();
    if (!shortcut.isEmpty()) keys.append(shortcut.toString());
    return keys;
  }

 private:
  // The menu bar or menu that shows the action.
  QWidget* Owner() const {
    if (!action_) return nullptr;
    // When several menus show the action, the first menu bar or menu in the list is the owner.
    for (QObject* shown : action_->associatedObjects()) {
      if (qobject_cast<QMenuBar*>(shown) || qobject_cast<QMenu*>(shown)) return static_cast<QWidget*>(shown);
    }
    return nullptr;
  }
  QMenu* Menu() const { return action_ ? action_->menu() : nullptr; }

  QPointer<QAction> action_;
};

class TLinkAccessible : public QAccessibleWidget {
 public:
  explicit TLinkAccessible(TLinkLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.linked = true;
    return state;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  // The label acts on the release of the left button, as a click ends.
  void doAction(const QString& name) override {
    if (name != pressAction() || !widget()->isEnabled()) return;
    // The release is placed at the label's centre, given in both local and global coordinates.
    const QPointF centre = QRectF(widget()->rect()).center();
    QMouseEvent release(QEvent::MouseButtonRelease, centre, widget()->mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget(), &release);
  }
};

// Returning nullptr leaves the object to Qt's default interfaces; the class-name argument is not
// used.
QAccessibleInterface* Factory(const QString&, QObject* object) {
  if (auto* action = qobject_cast<QAction*>(object); action && action->property(kNameProperty).isValid()) {
    return new TNamedMenuItem(action);
  }
  if (auto* label = qobject_cast<TLinkLabel*>(object)) return new TLinkAccessible(label);
  return nullptr;
}

}  // namespace

void InstallAccessibleItems() {
  // MakeLinkLabel and NameMenuItem both call this, and the static flag makes the factory install
  // only on the first call.
  static bool installed = false;
  if (installed) return;
  QAccessible::installFactory(Factory);
  installed = true;
}

namespace {

// A menu item that a screen reader has heard of already has Qt's own
// interface; it is dropped, so that the next query makes ours.
void Forget(QAction* action) {
  // When no assistive tool is active there are no cached interfaces, so there is nothing to drop.
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* known = QAccessible::queryAccessibleInterface(action);
  // An interface that is already ours is kept; only one of Qt's own is deleted.
  if (known && !dynamic_cast<TNamedMenuItem*>(known)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
  }
}

}  // namespace

void NameMenuItem(QAction* action, const QString& name, const QKeySequence& keys) {
  InstallAccessibleItems();
  action->setProperty(kNameProperty, name);
  // Empty keys leave the property untouched, so keys set by an earlier call stay in place.
  if (!keys.isEmpty()) action->setProperty(kKeysProperty, QVariant::fromValue(keys));
  Forget(action);
}
