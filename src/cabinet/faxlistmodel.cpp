/*
 * Keeps only each fax's id, its submitted order and an index into a table of status captions, and
 * fetches every other text from the register when a view asks. fill() rebuilds the items and the
 * status table together inside one model reset. After that, the register's row signals insert,
 * remove or restatus one item at a time and keep the newest-first order. When the register closes,
 * a snapshot of its rows stands in until the next fill. Between fills m_statuses only grows, so
 * the indexes held by items stay valid.
 */
#include "faxlistmodel.h"

#include <QHash>

#include <algorithm>
#include <limits>

FaxListModel::FaxListModel(const FaxRegister &faxData, const QString &statusIniPath,
                           QObject *parent)
    : QAbstractTableModel(parent), m_faxData(faxData), m_statusIniPath(statusIniPath)
{
    // reset is the only signal that rebuilds the list; the constructor's own fill() covers a
    // register that is already open.
    connect(&m_faxData, &FaxRegister::reset, this, &FaxListModel::fill);
    // The snapshot is taken while the register still answers, so registerRow() can keep serving
    // texts for the listed rows after it closes.
    connect(&m_faxData, &FaxRegister::closing, this,
            [this] { m_closedRows = m_faxData.snapshot(); });
    connect(&m_faxData, &FaxRegister::rowInserted, this, &FaxListModel::rowInserted);
    connect(&m_faxData, &FaxRegister::rowRemoved, this, &FaxListModel::rowRemoved);
    connect(&m_faxData, &FaxRegister::rowChanged, this, &FaxListModel::rowChanged);
    fill();
}

void FaxListModel::setStatusIcons(const QList<QIcon> &icons)
{
    m_icons = icons;
    // Only the status column's decoration is announced; with no rows there is no range to
    // announce.
    if (!m_items.empty())
        Q_EMIT dataChanged(index(0, StatusColumn), index(rowCount() - 1, StatusColumn),
                           {Qt::DecorationRole});
}

qsizetype FaxListModel::statusIndex(qint32 code)
{
    const auto known = std::find_if(m_statuses.begin(), m_statuses.end(),
                                    [code](const auto &status) { return status.first == code; });
    if (known != m_statuses.end())
        return known - m_statuses.begin();
    // A code not met since the last fill reads Status.ini for that one code. It is appended, never
    // inserted, so the indexes items already hold stay correct.
    m_statuses.emplace_back(code, StatusCaptions(m_statusIniPath).forStatus(code));
    return qsizetype(m_statuses.size()) - 1;
}

void FaxListModel::fill()
{
    if (!m_faxData.isOpen())
        return;
    // An open register makes the snapshot unneeded; from here on registerRow() asks the register
    // itself.
    m_closedRows.reset();
    // One reading of Status.ini for the whole list.
    const StatusCaptions captions(m_statusIniPath);
    std::vector<std::pair<qint32, StatusCaptions::Entry>> statuses;
    std::vector<Item> items;
    QHash<qint32, qsizetype> statusIndex;
    const std::vector<const RegisterRow *> ordered = m_faxData.orderedBySubmitted();
    items.reserve(ordered.size());
    // Walks the register's submitted order from its end. The local hash gives each code one entry:
    // the first row with a code adds it, and later rows reuse its index.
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

    // Statuses and items are swapped in together between the reset calls, so a view never sees an
    // item that indexes the wrong table.
    beginResetModel();
    m_statuses = std::move(statuses);
    m_items = std::move(items);
    // Regional settings may have changed since the last fill.
    m_dateText = DateTimeText();
    endResetModel();
}

