// What counts as a window's opening: the program showing it while hidden. Restores from
// minimised, the window system's own show events and shows of a window on screen are not.
#include "dialogs/windowopening.h"
#include "testsupport.h"

#include <QDialog>
#include <QHideEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <functional>

using TestSupport::waitFor;

namespace {

// A dialog that counts its openings and its own show events.
class Window : public QDialog
{
public:
    Window()
    {
        resize(200, 100);
        QObject::connect(m_opening, &WindowOpening::opened, this, [this] {
            // The opening comes before the window's own show event handler.
            openedBeforeShowEvent = showEvents;
            ++openings;
        });
    }
    void showEvent(QShowEvent *event) override
    {
        QDialog::showEvent(event);
        ++showEvents;
    }

    WindowOpening *m_opening = new WindowOpening(this);
    int openings = 0;
    int showEvents = 0;
    int openedBeforeShowEvent = -1;
};

// Delivers the event as the window system's (sendEvent() would make it the program's).
void sendSpontaneous(QWidget &window, QEvent::Type type)
{
    QShowEvent show;
    QHideEvent hide;
    QEvent &event = type == QEvent::Show ? static_cast<QEvent &>(show) : hide;
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(&window, &event);
}

// Minimises the window and waits until the window system has done so.
bool minimise(QWidget &window, const std::function<void()> &how)
{
    how();
    return waitFor([&] { return window.isMinimized(); }, 2000);
}

} // namespace

TEST(WindowOpening, RestoresAndShowsOfAnOpenWindowAreNoOpening)
{
    Window window;
    EXPECT_FALSE(window.m_opening->isOpen());
    window.show();
    EXPECT_EQ(window.openings, 1);
    EXPECT_EQ(window.openedBeforeShowEvent, 0);
    EXPECT_TRUE(window.m_opening->isOpen());

    const struct
    {
        const char *name;
        std::function<void()> minimise;
        std::function<void()> restore;
    } ways[] = {
        {"showMinimized, showNormal", [&] { window.showMinimized(); },
         [&] { window.showNormal(); }},
        {"setWindowState", [&] { window.setWindowState(Qt::WindowMinimized); },
         [&] { window.setWindowState(Qt::WindowNoState); }},
        {"show() while minimised", [&] { window.showMinimized(); }, [&] { window.show(); }},
        {"BringToFront", [&] { window.showMinimized(); }, [&] { BringToFront(&window); }},
        // The native window's own calls send the widget a show event that is not spontaneous,
        // though the widget is on screen all along.
        {"QWindow::showMinimized, QWindow::showNormal",
         [&] { window.windowHandle()->showMinimized(); },
         [&] { window.windowHandle()->showNormal(); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(minimise(window, way.minimise));
        EXPECT_TRUE(window.m_opening->isOpen());
        way.restore();
        // A window manager restores in its own time, and sends its events after.
        if (std::string_view(way.name) != "show() while minimised") {
            EXPECT_TRUE(waitFor([&] { return !window.isMinimized(); }, 2000));
        }
        TestSupport::runQueued();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.openings, 1);
        EXPECT_TRUE(window.m_opening->isOpen());
        window.showNormal();
        ASSERT_TRUE(waitFor([&] { return !window.isMinimized(); }, 2000));
    }

    // The window system's own hide and show, as a window manager iconifies and maps again.
    sendSpontaneous(window, QEvent::Hide);
    sendSpontaneous(window, QEvent::Show);
    window.show();
    window.raise();
    BringToFront(&window);
    EXPECT_EQ(window.openings, 1);
    // Qt sent the window show events all along; only the first one opened it.
    EXPECT_GT(window.showEvents, 1);
}

TEST(WindowOpening, EveryShowOfAHiddenWindowByTheProgramIsAnOpening)
{
    Window window;
    window.show();
    window.hide();
    EXPECT_FALSE(window.m_opening->isOpen());
    window.show();
    EXPECT_EQ(window.openings, 2);

    // Hidden while minimised: the next show, restored or not, opens it again.
    ASSERT_TRUE(minimise(window, [&] { window.showMinimized(); }));
    window.close();
    EXPECT_FALSE(window.m_opening->isOpen());
    window.showNormal();
    EXPECT_EQ(window.openings, 3);
    window.hide();
    window.showMinimized();
    EXPECT_EQ(window.openings, 4);
    window.hide();

    // A spontaneous show of a hidden window is the window system's, never the program's.
    sendSpontaneous(window, QEvent::Show);
    EXPECT_EQ(window.openings, 4);
    EXPECT_FALSE(window.m_opening->isOpen());
}

TEST(WindowOpening, ADialogReusedForASecondExecOrOpenOpensEachTime)
{
    Window window;
    // Minimised and restored during the first exec: still one opening.
    QTimer::singleShot(0, &window, [&] {
        window.showMinimized();
        EXPECT_TRUE(waitFor([&] { return window.isMinimized(); }, 2000));
        BringToFront(&window);
        EXPECT_TRUE(waitFor([&] { return !window.isMinimized(); }, 2000));
        window.accept();
    });
    window.exec();
    EXPECT_EQ(window.openings, 1);
    EXPECT_FALSE(window.m_opening->isOpen());

    QTimer::singleShot(0, &window, [&] { window.reject(); });
    window.exec();
    EXPECT_EQ(window.openings, 2);

    window.open();
    window.open();
    EXPECT_EQ(window.openings, 3);
    window.accept();
    window.open();
    EXPECT_EQ(window.openings, 4);
}

TEST(WindowOpening, BringToFrontTakesNoWindow)
{
    BringToFront(nullptr);
    Window window;
    BringToFront(&window); // a hidden window stays hidden
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.openings, 0);
}
