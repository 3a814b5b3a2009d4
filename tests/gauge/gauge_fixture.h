#pragma once
// A gauge that is really on the (offscreen) screen, inside a parent window,
// so that a repaint is a real, synchronous paint.
#include "ui/gauge.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>


class ShownGauge {
public:
    ShownGauge()
    {
        Window.resize(420, 220);
        Gauge = new TGauge(&Window);
        Gauge->move(6, 145);
        Window.show();
        QElapsedTimer clock;
        clock.start();
        while ((Window.windowHandle() == nullptr || !Window.windowHandle()->isExposed()
                   || Gauge->PaintCount() == 0)
            && clock.elapsed() < 5000)
            QApplication::processEvents();
    }

    bool OnScreen() const
    {
        return Window.windowHandle() != nullptr && Window.windowHandle()->isExposed()
            && Gauge->PaintCount() > 0;
    }

    QWidget Window;
    TGauge* Gauge = nullptr; // owned by Window
};
