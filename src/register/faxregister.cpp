#include "faxregister.h"

#include "common/clientfile.h"
#include "common/folders.h"
#include "common/privatefile.h"
#include "common/velquinerror.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>
#include <new>

FaxRegister::FaxRegister(const QString &fileName, QObject *parent)
    : QObject(parent), fFileName(fileName)
{}

RegisterData FaxRegister::readFile(QString *error) const
{
    // A file too big for the memory left is no register this machine can open: it is kept
    // aside like a damaged one, so every later start does not fail on it again. A pipe or a
    // device in its place is refused at once rather than waited on.
    try {
        const ClientFile::Contents file = ClientFile::Read(fFileName, MaxFileBytes);
        if (!file.bytes) {
            *error = file.missing ? QStringLiteral("the file does not exist")
                                  : QStringLiteral("the file %1").arg(file.reason);
            return {};
        }
        RegisterXml::ReadResult result = RegisterXml::Read(*file.bytes);
        *error = result.error;
        return std::move(result.data);
    } catch (const std::bad_alloc &) {
        *error = QStringLiteral("there is not enough memory to read it");
        return {};
    }
}

void FaxRegister::open(RegisterData data)
{
    fData = std::move(data);
    for (RegisterRow &row : fData.rows)
        row.id = fNextId++;
    fOpen = true;
    Q_EMIT Reset();
}

void FaxRegister::keepDamagedFileAside(const QString &reason)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = fFileName + QStringLiteral(".damaged-") + stamp;
    // Never over an earlier damaged file: each one may hold rows the user still wants.
    QString target = base;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = base + u'-' + QString::number(n);
    if (!QFile::rename(fFileName, target))
        throw VelquinError(
            QStringLiteral(
                "The fax register %1 cannot be read (%2) and cannot be moved aside to %3")
                .arg(fFileName, reason, target));
    fDamagedFileKeptAs = target;
    fDamageReason = reason;
    qWarning("The fax register %s could not be read (%s); it was kept as %s",
             qUtf8Printable(fFileName), qUtf8Printable(reason), qUtf8Printable(target));
    Q_EMIT DamagedFileKept(target, reason);
}

void FaxRegister::LoadFaxData()
{
    Close();
    fDamagedFileKeptAs.clear();
    fDamageReason.clear();
    const QFileInfo info(fFileName);
    if (info.exists() || info.isSymLink()) {
        QString error;
        RegisterData data = readFile(&error);
        if (error.isEmpty()) {
            open(std::move(data));
            return;
        }
        keepDamagedFileAside(error);
    }
    CreateFaxDataFile();
    QString error;
    RegisterData data = readFile(&error);
    if (!error.isEmpty())
        throw VelquinError(
            QStringLiteral("Unable to read the fax register %1: %2").arg(fFileName, error));
    open(std::move(data));
}

void FaxRegister::CreateFaxDataFile()
{
    QDir().mkpath(QFileInfo(fFileName).absolutePath());
    write(RegisterData());
}

void FaxRegister::Close()
{
    const bool wasOpen = fOpen;
    fOpen = false;
    fData = RegisterData();
    if (wasOpen)
        Q_EMIT Reset();
}

void FaxRegister::cdsfaxdataAfterPost()
{
    if (fOpen)
        write(fData);
}

void FaxRegister::write(const RegisterData &data) const
{
    QSaveFile file(fFileName);
    if (!PrivateFile::openForWriting(file) || !RegisterXml::Write(file, data) || !file.commit())
        throw VelquinError(
            QStringLiteral("Unable to write to %1: %2").arg(fFileName, file.errorString()));
}

std::optional<FaxRegister::RowId> FaxRegister::Append(const FaxRecord &record)
{
    if (!fOpen)
        return std::nullopt;
    RegisterRow row;
    row.record = FitToFields(record);
    row.id = fNextId++;
    fData.rows.push_back(std::move(row));
    const RowId id = fData.rows.back().id;
    Q_EMIT RowInserted(id);
    cdsfaxdataAfterPost();
    return id;
}

namespace {

// Rows stay ordered by id: loading numbers them in file order and a new row gets the next id.
template <class Rows> auto findById(Rows &rows, FaxRegister::RowId id)
{
    const auto it = std::lower_bound(rows.begin(), rows.end(), id,
                                     [](const RegisterRow &row, quint64 v) { return row.id < v; });
    return it != rows.end() && it->id == id ? it : rows.end();
}

} // namespace

bool FaxRegister::SetStatus(RowId id, qint32 status)
{
    const auto it = findById(fData.rows, id);
    if (it == fData.rows.end())
        return false;
    if (it->record.status == status)
        return true;
    it->record.status = status;
    Q_EMIT RowChanged(id);
    cdsfaxdataAfterPost();
    return true;
}

bool FaxRegister::Delete(RowId id)
{
    const auto it = findById(fData.rows, id);
    if (it == fData.rows.end())
        return false;
    fData.rows.erase(it);
    Q_EMIT RowRemoved(id);
    cdsfaxdataAfterPost();
    return true;
}

bool FaxRegister::DeleteByCorrelation(QStringView correlation)
{
    const std::optional<RowId> id = FindByCorrelation(correlation);
    return id && Delete(*id);
}

void FaxRegister::DeleteAll()
{
    Close();
    try {
        CreateFaxDataFile();
    } catch (const VelquinError &) {
        // The old file is still whole: show its rows again, then report the failure.
        try {
            LoadFaxData();
        } catch (const VelquinError &) {
        }
        throw;
    }
    LoadFaxData();
}

std::optional<FaxRegister::RowId> FaxRegister::FindByCorrelation(QStringView correlation) const
{
    for (const RegisterRow &row : fData.rows) {
        if (row.record.correlation == correlation)
            return row.id;
    }
    return std::nullopt;
}

const FaxRecord *FaxRegister::Record(RowId id) const
{
    const auto it = findById(fData.rows, id);
    return it != fData.rows.end() ? &it->record : nullptr;
}

std::vector<const RegisterRow *> FaxRegister::OrderedBySubmitted() const
{
    std::vector<std::pair<qint64, const RegisterRow *>> keyed;
    keyed.reserve(fData.rows.size());
    for (const RegisterRow &row : fData.rows) {
        const QDateTime &t = row.record.submitted;
        keyed.emplace_back(t.isValid() ? t.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(),
                           &row);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<const RegisterRow *> ordered;
    ordered.reserve(keyed.size());
    for (const auto &entry : keyed)
        ordered.push_back(entry.second);
    return ordered;
}

bool FaxRegister::HasFaxesInProgress() const
{
    return std::any_of(fData.rows.begin(), fData.rows.end(), [](const RegisterRow &row) {
        return row.record.status == FaxStatus::InProgress;
    });
}

QString FaxDataFilePath()
{
    return Folders::DataDir() + QStringLiteral("fax/faxdata.xml");
}
