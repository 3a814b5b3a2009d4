#pragma once
// Composes the gauge's picture from its appearance: the picture is blackened,
// the kind is drawn into an overlay that is XORed in, and the percentage text
// is XORed in from a layer of its own, so it shows in the inverted colours of
// whatever lies beneath it.
#include "ui/gauge.h"

#include <QColor>
#include <QFont>
#include <QImage>

// Everything the picture depends on, as plain values.
struct GaugeAppearance {
    int width = 0;
    int height = 0;
    GaugeKind kind = GaugeKind::HorizontalBar;
    GaugeBorder border = GaugeBorder::Single;
    bool showText = true;
    int percentage = 0;
    QColor foreColor;
    QColor backColor;
    QColor color; // around the pie and the needle's dial
    QFont font;   // its colour is ignored: the text is drawn in white
};

QImage composeGaugePicture(const GaugeAppearance& look);
