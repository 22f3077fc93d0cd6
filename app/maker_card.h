#pragma once

#include <QLabel>

/// The picture and the labels that the about box and the splash share: the
/// program name and version, the maker's postal and contact data, laid over
/// the background picture.
struct TMakerCard {
  /// Builds the controls on `parent`; the picture is `imageSize` large and
  /// cut off at its edges.
  TMakerCard(QWidget* parent, QSize imageSize);

  QLabel *Image1, *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10,
      *Label11, *Label12, *Label13;
};
