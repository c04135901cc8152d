#include "savefaxinfo.h"

#include "common/velquinerror.h"

#include <exception>

void SaveFaxInfo(FaxRegister &faxData, TrayBalloons &tray, const FaxRecord &record,
                 const QString &messagetext)
{
    std::exception_ptr saveError;
    try {
        if (!faxData.isOpen())
            faxData.LoadFaxData();
        faxData.append(record);
    } catch (const VelquinError &) {
        // The fax went out whatever the disk says: announce it before the error.
        saveError = std::current_exception();
    }
    if (!messagetext.isEmpty())
        tray.ShowTrayBalloon(QString::fromUtf16(SentBalloonTitle), messagetext);
    if (saveError)
        std::rethrow_exception(saveError);
}
