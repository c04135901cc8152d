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
// A save that fails is announced (WriteFailed) and its rows stay in memory for the next save.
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

    // fileName: the register file, normally FaxDataFilePath().
    explicit FaxRegister(const QString &fileName, QObject *parent = nullptr);
    // Waits for the last save, at most RegisterWriter::FlushBound.
    ~FaxRegister() override;

    const QString &FileName() const { return fFileName; }
    bool IsOpen() const { return fOpen; }

    // Closes the register (see Close) and opens it from its file. A missing file is replaced by a
    // new empty register. A file that cannot be read as a register is first renamed to
    // "<file>.damaged-<timestamp>", so none of its rows is lost, and then replaced.
    // Throws VelquinError when the damaged file cannot be moved aside or the new file cannot be
    // written or read; the register stays closed then.
    void LoadFaxData();

    // Writes a new register file with the field definitions and no rows, replacing any file of
    // that name, creating its folder when missing, after the saves under way. Throws
    // VelquinError "Unable to write to <file>: <reason>" when it cannot.
    void CreateFaxDataFile();

    // Waits for the saves under way (see Flush), then forgets the rows in memory.
    void Close();

    // Asks for a save of the whole register when it is open. Every change below calls it; the
    // file is replaced only once the new one is complete, so a crash or a full disk leaves the
    // old file whole.
    void cdsfaxdataAfterPost();

    // Waits for the save under way and makes the one asked for, at most bound in all; a save that
    // failed is tried again. True when every change is on disk. WriteFailed and Saved come as
    // usual before it returns.
    bool Flush(std::chrono::milliseconds bound = RegisterWriter::FlushBound);
    // A save runs or waits.
    bool IsSaving() const { return fWriter->Busy(); }
    // Changes made since the register was made; Saved names the count a save put on disk.
    quint64 ChangeCount() const { return fChanges; }
    // Saves started so far.
    quint64 SavesStarted() const { return fWriter->SavesStarted(); }
    // The rows as they are now, for work on another thread; they do not follow later changes.
    RegisterWriter::Snapshot Snapshot() const { return fData; }

    // The file the last LoadFaxData moved aside as damaged, and why it was not a register; both
    // empty when it moved none.
    const QString &DamagedFileKeptAs() const { return fDamagedFileKeptAs; }
    const QString &DamageReason() const { return fDamageReason; }

    // Adds a row and saves. The record is made fit for the fields first (FitToFields: characters
    // outside the ANSI code page become '?', values longer than the field are cut; never
    // refused). Nothing when the register is closed (nullopt).
    std::optional<RowId> Append(const FaxRecord &record);

    // Sets a row's status and saves. A status equal to the row's changes nothing: nothing is
    // announced or saved (the poll hears the same answer for every open fax, every minute).
    // False, and nothing saved, when the row is gone or the register is closed.
    bool SetStatus(RowId id, qint32 status);

    // Removes a row and saves. False, and nothing saved, when there is no such row.
    bool Delete(RowId id);
    // Removes the first row (in stored order) whose correlation equals the key, and saves.
    bool DeleteByCorrelation(QStringView correlation);

    // Empties the register, forgetting the fields of later versions too, and saves. A closed
    // register is opened on a new empty file (errors as for LoadFaxData).
    void DeleteAll();

    std::optional<RowId> FindByCorrelation(QStringView correlation) const;
    const RegisterRow *Row(RowId id) const; // nullptr when the row is gone
    std::optional<FaxRecord> Record(RowId id) const;

    // The rows in stored order (the order they were recorded in).
    const std::vector<RegisterRow> &Rows() const { return fData->rows; }
    qsizetype RowCount() const { return qsizetype(fData->rows.size()); }
    const std::vector<ExtraField> &ExtraFields() const { return fData->extraFields; }

    // The rows ordered by "submitted", oldest first; rows of the same time (and rows without
    // one, which come first) in stored order.
    std::vector<const RegisterRow *> OrderedBySubmitted() const;

    // True when a row is still open at the server (status 1888).
    bool HasFaxesInProgress() const;

Q_SIGNALS:
    // A row was added (Append), removed (Delete) or given a status (SetStatus).
    void RowInserted(FaxRegister::RowId id);
    void RowRemoved(FaxRegister::RowId id);
    void RowChanged(FaxRegister::RowId id);
    // The register was opened, closed or emptied: every row may differ.
    void Reset();
    // Close is about to forget the rows (they are still there): what shows them may keep them
    // (Snapshot) while the register is closed.
    void Closing();
    // LoadFaxData found a file that is not a register and moved it aside to keptAs; an empty
    // register takes its place. The user is to hear of it: the list alone looks as if every fax
    // had gone.
    void DamagedFileKept(const QString &keptAs, const QString &reason);
    // A save failed: "Unable to write to <file>: <reason>". The rows stay in memory; the next
    // save writes them.
    void WriteFailed(const QString &message);
    // A save put every change up to ChangeCount() == changes on disk.
    void Saved(quint64 changes);
    // No save runs or waits any more.
    void SavesSettled();

private:
    RegisterData readFile(QString *error) const;
    void keepDamagedFileAside(const QString &reason);
    void open(RegisterData data);
    // The rows to change: copied first when a save still reads them.
    RegisterData &edit();

    QString fFileName;
    bool fOpen = false;
    std::shared_ptr<RegisterData> fData; // rows ordered by id; never null
    quint64 fChanges = 0;
    RowId fNextId = 1;
    QString fDamagedFileKeptAs;
    QString fDamageReason;
    std::unique_ptr<RegisterWriter> fWriter; // last: it saves from fData while it ends
};

// DataDir + "fax/faxdata.xml".
QString FaxDataFilePath();
