#pragma once

#include "cabinet/datetimetext.h"
#include "cabinet/faxregister.h"
#include "cabinet/statuscaptions.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>

#include <vector>

// The cabinet's list of sent faxes, newest first, for a QTreeView: a snapshot of the register
// taken by Fill, so that the view never reads a row the register has changed or removed since.
// Status.ini is read once per Fill; the date texts are made only for the rows a view asks for.
class TFaxListModel : public QAbstractTableModel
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

    // statusIniPath: the file of status texts and icon indexes, normally StatusIniPath().
    explicit TFaxListModel(const QString &statusIniPath, QObject *parent = nullptr);

    // The status icons ("ImageIndex" counts into this list); an index outside it shows none.
    void SetStatusIcons(const QList<QIcon> &icons);

    // Rebuilds the list from the register, newest "submitted" first (rows of the same time:
    // the later recorded first). Leaves the list as it is when the register is closed.
    void Fill(const TFaxRegister &faxData);

    // The row's correlation key (the "Correlation" column) and its register row, for commands
    // on the selected item; empty and 0 for a row outside the list.
    QString CorrelationAt(int row) const;
    TFaxRegister::RowId RowIdAt(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Item
    {
        qsizetype status; // index into fStatuses
        QString recip;
        QString subject;
        QString correlation;
        QDateTime submitted;
        TFaxRegister::RowId id;
    };

    QString fStatusIniPath;
    QList<QIcon> fIcons;
    std::vector<TStatusCaptions::Entry> fStatuses; // one per status code met in the last Fill
    std::vector<Item> fItems;
    TDateTimeText fDateText;
};
