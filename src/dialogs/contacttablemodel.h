#pragma once

#include "contacts/addressbookfile.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

// The address book's grid: one row per line of the address file in the order given, four
// columns (first name, last name, company, fax number) under fixed English headings. Every row
// keeps the line it came from, so a command acts on exactly that line.
class ContactTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    struct Row
    {
        QString line;
        Contact contact;
    };
    using Rows = QList<Row>;
    // The rows of the lines; any thread may make them, so a large book is split up off the UI
    // thread and only handed to the grid there.
    static Rows rowsOf(const QStringList &lines);

    // The grid before any file is read: a single empty row.
    void showEmptyRow();
    void setRows(Rows rows);

    Contact contactAt(int row) const;
    QString line(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    Rows m_rows;
};
