#pragma once

#include "register/datetimetext.h"
#include "register/faxregister.h"
#include "register/statuscaptions.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>

#include <vector>

// The cabinet's list of sent faxes, newest first, for a QTreeView. It keeps the order of the rows
// and their status, and takes the texts from the register for the rows a view asks for, so a
// register of years costs the list a few bytes a row. It follows the register's announcements
// row by row: a fax recorded, deleted or given a new status inserts, removes or changes its one
// row, and only the register's opening, closing or emptying rebuilds the list; while the
// register is closed the list shows the rows it had. Status.ini is read once per fill or
// refresh and for each status code first met after it. A row whose code has no caption of its
// own ("*" gives it one) names the code in its tooltip.
class FaxListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        StatusColumn,
        ToColumn,
        SubjectColumn,
        DateColumn,
        CorrelationColumn,
        ColumnCount
    };

    // statusIniPath: the file of status texts and icon indexes, normally statusIniPath(). The
    // list is filled from faxData at once; faxData must outlive the model.
    FaxListModel(const FaxRegister &faxData, const QString &statusIniPath,
                 QObject *parent = nullptr);

    // The status icons ("ImageIndex" counts into this list); an index outside it shows none.
    void setStatusIcons(const QList<QIcon> &icons);

    // Rebuilds the list from the register, newest "submitted" first (rows of the same time:
    // the later recorded first), with Status.ini and the regional settings read anew. Leaves the
    // list as it is when the register is closed.
    void fill();
    // Status.ini and the regional settings read anew for the rows as they are: the list follows
    // the register already, so nothing is rebuilt, and nothing is announced unless a text has
    // changed.
    void refresh();

    // The row's correlation key (the "Correlation" column) and its register row, for commands
    // on the selected item; empty and 0 for a row outside the list.
    QString correlationAt(int row) const;
    FaxRegister::RowId rowIdAt(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Item
    {
        FaxRegister::RowId id;
        qint64 order;     // submitted in milliseconds, lowest for none
        qsizetype status; // index into m_statuses
    };

    qsizetype statusIndex(qint32 code);
    int rowOf(FaxRegister::RowId id) const;
    // The register's row shown on a line; nullptr for none.
    const RegisterRow *registerRow(int row) const;
    void rowInserted(FaxRegister::RowId id);
    void rowRemoved(FaxRegister::RowId id);
    void rowChanged(FaxRegister::RowId id);

    const FaxRegister &m_faxData;
    RegisterWriter::Snapshot m_closedRows; // the rows shown while the register is closed
    QString m_statusIniPath;
    QList<QIcon> m_icons;
    std::vector<std::pair<qint32, StatusCaptions::Entry>> m_statuses; // each code met since fill
    std::vector<Item> m_items;
    DateTimeText m_dateText;
};
