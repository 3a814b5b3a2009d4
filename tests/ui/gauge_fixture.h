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
        window.resize(420, 220);
        gauge = new Gauge(&window);
        gauge->move(6, 145);
        window.show();
        QElapsedTimer clock;
        clock.start();
        while ((window.windowHandle() == nullptr || !window.windowHandle()->isExposed() || gauge->paintCount() == 0)
               && clock.elapsed() < 5000)
            QApplication::processEvents();
    }

    bool onScreen() const
    {
        return window.windowHandle() != nullptr && window.windowHandle()->isExposed() && gauge->paintCount() > 0;
    }

    QWidget window;
    Gauge* gauge = nullptr; // owned by window
};
