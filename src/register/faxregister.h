#pragma once

#include "common/faxrecord.h"
#include "register/registerxml.h"

#include <QObject>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// The register of sent faxes: every row in memory, kept on disk as one XML file that is
// rewritten whole, atomically, after every change. Main thread only.
//
// A row is named by its RowId while the register stays open; ids are not stored and a reload
// gives new ones. Pointers and references into the rows last until the next change.
//
// Every change is announced, row by row, before the file is saved, so what listens sees the
// rows in memory also when the save then fails.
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

    const QString &FileName() const { return fFileName; }
    bool IsOpen() const { return fOpen; }

    // Closes the register and opens it from its file. A missing file is replaced by a new empty
    // register. A file that cannot be read as a register is first renamed to
    // "<file>.damaged-<timestamp>", so none of its rows is lost, and then replaced.
    // Throws VelquinError when the damaged file cannot be moved aside or the new file cannot be
    // written or read; the register stays closed then.
    void LoadFaxData();

    // Writes a new register file with the field definitions and no rows, replacing any file of
    // that name, creating its folder when missing. Throws VelquinError "Unable to write to
    // <file>: <reason>" when it cannot.
    void CreateFaxDataFile();

    // Forgets the rows in memory; the file stays as it is.
    void Close();

    // Saves the whole register to its file when it is open. Every change below calls it; the
    // file is replaced only once the new one is complete, so a crash or a full disk leaves the
    // old file whole. Throws VelquinError "Unable to write to <file>: <reason>" when it cannot.
    void cdsfaxdataAfterPost();

    // The file the last LoadFaxData moved aside as damaged, and why it was not a register; both
    // empty when it moved none.
    const QString &DamagedFileKeptAs() const { return fDamagedFileKeptAs; }
    const QString &DamageReason() const { return fDamageReason; }

    // Adds a row and saves. The record is made fit for the fields first (FitToFields: characters
    // outside the ANSI code page become '?', values longer than the field are cut; never
    // refused). Nothing when the register is closed (nullopt). When the save
    // fails, the row stays in memory (the next successful save writes it) and the VelquinError
    // is thrown.
    std::optional<RowId> Append(const FaxRecord &record);

    // Sets a row's status and saves. A status equal to the row's changes nothing: nothing is
    // announced or saved (the poll hears the same answer for every open fax, every minute).
    // False, and nothing saved, when the row is gone or the register is closed. Save failures as
    // for Append.
    bool SetStatus(RowId id, qint32 status);

    // Removes a row and saves. False, and nothing saved, when there is no such row.
    bool Delete(RowId id);
    // Removes the first row (in stored order) whose correlation equals the key, and saves.
    bool DeleteByCorrelation(QStringView correlation);

    // Replaces the file with an empty register and opens it. When the new file cannot be written
    // the old one is opened again and the error thrown.
    void DeleteAll();

    std::optional<RowId> FindByCorrelation(QStringView correlation) const;
    const FaxRecord *Record(RowId id) const; // nullptr when the row is gone

    // The rows in stored order (the order they were recorded in).
    const std::vector<RegisterRow> &Rows() const { return fData.rows; }
    qsizetype RowCount() const { return qsizetype(fData.rows.size()); }
    const std::vector<ExtraField> &ExtraFields() const { return fData.extraFields; }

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
    // LoadFaxData found a file that is not a register and moved it aside to keptAs; an empty
    // register takes its place. The user is to hear of it: the list alone looks as if every fax
    // had gone.
    void DamagedFileKept(const QString &keptAs, const QString &reason);

private:
    RegisterData readFile(QString *error) const;
    void write(const RegisterData &data) const;
    void keepDamagedFileAside(const QString &reason);
    void open(RegisterData data);

    QString fFileName;
    bool fOpen = false;
    RegisterData fData; // rows ordered by id
    RowId fNextId = 1;
    QString fDamagedFileKeptAs;
    QString fDamageReason;
};

// DataDir + "fax/faxdata.xml".
QString FaxDataFilePath();
