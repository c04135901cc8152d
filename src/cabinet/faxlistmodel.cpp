#include "faxlistmodel.h"

#include <QHash>

#include <algorithm>
#include <limits>

FaxListModel::FaxListModel(const FaxRegister &faxData, const QString &statusIniPath,
                           QObject *parent)
    : QAbstractTableModel(parent), fFaxData(faxData), fStatusIniPath(statusIniPath)
{
    connect(&fFaxData, &FaxRegister::reset, this, &FaxListModel::Fill);
    connect(&fFaxData, &FaxRegister::closing, this, [this] { fClosedRows = fFaxData.snapshot(); });
    connect(&fFaxData, &FaxRegister::rowInserted, this, &FaxListModel::rowInserted);
    connect(&fFaxData, &FaxRegister::rowRemoved, this, &FaxListModel::rowRemoved);
    connect(&fFaxData, &FaxRegister::rowChanged, this, &FaxListModel::rowChanged);
    Fill();
}

void FaxListModel::SetStatusIcons(const QList<QIcon> &icons)
{
    fIcons = icons;
    if (!fItems.empty())
        Q_EMIT dataChanged(index(0, StatusColumn), index(rowCount() - 1, StatusColumn),
                           {Qt::DecorationRole});
}

qsizetype FaxListModel::statusIndex(qint32 code)
{
    const auto known = std::find_if(fStatuses.begin(), fStatuses.end(),
                                    [code](const auto &status) { return status.first == code; });
    if (known != fStatuses.end())
        return known - fStatuses.begin();
    fStatuses.emplace_back(code, StatusCaptions(fStatusIniPath).forStatus(code));
    return qsizetype(fStatuses.size()) - 1;
}

void FaxListModel::Fill()
{
    if (!fFaxData.isOpen())
        return;
    fClosedRows.reset();
    // One reading of Status.ini for the whole list.
    const StatusCaptions captions(fStatusIniPath);
    std::vector<std::pair<qint32, StatusCaptions::Entry>> statuses;
    std::vector<Item> items;
    QHash<qint32, qsizetype> statusIndex;
    const std::vector<const RegisterRow *> ordered = fFaxData.orderedBySubmitted();
    items.reserve(ordered.size());
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        const RegisterRow &row = **it;
        const qint32 code = row.status();
        auto known = statusIndex.constFind(code);
        if (known == statusIndex.constEnd()) {
            known = statusIndex.insert(code, qsizetype(statuses.size()));
            statuses.emplace_back(code, captions.forStatus(code));
        }
        items.push_back({row.id, row.submittedOrder(), known.value()});
    }

    beginResetModel();
    fStatuses = std::move(statuses);
    fItems = std::move(items);
    // Regional settings may have changed since the last fill.
    fDateText = DateTimeText();
    endResetModel();
}

void FaxListModel::Refresh()
{
    bool changed = false;
    const StatusCaptions captions(fStatusIniPath);
    for (auto &[code, entry] : fStatuses) {
        StatusCaptions::Entry now = captions.forStatus(code);
        changed = changed || !(now == entry);
        entry = std::move(now);
    }
    DateTimeText dateText;
    changed = changed || !(dateText == fDateText);
    fDateText = std::move(dateText);
    // A view goes through every line of a change: only a change of the texts is announced.
    if (changed && !fItems.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

const RegisterRow *FaxListModel::registerRow(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    const FaxRegister::RowId id = fItems[row].id;
    if (!fClosedRows)
        return fFaxData.row(id);
    const std::vector<RegisterRow> &rows = fClosedRows->rows;
    const auto it = std::lower_bound(rows.begin(), rows.end(), id,
                                     [](const RegisterRow &r, quint64 v) { return r.id < v; });
    return it != rows.end() && it->id == id ? &*it : nullptr;
}

int FaxListModel::rowOf(FaxRegister::RowId id) const
{
    const auto it = std::find_if(fItems.begin(), fItems.end(),
                                 [id](const Item &item) { return item.id == id; });
    return it == fItems.end() ? -1 : int(it - fItems.begin());
}

void FaxListModel::rowInserted(FaxRegister::RowId id)
{
    const RegisterRow *added = fFaxData.row(id);
    if (!added)
        return;
    const Item item{id, added->submittedOrder(), statusIndex(added->status())};
    // Newest first; of the same time the later recorded (the higher id) first.
    const auto at = std::lower_bound(
        fItems.begin(), fItems.end(), item, [](const Item &listed, const Item &added) {
            return listed.order != added.order ? listed.order > added.order : listed.id > added.id;
        });
    const int position = int(at - fItems.begin());
    beginInsertRows(QModelIndex(), position, position);
    fItems.insert(fItems.begin() + position, item);
    endInsertRows();
}

void FaxListModel::rowRemoved(FaxRegister::RowId id)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    fItems.erase(fItems.begin() + row);
    endRemoveRows();
}

void FaxListModel::rowChanged(FaxRegister::RowId id)
{
    const int row = rowOf(id);
    const RegisterRow *changed = fFaxData.row(id);
    if (row < 0 || !changed)
        return;
    // Only the status of a recorded fax ever changes.
    fItems[row].status = statusIndex(changed->status());
    Q_EMIT dataChanged(index(row, StatusColumn), index(row, StatusColumn),
                       {Qt::DisplayRole, Qt::DecorationRole});
}

QString FaxListModel::CorrelationAt(int row) const
{
    const RegisterRow *shown = registerRow(row);
    return shown ? shown->correlation() : QString();
}

FaxRegister::RowId FaxListModel::RowIdAt(int row) const
{
    return row >= 0 && row < rowCount() ? fItems[row].id : 0;
}

int FaxListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(fItems.size());
}

int FaxListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FaxListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Item &item = fItems[index.row()];
    const auto &[code, status] = fStatuses[item.status];
    if (role == Qt::DisplayRole) {
        const RegisterRow *row =
            index.column() == StatusColumn ? nullptr : registerRow(index.row());
        switch (index.column()) {
        case StatusColumn:
            return status.caption;
        case ToColumn:
            return row ? row->recip() : QString();
        case SubjectColumn:
            return row ? row->subject() : QString();
        case DateColumn:
            return row ? fDateText.text(row->submitted()) : QString();
        case CorrelationColumn:
            return row ? row->correlation() : QString();
        }
    } else if (role == Qt::DecorationRole && index.column() == StatusColumn) {
        const int icon = status.imageIndex;
        if (icon >= 0 && icon < fIcons.size())
            return fIcons[icon];
    } else if (role == Qt::ToolTipRole && !status.ownCaption) {
        // A caption that is not the code's own does not tell which code the service gave.
        return statusCodeText(code);
    }
    return {};
}
QVariant FaxListModel::headerData(int section, Qt::Orientation orientation, int role) const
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

Qt::ItemFlags FaxListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
