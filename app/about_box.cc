/*
 * Builds the about dialog on top of a maker card, adds an OK button and a read-only licence text
 * below the card, and routes the card's mouse moves and left-button releases through one event
 * filter. Moves over the two link labels set a pointing-hand application cursor, and moves over
 * every other filtered widget restore the default cursor. A release on Label10 opens the maker's
 * web page, and a release on Label11 starts a mail whose subject carries the version. Each show
 * centres the dialog on the primary screen and then keeps it placed at its own screen's centre.
 */
#include "about_box.h"

#include <QGroupBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTextEdit>

#include "links.h"
#include "window_look.h"

namespace {

// Held as UTF-8 bytes and turned into a QString with fromUtf8 when the text box is filled, so the
// umlauts survive whatever the local 8-bit encoding is.
const char kLicence[] =
    "DO-Zaridev ist freie Software: Sie dürfen das Programm unter den Bedingungen der GNU General Public "
    "License, wie von der Free Software Foundation veröffentlicht, weitergeben und/oder verändern, entweder "
    "gemäß Version 3 der Lizenz oder (nach Ihrer Wahl) jeder späteren Version.\n\n"
    "Das Programm ändert die Dateien, die Sie auswählen. Legen Sie vor jedem Ersetzen Sicherheits-Kopien an "
    "(Option \"Kopien der Dateien im Unterordner QK_Backup erstellen\") oder sichern Sie Ihre Daten auf "
    "andere "
    "Weise.\n\n"
    "Die Veröffentlichung erfolgt in der Hoffnung, dass das Programm Ihnen von Nutzen ist, aber OHNE JEDE "
    "GEWÄHRLEISTUNG, sogar ohne die implizite Gewährleistung der MARKTREIFE oder der EIGNUNG FÜR EINEN "
    "BESTIMMTEN ZWECK, soweit das Gesetz es zulässt. Den vollständigen Text der Lizenz finden Sie unter "
    "https://www.gnu.org/licenses/gpl-3.0.html und auf Debian-Systemen in /usr/share/common-licenses/GPL-3.";

}  // namespace

TAboutBox::TAboutBox(const QString& version, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Card(this, QSize(427, 293)),
      version_(version) {
  setFont(DesignFont());
  setWindowTitle(QStringLiteral("Info"));
  // Modal to the main window only: the tray icon stays live meanwhile.
  setWindowModality(Qt::WindowModal);
  // The fixed height fits the parts below exactly: the licence group starts at y 296 and is 193
  // high, and 296 + 193 = 489.
  setFixedSize(428, 489);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName("OKButton");
  OKButton->setGeometry(192, 180, 75, 25);
  // As the default button, OK is pressed by Return or Enter anywhere in the dialog, which accepts
  // it.
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  // The OK button was created after the card, so it would stack above the card's earlier widgets;
  // raising Label13 keeps it on top where the two overlap.
  Card.Label13->raise();
  Card.Label8->setText(version_);
  // The label grows to the width of the version text it now shows.
  Card.Label8->adjustSize();

  GroupBox1 = new QGroupBox(QStringLiteral("Lizenz-Information"), this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(0, 296, 428, 193);
  Licence = new QTextEdit(GroupBox1);
  Licence->setObjectName("Licence");
  Licence->setGeometry(8, 18, 412, 167);
  Licence->setReadOnly(true);
  Licence->setPlainText(QString::fromUtf8(kLicence));

  // Mouse tracking makes moves arrive without a pressed button, so the cursor changes while merely
  // hovering over these widgets.
  for (QWidget* widget : std::initializer_list<QWidget*>{Card.Label10, Card.Label11, Card.Image1, Card.Label3,
                                                         Card.Label4, Card.Label5, Card.Label6, OKButton}) {
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
  }
}

// For version "1.2.3" the subject part is "?subject=DO-Zaridev(1.2.3)", after "mailto:" and the
// maker's address.
QString TAboutBox::MailUrl(const QString& version) {
  return QStringLiteral("mailto:") + Maker::Mail + QStringLiteral("?subject=DO-Zaridev(") + version + ")";
}

void TAboutBox::showEvent(QShowEvent* event) {
  CentreOnScreen(this);
  QDialog::showEvent(event);
  // The lambda is evaluated at each call, so it gives the centre of the free area of whichever
  // screen the dialog is on at that moment.
  KeepPlacing(this, [this] { return screen()->availableGeometry().center(); });
}

void TAboutBox::Label10Click() { OpenMakerWebPage(); }

void TAboutBox::Label11Click() {
  SetApplicationCursor(Qt::WaitCursor);
  // The guard restores the default cursor on every way out, including an exception thrown by
  // OpenMailUrl.
  const auto restore = qScopeGuard(SetDefaultApplicationCursor);
  OpenMailUrl(MailUrl(version_));
}

void TAboutBox::Label10MouseMove() { SetApplicationCursor(Qt::PointingHandCursor); }

void TAboutBox::Image1MouseMove() { SetDefaultApplicationCursor(); }

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    // Both link labels share the hand-cursor handler, while the image, the plain labels and the OK
    // button all get the default cursor.
    if (watched == Card.Label10 || watched == Card.Label11) {
      Label10MouseMove();
    } else {
      Image1MouseMove();
    }
    // The labels and the image consume their moves here, while the OK button still receives its
    // own.
    return watched != OKButton;  // the button still needs its moves
  }
  // Only the release of the left button counts, matching the moment a click ends; every other
  // event goes to the base filter.
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == Card.Label10) Label10Click();
    if (watched == Card.Label11) Label11Click();
  }
  return QDialog::eventFilter(watched, event);
}
