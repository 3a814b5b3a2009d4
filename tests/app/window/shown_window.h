/*
 * Each window test gets a newly built main window whose remembered links were cleared beforehand.
 * SetUp shows the window and waits until it is exposed. Find then looks up its controls by object
 * name.
 */
#pragma once
// A real main window, shown on the offscreen platform.
#include "app/main_window.h"
#include "app/remembered_links.h"
#include "net/tcp_client.h"
#include "serial/serial_port.h"
#include "ui/gauge.h"
#include "ui/panel.h"
#include "ui/picture_box.h"
#include "ui/shape.h"
#include "ui/status_bar.h"
#include "tests/support/window_access.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>

class ShownWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        RememberedLinks().clear(); // the window as on a new workstation
        Window = std::make_unique<MainWindow>(loader::SessionTimings {});
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get(), 5000));
    }

    template <class W = QWidget>
    W* Find(const char* name) const
    {
        // findChild searches all descendants, not only direct children; it returns null when no
        // object has that name or the object is not a W.
        return Window->findChild<W*>(QString::fromLatin1(name));
    }

    std::unique_ptr<MainWindow> Window;
};
