#include "faxregister.h"

#include "common/folders.h"
#include "common/velquinerror.h"
#include "platform/regularfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>

FaxRegister::FaxRegister(const QString &fileName, QObject *parent)
    : QObject(parent), fFileName(fileName), fData(std::make_shared<RegisterData>()),
      fWriter(std::make_unique<RegisterWriter>(fileName, [this] {
          return std::pair<RegisterWriter::Snapshot, quint64>(fData, fChanges);
      }))
{
    connect(fWriter.get(), &RegisterWriter::Failed, this, &FaxRegister::WriteFailed);
    connect(fWriter.get(), &RegisterWriter::Saved, this, &FaxRegister::Saved);
    connect(fWriter.get(), &RegisterWriter::Settled, this, &FaxRegister::SavesSettled);
}

FaxRegister::~FaxRegister() = default;

RegisterData &FaxRegister::edit()
{
    if (fData.use_count() > 1)
        fData = std::make_shared<RegisterData>(*fData);
    else
        // The last save that read the rows let go of them on its own thread: what it read comes
        // before what changes here.
        std::atomic_thread_fence(std::memory_order_acquire);
    return *fData;
}

RegisterData FaxRegister::readFile(QString *error) const
{
    // A file too big for the memory left is no register this machine can open: it is kept
    // aside like a damaged one, so every later start does not fail on it again. A pipe or a
    // device in its place is refused at once rather than waited on. The file is read a piece at
    // a time, so only the rows made from it are held.
    try {
        RegularFile checked;
        if (!checked.open(fFileName, RegularFile::FinalLink::Follow)) {
            *error = checked.isMissing() ? QStringLiteral("the file does not exist")
                                         : QStringLiteral("the file %1").arg(checked.reason());
            return {};
        }
        QFile device;
        if (!device.open(checked.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            *error = QStringLiteral("the file cannot be read: %1").arg(device.errorString());
            return {};
        }
        if (device.size() > MaxFileBytes) {
            *error = QStringLiteral("the file is larger than %1 bytes").arg(MaxFileBytes);
            return {};
        }
        RegisterXml::ReadResult result = RegisterXml::Read(device);
        *error = result.error;
        return std::move(result.data);
    } catch (const std::bad_alloc &) {
        *error = QStringLiteral("there is not enough memory to read it");
        return {};
    }
}

void FaxRegister::open(RegisterData data)
{
    fData = std::make_shared<RegisterData>(std::move(data));
    for (RegisterRow &row : fData->rows)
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
    // A save still under way would replace the new file with the old rows.
    Flush();
    QDir().mkpath(QFileInfo(fFileName).absolutePath());
    if (const QString error = RegisterWriter::Write(fFileName, RegisterData()); !error.isEmpty())
        throw VelquinError(error);
}

void FaxRegister::Close()
{
    Flush();
    const bool wasOpen = fOpen;
    if (wasOpen)
        Q_EMIT Closing();
    fOpen = false;
    fData = std::make_shared<RegisterData>();
    if (wasOpen)
        Q_EMIT Reset();
}

void FaxRegister::cdsfaxdataAfterPost()
{
    if (!fOpen)
        return;
    ++fChanges;
    fWriter->Schedule();
}

bool FaxRegister::Flush(std::chrono::milliseconds bound)
{
    return fWriter->Flush(bound);
}

std::optional<FaxRegister::RowId> FaxRegister::Append(const FaxRecord &record)
{
    if (!fOpen)
        return std::nullopt;
    RegisterRow row(FitToFields(record));
    row.id = fNextId++;
    const RowId id = row.id;
    edit().rows.push_back(std::move(row));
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
    const RegisterRow *row = Row(id);
    if (!row)
        return false;
    if (row->Status() == status)
        return true;
    std::vector<RegisterRow> &rows = edit().rows;
    findById(rows, id)->SetStatus(status);
    Q_EMIT RowChanged(id);
    cdsfaxdataAfterPost();
    return true;
}

bool FaxRegister::Delete(RowId id)
{
    if (!Row(id))
        return false;
    std::vector<RegisterRow> &rows = edit().rows;
    rows.erase(findById(rows, id));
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
    if (!fOpen) {
        CreateFaxDataFile();
        LoadFaxData();
        return;
    }
    // The rows a save still reads stay with it; the register starts afresh.
    fData = std::make_shared<RegisterData>();
    Q_EMIT Reset();
    cdsfaxdataAfterPost();
}

std::optional<FaxRegister::RowId> FaxRegister::FindByCorrelation(QStringView correlation) const
{
    const QByteArray key = correlation.toUtf8();
    for (const RegisterRow &row : fData->rows) {
        if (row.HasCorrelation(key))
            return row.id;
    }
    return std::nullopt;
}

const RegisterRow *FaxRegister::Row(RowId id) const
{
    const auto it = findById(std::as_const(fData->rows), id);
    return it != fData->rows.end() ? &*it : nullptr;
}

std::optional<FaxRecord> FaxRegister::Record(RowId id) const
{
    const RegisterRow *row = Row(id);
    if (!row)
        return std::nullopt;
    return row->Record();
}

std::vector<const RegisterRow *> FaxRegister::OrderedBySubmitted() const
{
    return ::OrderedBySubmitted(fData->rows);
}

bool FaxRegister::HasFaxesInProgress() const
{
    return std::any_of(fData->rows.begin(), fData->rows.end(), [](const RegisterRow &row) {
        return row.Status() == FaxStatus::InProgress;
    });
}

QString FaxDataFilePath()
{
    return Folders::DataDir() + QStringLiteral("fax/faxdata.xml");
}
