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
    : QObject(parent), m_fileName(fileName), m_data(std::make_shared<RegisterData>()),
      m_writer(std::make_unique<RegisterWriter>(fileName, [this] {
          return std::pair<RegisterWriter::Snapshot, quint64>(m_data, m_changes);
      }))
{
    connect(m_writer.get(), &RegisterWriter::failed, this, &FaxRegister::writeFailed);
    connect(m_writer.get(), &RegisterWriter::saved, this, &FaxRegister::saved);
    connect(m_writer.get(), &RegisterWriter::settled, this, &FaxRegister::savesSettled);
}

FaxRegister::~FaxRegister() = default;

RegisterData &FaxRegister::edit()
{
    if (m_data.use_count() > 1)
        m_data = std::make_shared<RegisterData>(*m_data);
    else
        // The last save that read the rows let go of them on its own thread: what it read comes
        // before what changes here.
        std::atomic_thread_fence(std::memory_order_acquire);
    return *m_data;
}

RegisterData FaxRegister::readFile() const
{
    // A pipe or a device in its place is refused at once rather than waited on. The file is read
    // a piece at a time, so only the rows made from it are held.
    RegularFile checked;
    if (!checked.open(m_fileName, RegularFile::FinalLink::Follow))
        throw VelquinError(checked.isMissing()
                               ? QStringLiteral("the file does not exist")
                               : QStringLiteral("the file %1").arg(checked.reason()));
    QFile device;
    if (!device.open(checked.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw VelquinError(QStringLiteral("the file cannot be read: %1").arg(device.errorString()));
    if (device.size() > MaxFileBytes)
        throw VelquinError(QStringLiteral("the file is larger than %1 bytes").arg(MaxFileBytes));
    RegisterXml::ReadResult result = RegisterXml::read(device);
    if (!result.error.isEmpty())
        throw VelquinError(result.error);
    return std::move(result.data);
}

void FaxRegister::open(RegisterData data)
{
    m_data = std::make_shared<RegisterData>(std::move(data));
    for (RegisterRow &row : m_data->rows)
        row.id = m_nextId++;
    m_open = true;
    m_readOnly = false;
    Q_EMIT reset();
}

void FaxRegister::keepDamagedFileAside(const QString &reason)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = m_fileName + QStringLiteral(".damaged-") + stamp;
    // Never over an earlier damaged file: each one may hold rows the user still wants.
    QString target = base;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = base + u'-' + QString::number(n);
    if (!QFile::rename(m_fileName, target))
        throw VelquinError(
            QStringLiteral(
                "The fax register %1 cannot be read (%2) and cannot be moved aside to %3")
                .arg(m_fileName, reason, target));
    m_damagedFileKeptAs = target;
    m_damageReason = reason;
    qWarning("The fax register %s could not be read (%s); it was kept as %s",
             qUtf8Printable(m_fileName), qUtf8Printable(reason), qUtf8Printable(target));
    Q_EMIT damagedFileKept(target, reason);
}

void FaxRegister::LoadFaxData()
{
    close();
    m_damagedFileKeptAs.clear();
    m_damageReason.clear();
    const QFileInfo info(m_fileName);
    if (info.exists() || info.isSymLink()) {
        // A register that cannot be read is replaced by an empty one, its file kept aside first.
        // A file too big for the memory left is no register this machine can open: it is kept
        // aside like a damaged one, so every later start does not fail on it again.
        std::optional<RegisterData> data;
        try {
            data = readFile();
        } catch (const VelquinError &error) {
            keepDamagedFileAside(error.message());
        } catch (const std::bad_alloc &) {
            keepDamagedFileAside(QStringLiteral("there is not enough memory to read it"));
        }
        if (data) {
            open(*std::move(data));
            return;
        }
    }
    CreateFaxDataFile();
    RegisterData data;
    try {
        data = readFile();
    } catch (const VelquinError &error) {
        throw VelquinError(QStringLiteral("Unable to read the fax register %1: %2")
                               .arg(m_fileName, error.message()));
    }
    open(std::move(data));
}

void FaxRegister::openForReading()
{
    close();
    m_damagedFileKeptAs.clear();
    m_damageReason.clear();
    RegisterData data;
    try {
        data = readFile();
    } catch (const VelquinError &error) {
        throw VelquinError(QStringLiteral("The fax register %1 cannot be read: %2")
                               .arg(m_fileName, error.message()));
    } catch (const std::bad_alloc &) {
        throw VelquinError(
            QStringLiteral(
                "The fax register %1 cannot be read: there is not enough memory to read it")
                .arg(m_fileName));
    }
    open(std::move(data));
    m_readOnly = true;
}

void FaxRegister::CreateFaxDataFile()
{
    // A save still under way would replace the new file with the old rows.
    flush();
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    RegisterWriter::write(m_fileName, RegisterData());
}

void FaxRegister::close()
{
    flush();
    const bool wasOpen = m_open;
    if (wasOpen)
        Q_EMIT closing();
    m_open = false;
    m_readOnly = false;
    m_data = std::make_shared<RegisterData>();
    if (wasOpen)
        Q_EMIT reset();
}

void FaxRegister::cdsfaxdataAfterPost()
{
    if (!isWritable())
        return;
    ++m_changes;
    m_writer->schedule();
}

bool FaxRegister::flush(std::chrono::milliseconds bound)
{
    return m_writer->flush(bound);
}

std::optional<FaxRegister::RowId> FaxRegister::append(const FaxRecord &record)
{
    if (!isWritable())
        return std::nullopt;
    RegisterRow row(fitToFields(record));
    row.id = m_nextId++;
    const RowId id = row.id;
    edit().rows.push_back(std::move(row));
    Q_EMIT rowInserted(id);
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

bool FaxRegister::setStatus(RowId id, qint32 status)
{
    const RegisterRow *found = this->row(id);
    if (!found || m_readOnly)
        return false;
    if (found->status() == status)
        return true;
    std::vector<RegisterRow> &rows = edit().rows;
    findById(rows, id)->setStatus(status);
    Q_EMIT rowChanged(id);
    cdsfaxdataAfterPost();
    return true;
}

bool FaxRegister::deleteRow(RowId id)
{
    if (!row(id) || m_readOnly)
        return false;
    std::vector<RegisterRow> &rows = edit().rows;
    rows.erase(findById(rows, id));
    Q_EMIT rowRemoved(id);
    cdsfaxdataAfterPost();
    return true;
}

bool FaxRegister::deleteByCorrelation(QStringView correlation)
{
    const std::optional<RowId> id = findByCorrelation(correlation);
    return id && deleteRow(*id);
}

void FaxRegister::deleteAll()
{
    if (m_readOnly)
        return;
    if (!m_open) {
        CreateFaxDataFile();
        LoadFaxData();
        return;
    }
    // The rows a save still reads stay with it; the register starts afresh.
    m_data = std::make_shared<RegisterData>();
    Q_EMIT reset();
    cdsfaxdataAfterPost();
}

std::optional<FaxRegister::RowId> FaxRegister::findByCorrelation(QStringView correlation) const
{
    const QByteArray key = correlation.toUtf8();
    for (const RegisterRow &row : m_data->rows) {
        if (row.hasCorrelation(key))
            return row.id;
    }
    return std::nullopt;
}

const RegisterRow *FaxRegister::row(RowId id) const
{
    const auto it = findById(std::as_const(m_data->rows), id);
    return it != m_data->rows.end() ? &*it : nullptr;
}

std::optional<FaxRecord> FaxRegister::record(RowId id) const
{
    const RegisterRow *found = this->row(id);
    if (!found)
        return std::nullopt;
    return found->record();
}

std::vector<const RegisterRow *> FaxRegister::orderedBySubmitted() const
{
    return ::orderedBySubmitted(m_data->rows);
}

bool FaxRegister::hasFaxesInProgress() const
{
    return std::any_of(m_data->rows.begin(), m_data->rows.end(), [](const RegisterRow &row) {
        return row.status() == FaxStatus::InProgress;
    });
}

QString faxDataFilePath()
{
    return Folders::DataDir() + QStringLiteral("fax/faxdata.xml");
}
