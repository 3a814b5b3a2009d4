// The core's event loop over Qt's.
#include "app/core_hosting.h"

#include "core/event_loop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

class QtEventLoop final : public EventLoop {
public:
    // Any thread: queued to the application object, so it runs on the main
    // thread from Qt's loop, nested loops (a modal box, a wait) included.
    void post(Job job) override
    {
        // After the application object has gone nothing runs any more.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, std::move(job), Qt::QueuedConnection);
    }

    void processPending() override { QCoreApplication::processEvents(); }

    void processUntil(Clock::time_point deadline) override
    {
        const long long left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return;
        // The timer only wakes the event wait at the deadline.
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        wake.start(static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max())));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

    void postAt(Clock::time_point when, Job job) override
    {
        const long long left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
        QTimer::singleShot(static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max())),
                           Qt::PreciseTimer, QCoreApplication::instance(), std::move(job));
    }
};

} // namespace

namespace CoreHosting {

void hostOnQt()
{
    static QtEventLoop loop;
    installEventLoop(&loop);
}

} // namespace CoreHosting
