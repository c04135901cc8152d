/*
 * Keeps the grid's rows as pairs of address-file line and parsed contact. rowsOf builds them
 * without touching the model, and setRows or showEmptyRow swaps them in with a full reset, so
 * views never see a partial list.
 */
#include "contacttablemodel.h"

namespace {

constexpr int ColumnCount = 4;

} // namespace

void ContactTableModel::showEmptyRow()
{
    beginResetModel();
    m_rows = {Row{}};
    endResetModel();
}

ContactTableModel::Rows ContactTableModel::rowsOf(const QStringList &lines)
{
    Rows rows;
    rows.reserve(lines.size());
    for (const QString &line : lines)
        rows.append({line, ReadOneRow(line)});
    return rows;
}

void ContactTableModel::setRows(Rows rows)
{
    beginResetModel();
    // The old rows go to the parameter and are freed when it leaves scope, after the reset has
    // ended.
    m_rows.swap(rows);
    endResetModel();
}

Contact ContactTableModel::contactAt(int row) const
{
    // An out-of-range row, such as -1 when nothing is selected, yields an empty Contact, which the
    // dialog reads as no contact.
    return row >= 0 && row < m_rows.size() ? m_rows[row].contact : Contact{};
}

QString ContactTableModel::line(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].line : QString();
}

int ContactTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ContactTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ContactTableModel::data(const QModelIndex &index, int role) const
{
    // checkIndex rejects indexes of another model or out of range, so m_rows is read only within
    // bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
        return {};
    const Contact &contact = m_rows[index.row()].contact;
    switch (index.column()) {
    case 0:
        return contact.firstName;
    case 1:
        return contact.lastName;
    case 2:
        return contact.company;
    default:
        // Column 3 lands here; columnCount keeps views from asking for any later column.
        return contact.faxNumber;
    }
}

QVariant ContactTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const headings[ColumnCount] = {"First Name", "Last Name", "Company",
                                                      "Fax #"};
    return QString::fromLatin1(headings[section]);
}
