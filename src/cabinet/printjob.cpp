/*
 * Names each job state and builds the job's queue line from it, e.g. "letter(Sent)".
 */
#include "printjob.h"

QString StateName(TState state)
{
    switch (state) {
    case TState::Printing:
        return QStringLiteral("Printing");
    case TState::Generated:
        return QStringLiteral("Generated");
    case TState::Queued:
        return QStringLiteral("Queued");
    case TState::Sent:
        return QStringLiteral("Sent");
    }
    // A value outside the enum gives an empty name.
    return {};
}

QString TPrintJob::JobString() const
{
    return DocName + u'(' + StateName(State) + u')';
}
