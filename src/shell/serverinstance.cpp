#include "serverinstance.h"

#include "cabinet/cabinetcore.h"
#include "cabinet/frmqueue.h"
#include "cabinet/sendfaxjobdialogs.h"
#include "cabinet/trayicon.h"
#include "common/velquinerror.h"
#include "dialogs/frmcvpage.h"
#include "dialogs/messagedlg.h"
#include "dialogs/textoncvfrm.h"
#include "dialogs/windowopening.h"
#include "platform/clock.h"
#include "platform/termination.h"
#include "settings/usersettings.h"
#include "shell/handoff.h"
#include "shell/serverthread.h"

#include <QApplication>
#include <QFile>

namespace {

const QString CabinetTitle = QStringLiteral("Fax File Cabinet");

// Hands the job files that reach the server instance to the cabinet, and its "show" to the
// cabinet window.
class CabinetReceiver : public HandOffReceiver
{
public:
    CabinetReceiver(CabinetCore &core, TfrmQueue &window) : m_core(core), m_window(window) {}

    void ReceivedBIFile(const QString &fileName) override { m_core.ReceivedBIFile(fileName); }

    // The cabinet itself stays in the tray: what the user works in next is the modal dialog
    // that is open (a Send Fax dialog), so that one comes to the front, keeping what the user
    // chose in it.
    void RestoreWindow() override { BringToFront(QApplication::activeModalWidget()); }

    void showCabinet() override { m_window.ShowFromTray(); }

    void showError(const QString &message) override
    {
        ShowException(QApplication::activeModalWidget(), VelquinError(message));
    }

private:
    CabinetCore &m_core;
    TfrmQueue &m_window;
};

} // namespace

extern "C" Q_DECL_EXPORT int VelquinShowStartError(int argc, char **argv, const char *message)
{
    QApplication app(argc, argv);
    SetApplicationTitle(CabinetTitle);
    // Tests read the box instead of a human: with this variable set, the box is answered at once
    // and its title and text are appended to the file it names.
    const QString record = qEnvironmentVariable("VELQUIN_START_ERROR_RECORD");
    if (!record.isEmpty()) {
        MessageDlgSeam::setResponder([record](const MessageRequest &request) {
            QFile file(record);
            if (file.open(QIODevice::Append))
                file.write((request.title + u'\n' + request.text + u'\n').toUtf8());
            return QMessageBox::Ok;
        });
    }
    ShowException(nullptr, VelquinError(QString::fromUtf8(message)));
    return 0;
}

extern "C" Q_DECL_EXPORT int VelquinRunServerInstance(int argc, char **argv)
{
    QApplication app(argc, argv);
    SetApplicationTitle(CabinetTitle);
    // A tray program: the last window closing (a Send Fax dialog while the cabinet is hidden)
    // does not end it; only the cabinet's confirmed "Exit" does.
    QApplication::setQuitOnLastWindowClosed(false);
    // The session ending stops the program the orderly way, like a confirmed "Exit". The cabinet
    // goes off screen first: where there is no tray, closing it only minimises it, and a window
    // left on screen keeps the application from quitting.
    std::unique_ptr<CabinetCore> core;
    std::unique_ptr<TfrmQueue> frmQueue;
    Platform::onTerminationRequest(&app, [&frmQueue] {
        if (frmQueue)
            frmQueue->hide();
        QCoreApplication::quit();
    });

    // The cover page choice and its note form, kept for the whole run and shared by every Send
    // Fax dialog and the cabinet.
    TTextOnCVFrm textOnCVFrm;
    TFrmCVPage frmCVPage(textOnCVFrm);
    // The cabinet core, then its window; a job's dialogs open over the window.
    core = std::make_unique<CabinetCore>(
        [&frmCVPage, &frmQueue](CabinetLink &cabinet) {
            return std::make_unique<SendFaxJobDialogs>([&frmQueue] { return frmQueue.get(); },
                                                       cabinet, frmCVPage);
        },
        MakeTrayIcon(), Clock::system());
    frmQueue = std::make_unique<TfrmQueue>(*core, &textOnCVFrm);
    // A password an earlier version left in params.ini leaves the file for the credential store.
    const auto showError = [cabinet = frmQueue.get()](std::exception_ptr error) {
        RunGuarded(cabinet, [&] {
            if (error)
                std::rethrow_exception(error);
        });
    };
    UserSettings::secureFilePassword(frmQueue.get(), showError);
    CabinetReceiver receiver(*core, *frmQueue);
    // Names handed over so far, the server instance's own arguments among them, arrive once the
    // event loop below runs.
    HandOff::ServerThread()->SetReceiver(&receiver);

    frmQueue->show();
    const int exitCode = app.exec();

    // Shut-down: the single-instance objects go first (the receiving thread ends before what it
    // delivers to), exception tracking stops next, then the windows are destroyed.
    HandOff::FinalizeServer();
    frmQueue.reset();
    core.reset();
    return exitCode;
}
