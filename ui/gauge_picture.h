#pragma once
// Composes the gauge's picture from its appearance: the picture is blackened,
// the kind is drawn into an overlay that is XORed in, and the percentage text
// is XORed in from a layer of its own, so it shows in the inverted colours of
// whatever lies beneath it.
#include "ui/gauge.h"

#include <QColor>
#include <QFont>
#include <QImage>

struct TGaugeAppearance {
    int Width = 0;
    int Height = 0;
    TGaugeKind Kind = gkHorizontalBar;
    TBorderStyle BorderStyle = bsSingle;
    bool ShowText = true;
    int Percentage = 0;
    QColor ForeColor;
    QColor BackColor;
    QColor Color; // around the pie and the needle's dial
    QFont Font;   // its colour is ignored: the text is drawn in white
};

QImage ComposeGaugePicture(const TGaugeAppearance& look);