void FaxListModel::refresh()
{
    bool changed = false;
    const StatusCaptions captions(m_statusIniPath);
    for (auto &[code, entry] : m_statuses) {
        StatusCaptions::Entry now = captions.forStatus(code);
        changed = changed || !(now == entry);
        entry = std::move(now);
    }
    DateTimeText dateText;
    changed = changed || !(dateText == m_dateText);
    m_dateText = std::move(dateText);
    // A view goes through every line of a change: only a change of the texts is announced.
    if (changed && !m_items.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

const RegisterRow *FaxListModel::registerRow(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    const FaxRegister::RowId id = m_items[row].id;
    if (!m_closedRows)
        return m_faxData.row(id);
    const std::vector<RegisterRow> &rows = m_closedRows->rows;
    // The binary search relies on the snapshot's rows being in ascending id order. A row missing
    // from the snapshot yields nullptr, and the view then shows empty texts.
    const auto it = std::lower_bound(rows.begin(), rows.end(), id,
                                     [](const RegisterRow &r, quint64 v) { return r.id < v; });
    return it != rows.end() && it->id == id ? &*it : nullptr;
}

int FaxListModel::rowOf(FaxRegister::RowId id) const
{
    const auto it = std::find_if(m_items.begin(), m_items.end(),
                                 [id](const Item &item) { return item.id == id; });
    return it == m_items.end() ? -1 : int(it - m_items.begin());
}

void FaxListModel::rowInserted(FaxRegister::RowId id)
{
    const RegisterRow *added = m_faxData.row(id);
    // A fax the register no longer finds by the time the signal arrives is not listed.
    if (!added)
        return;
    const Item item{id, added->submittedOrder(), statusIndex(added->status())};
    // Newest first; of the same time the later recorded (the higher id) first.
    const auto at = std::lower_bound(
        m_items.begin(), m_items.end(), item, [](const Item &listed, const Item &added) {
            return listed.order != added.order ? listed.order > added.order : listed.id > added.id;
        });
    // Example: listed orders are 500, 300 (id 7), 300 (id 4) and 100. An added order of 300 with
    // id 6 passes 500 and id 7, stops before id 4, and lands at position 2.
    const int position = int(at - m_items.begin());
    beginInsertRows(QModelIndex(), position, position);
    m_items.insert(m_items.begin() + position, item);
    endInsertRows();
}

void FaxListModel::rowRemoved(FaxRegister::RowId id)
{
    const int row = rowOf(id);
    // An id the list never had is ignored, so a second announcement of the same removal removes
    // nothing.
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_items.erase(m_items.begin() + row);
    endRemoveRows();
}

void FaxListModel::rowChanged(FaxRegister::RowId id)
{
    const int row = rowOf(id);
    const RegisterRow *changed = m_faxData.row(id);
    if (row < 0 || !changed)
        return;
    // Only the status of a recorded fax ever changes.
    m_items[row].status = statusIndex(changed->status());
    Q_EMIT dataChanged(index(row, StatusColumn), index(row, StatusColumn),
                       {Qt::DisplayRole, Qt::DecorationRole});
}

QString FaxListModel::correlationAt(int row) const
{
    const RegisterRow *shown = registerRow(row);
    return shown ? shown->correlation() : QString();
}

FaxRegister::RowId FaxListModel::rowIdAt(int row) const
{
    return row >= 0 && row < rowCount() ? m_items[row].id : 0;
}

int FaxListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int FaxListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FaxListModel::data(const QModelIndex &index, int role) const
{
    // checkIndex rejects cells out of range, indexes of another model and any child index.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Item &item = m_items[index.row()];
    const auto &[code, status] = m_statuses[item.status];
    // Display gives one text per column and decoration applies only to the status column. The
    // tooltip naming the code applies to every column of a row whose caption is not the code's
    // own.
    if (role == Qt::DisplayRole) {
        // The status column needs only the cached caption, so the register is not consulted for
        // it.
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
            return row ? m_dateText.text(row->submitted()) : QString();
        case CorrelationColumn:
            return row ? row->correlation() : QString();
        }
    } else if (role == Qt::DecorationRole && index.column() == StatusColumn) {
        const int icon = status.imageIndex;
        if (icon >= 0 && icon < m_icons.size())
            return m_icons[icon];
    } else if (role == Qt::ToolTipRole && !status.ownCaption) {
        // A caption that is not the code's own does not tell which code the service gave.
        return statusCodeText(code);
    }
    return {};
}
QVariant FaxListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and roles other than display fall back to the base class.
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
