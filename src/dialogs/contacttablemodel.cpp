#include "contacttablemodel.h"

namespace {

constexpr int ColumnCount = 4;

} // namespace

void ContactTableModel::ShowEmptyRow()
{
    beginResetModel();
    fRows = {Row{}};
    endResetModel();
}

ContactTableModel::Rows ContactTableModel::RowsOf(const QStringList &lines)
{
    Rows rows;
    rows.reserve(lines.size());
    for (const QString &line : lines)
        rows.append({line, ReadOneRow(line)});
    return rows;
}

void ContactTableModel::SetRows(Rows rows)
{
    beginResetModel();
    fRows.swap(rows);
    endResetModel();
}

Contact ContactTableModel::ContactAt(int row) const
{
    return row >= 0 && row < fRows.size() ? fRows[row].contact : Contact{};
}

QString ContactTableModel::Line(int row) const
{
    return row >= 0 && row < fRows.size() ? fRows[row].line : QString();
}

int ContactTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(fRows.size());
}

int ContactTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ContactTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
        return {};
    const Contact &contact = fRows[index.row()].contact;
    switch (index.column()) {
    case 0:
        return contact.FirstName;
    case 1:
        return contact.LastName;
    case 2:
        return contact.Company;
    default:
        return contact.FaxNumber;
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
