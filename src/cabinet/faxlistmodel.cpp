#include "faxlistmodel.h"

#include <QHash>

TFaxListModel::TFaxListModel(const QString &statusIniPath, QObject *parent)
    : QAbstractTableModel(parent), fStatusIniPath(statusIniPath)
{}

void TFaxListModel::SetStatusIcons(const QList<QIcon> &icons)
{
    fIcons = icons;
    if (!fItems.empty())
        emit dataChanged(index(0, StatusColumn), index(rowCount() - 1, StatusColumn),
                         {Qt::DecorationRole});
}

void TFaxListModel::Fill(const TFaxRegister &faxData)
{
    if (!faxData.IsOpen())
        return;
    const TStatusCaptions captions(fStatusIniPath);
    std::vector<TStatusCaptions::Entry> statuses;
    std::vector<Item> items;
    QHash<qint32, qsizetype> statusIndex;
    const std::vector<const RegisterRow *> ordered = faxData.OrderedBySubmitted();
    items.reserve(ordered.size());
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        const FaxRecord &r = (*it)->record;
        auto known = statusIndex.constFind(r.status);
        if (known == statusIndex.constEnd()) {
            known = statusIndex.insert(r.status, qsizetype(statuses.size()));
            statuses.push_back(captions.ForStatus(r.status));
        }
        items.push_back({known.value(), r.recip, r.subject, r.correlation, r.submitted, (*it)->id});
    }

    beginResetModel();
    fStatuses = std::move(statuses);
    fItems = std::move(items);
    // Regional settings may have changed since the last fill.
    fDateText = TDateTimeText();
    endResetModel();
}

QString TFaxListModel::CorrelationAt(int row) const
{
    return row >= 0 && row < rowCount() ? fItems[row].correlation : QString();
}

TFaxRegister::RowId TFaxListModel::RowIdAt(int row) const
{
    return row >= 0 && row < rowCount() ? fItems[row].id : 0;
}

int TFaxListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(fItems.size());
}

int TFaxListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TFaxListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Item &item = fItems[index.row()];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case StatusColumn:
            return fStatuses[item.status].caption;
        case ToColumn:
            return item.recip;
        case SubjectColumn:
            return item.subject;
        case DateColumn:
            return fDateText.Text(item.submitted);
        case CorrelationColumn:
            return item.correlation;
        }
    } else if (role == Qt::DecorationRole && index.column() == StatusColumn) {
        const int icon = fStatuses[item.status].imageIndex;
        if (icon >= 0 && icon < fIcons.size())
            return fIcons[icon];
    }
    return {};
}

QVariant TFaxListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case StatusColumn:
        return QStringLiteral("Status");
    case ToColumn:
        return QStringLiteral("To");
    case SubjectColumn:
        return QStringLiteral("Subject");
    case DateColumn:
        return QStringLiteral("Date");
    case CorrelationColumn:
        return QStringLiteral("Correlation");
    }
    return {};
}

Qt::ItemFlags TFaxListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
