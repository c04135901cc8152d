#pragma once

#include "common/faxrecord.h"
#include "register/registerwriter.h"
#include "register/registerxml.h"

#include <QObject>
#include <QString>
#include <QStringView>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// The register of sent faxes: every row in memory, kept on disk as one XML file that is
// rewritten whole, atomically, after changes. Main thread only.
//
// A change takes effect in memory and is announced at once; the file is saved on a thread of its
// own (RegisterWriter), and the changes that come while a save runs go into one save after it.
// A save that fails is announced (writeFailed) and its rows stay in memory for the next save.
// The register waits for its last save when it is closed or destroyed, so a change made before
// the program ends is on disk when it has ended.
//
// A row is named by its RowId while the register stays open; ids are not stored and a reload
// gives new ones. Pointers and references into the rows last until the next change.
class FaxRegister : public QObject
{
    Q_OBJECT

public:
    using RowId = quint64;

    // Years of faxes stay far below this (100,000 rows take about 16 MB); a larger file is not
    // read into memory but kept aside like a damaged one.
    static constexpr qint64 MaxFileBytes = qint64(1) << 30;

    // fileName: the register file, normally faxDataFilePath().
    explicit FaxRegister(const QString &fileName, QObject *parent = nullptr);
    // Waits for the last save, at most RegisterWriter::FlushBound.
    ~FaxRegister() override;

    const QString &fileName() const { return m_fileName; }
    bool isOpen() const { return m_open; }

    // Closes the register (see close) and opens it from its file. A missing file is replaced by a
    // new empty register. A file that cannot be read as a register is first renamed to
    // "<file>.damaged-<timestamp>", so none of its rows is lost, and then replaced.
    // Throws VelquinError when the damaged file cannot be moved aside or the new file cannot be
    // written or read; the register stays closed then.
    void LoadFaxData();

    // Closes the register (see close) and opens it from its file for reading only, for a program
    // that only reads the register: nothing of the user's files is changed, whatever the file
    // holds. Changes are refused while it is open so (append gives nullopt, setStatus and deleteRow
    // false, deleteAll does nothing). Throws VelquinError "The fax register <file> cannot be
    // read: <what is wrong>" when the file is missing or cannot be read as a register; the
    // register stays closed then.
    void openForReading();
    // Open, and not for reading only.
    bool isWritable() const { return m_open && !m_readOnly; }

    // Writes a new register file with the field definitions and no rows, replacing any file of
    // that name, creating its folder when missing, after the saves under way. Throws
    // VelquinError "Unable to write to <file>: <reason>" when it cannot.
    void CreateFaxDataFile();

    // Waits for the saves under way (see flush), then forgets the rows in memory.
    void close();

    // Asks for a save of the whole register when it is open. Every change below calls it; the
    // file is replaced only once the new one is complete, so a crash or a full disk leaves the
    // old file whole.
    void cdsfaxdataAfterPost();

    // Waits for the save under way and makes the one asked for, at most bound in all; a save that
    // failed is tried again. True when every change is on disk. writeFailed and saved come as
    // usual before it returns.
    bool flush(std::chrono::milliseconds bound = RegisterWriter::FlushBound);
    // A save runs or waits.
    bool isSaving() const { return m_writer->isBusy(); }
    // Changes made since the register was made; saved names the count a save put on disk.
    quint64 changeCount() const { return m_changes; }
    // Saves started so far.
    quint64 savesStarted() const { return m_writer->savesStarted(); }
    // The rows as they are now, for work on another thread; they do not follow later changes.
    RegisterWriter::Snapshot snapshot() const { return m_data; }

    // The file the last LoadFaxData moved aside as damaged, and why it was not a register; both
    // empty when it moved none.
    const QString &damagedFileKeptAs() const { return m_damagedFileKeptAs; }
    const QString &damageReason() const { return m_damageReason; }

    // Adds a row and saves. The record is made fit for the fields first (fitToFields: characters
    // outside the ANSI code page become '?', values longer than the field are cut; never
    // refused). Nothing when the register is closed (nullopt).
    std::optional<RowId> append(const FaxRecord &record);

    // Sets a row's status and saves. A status equal to the row's changes nothing: nothing is
    // announced or saved (the poll hears the same answer for every open fax, every minute).
    // False, and nothing saved, when the row is gone or the register is closed.
    bool setStatus(RowId id, qint32 status);

    // Removes a row and saves. False, and nothing saved, when there is no such row.
    bool deleteRow(RowId id);
    // Removes the first row (in stored order) whose correlation equals the key, and saves.
    bool deleteByCorrelation(QStringView correlation);

    // Empties the register, forgetting the fields of later versions too, and saves. A closed
    // register is opened on a new empty file (errors as for LoadFaxData).
    void deleteAll();

    std::optional<RowId> findByCorrelation(QStringView correlation) const;
    const RegisterRow *row(RowId id) const; // nullptr when the row is gone
    std::optional<FaxRecord> record(RowId id) const;

    // The rows in stored order (the order they were recorded in).
    const std::vector<RegisterRow> &rows() const { return m_data->rows; }
    qsizetype rowCount() const { return qsizetype(m_data->rows.size()); }
    const std::vector<ExtraField> &extraFields() const { return m_data->extraFields; }

    // The rows ordered by "submitted", oldest first; rows of the same time (and rows without
    // one, which come first) in stored order.
    std::vector<const RegisterRow *> orderedBySubmitted() const;

    // True when a row is still open at the server (status 1888).
    bool hasFaxesInProgress() const;

Q_SIGNALS:
    // A row was added (append), removed (deleteRow) or given a status (setStatus).
    void rowInserted(FaxRegister::RowId id);
    void rowRemoved(FaxRegister::RowId id);
    void rowChanged(FaxRegister::RowId id);
    // The register was opened, closed or emptied: every row may differ.
    void reset();
    // close is about to forget the rows (they are still there): what shows them may keep them
    // (snapshot) while the register is closed.
    void closing();
    // LoadFaxData found a file that is not a register and moved it aside to keptAs; an empty
    // register takes its place. The user is to hear of it: the list alone looks as if every fax
    // had gone.
    void damagedFileKept(const QString &keptAs, const QString &reason);
    // A save failed: "Unable to write to <file>: <reason>". The rows stay in memory; the next
    // save writes them.
    void writeFailed(const QString &message);
    // A save put every change up to changeCount() == changes on disk.
    void saved(quint64 changes);
    // No save runs or waits any more.
    void savesSettled();

private:
    // The file's rows. Throws VelquinError saying what is wrong with the file ("the file is
    // larger than ..."), std::bad_alloc when its rows do not fit in memory.
    RegisterData readFile() const;
    void keepDamagedFileAside(const QString &reason);
    void open(RegisterData data);
    // The rows to change: copied first when a save still reads them.
    RegisterData &edit();

    QString m_fileName;
    bool m_open = false;
    bool m_readOnly = false;
    std::shared_ptr<RegisterData> m_data; // rows ordered by id; never null
    quint64 m_changes = 0;
    RowId m_nextId = 1;
    QString m_damagedFileKeptAs;
    QString m_damageReason;
    std::unique_ptr<RegisterWriter> m_writer; // last: it saves from m_data while it ends
};

// DataDir + "fax/faxdata.xml".
QString faxDataFilePath();
