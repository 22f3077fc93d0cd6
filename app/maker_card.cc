#include "maker_card.h"

#include <algorithm>

#include "controls.h"
#include "links.h"
#include "window_look.h"

namespace {

QLabel* CardLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int pixels, bool bold,
                  bool link = false) {
  QLabel* label = MakeLabel(parent, name, text, x, y);
  label->setFont(PixelFont(DesignFont(), pixels, bold));
  UseCardColours(label);  // on the light picture
  if (link) MakeLink(label);
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->adjustSize();
  return label;
}

}  // namespace

TMakerCard::TMakerCard(QWidget* parent, QSize imageSize) {
  Image1 = new QLabel(parent);
  Image1->setObjectName("Image1");
  Image1->setGeometry(QRect(QPoint(0, 0), imageSize));
  Image1->setPixmap(QPixmap(QStringLiteral(":/pictures/background.jpg")));
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Declaration order is stacking order: every label lies over the picture.
  Label8 = CardLabel(parent, "Label8", QString(), 232, 12, 11, true);
  Label1 = CardLabel(parent, "Label1", Maker::Name, 190, 53, 13, true);
  Label2 = CardLabel(parent, "Label2", Maker::Street, 198, 73, 11, false);
  Label4 = CardLabel(parent, "Label4", QStringLiteral("fax:"), 158, 121, 11, true);
  Label6 = CardLabel(parent, "Label6", Maker::Fax, 190, 121, 11, true);
  Label7 = CardLabel(parent, "Label7", Maker::Town, 198, 89, 11, true);
  // The legal form stands at its place unless a longer company name than
  // the designed one reaches it; then it follows the name.
  Label9 =
      CardLabel(parent, "Label9", Maker::Kind, std::max(238, Label1->geometry().right() + 5), 53, 13, true);
  Label10 = CardLabel(parent, "Label10", Maker::Web, 190, 137, 11, true, true);
  Label11 = CardLabel(parent, "Label11", Maker::Mail, 190, 152, 11, true, true);
  Label5 = CardLabel(parent, "Label5", QStringLiteral("e-mail:"), 145, 152, 11, true);
  Label3 = CardLabel(parent, "Label3", QStringLiteral("www:"), 148, 137, 11, true);
  Label12 = CardLabel(parent, "Label12", QStringLiteral("DO-Zaridev"), 120, 8, 16, true);
  Label13 = CardLabel(parent, "Label13", QStringLiteral("DO-Zaridev"), 208, 245, 16, true);
}
