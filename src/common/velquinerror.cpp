/*
 * Turns a caught exception into the line shown to the user, choosing by its dynamic type.
 */
#include "velquinerror.h"

#include <new>

QString failureMessage(const std::exception &error)
{
    if (const auto *velquinError = dynamic_cast<const VelquinError *>(&error))
        return velquinError->message();
    if (dynamic_cast<const std::bad_alloc *>(&error))
        return QStringLiteral("Not enough memory.");
    return QString::fromLocal8Bit(error.what());
}

QString failureMessage(std::exception_ptr error)
{
    try {
        // Rethrowing is the only way to see the type held in an exception_ptr. Exceptions that are
        // not std::exception fall to the catch-all.
        std::rethrow_exception(std::move(error));
    } catch (const std::exception &e) {
        return failureMessage(e);
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}
