#include "faxfiles.h"

#include "common/correlation.h"

namespace {

std::optional<QString> tempFile(const QString &dataDir, QStringView correlation,
                                QStringView extension)
{
    if (!IsCorrelationKey(correlation))
        return std::nullopt;
    return dataDir + QStringLiteral("temp/") + correlation + extension;
}

} // namespace

std::optional<QString> FaxImagePath(const QString &dataDir, QStringView correlation)
{
    return tempFile(dataDir, correlation, u".TIF");
}

std::optional<QString> CoverNotePath(const QString &dataDir, QStringView correlation)
{
    return tempFile(dataDir, correlation, u".cvp");
}
