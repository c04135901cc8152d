#pragma once

#include <QString>

// Where a print job stands: added while its image is made (Printing), image made (Generated),
// its Send Fax dialog opened (Sent). Queued is part of the job states but never given.
enum class TState : quint8
{
    Printing = 0,
    Generated = 1,
    Queued = 2,
    Sent = 3
};

QString StateName(TState state);

// One printed document handed over by the fax printer driver. Every job keeps its own fax image
// and correlation key, so a dialog always sends its own job's pages, however many jobs arrive
// before it opens.
class TPrintJob
{
public:
    QString DocName;
    QString FileName;
    TState State = TState::Printing;
    quint16 JobAtom = 0;

    QString APFImageName;
    QString Correlation;
    // Why the printed document could not be turned into a fax image; empty when it was.
    QString ConversionError;

    // DocName + "(" + state + ")", the job's line in the queue.
    QString JobString() const;
};
