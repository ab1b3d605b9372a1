/*
 * Serves a flat table from a vector of task copies and a column layout. SetColumns resets the
 * model and drops every row, so it comes before rows are filled; UpdateRows then compares each
 * refresh with the held copies and reports only what changed. CellText turns a record into shown
 * text: column 0 derived from nIndex, the others straight from the fields. Header titles are
 * cached in m_headerTitles, and both SetColumns and SetSortMark rebuild that cache.
 */
#include "tasks/JobListModel.h"

#include "base/StringFormat.h"
#include "resources/Resources.h"

#include <algorithm>

CJobListModel::CJobListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    setObjectName(QStringLiteral("JobListModel"));
}

CJobListModel::~CJobListModel() = default;

int CJobListModel::rowCount(const QModelIndex& parent) const
{
    // Rows exist only under the invisible root, which matches the ItemNeverHasChildren flag.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CJobListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant CJobListModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes from another model, rows or columns out of range and any index with a
    // parent, so the vector reads below stay in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const CJobItem& item = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return CellText(item, index.column());
    case Qt::TextAlignmentRole: {
        const bool right = m_columns[static_cast<size_t>(index.column())].rightAligned;
        return QVariant::fromValue(
            Qt::Alignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    case kTaskIndexRole:
        // The raw index, whereas column 0 shows nIndex + 1.
        return item.nIndex;
    default:
        return QVariant();
    }
}

QVariant CJobListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The range check comes first because m_columns is indexed by section below.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return m_headerTitles.value(section);
    case Qt::TextAlignmentRole: {
        const bool right = m_columns[static_cast<size_t>(section)].rightAligned;
        return QVariant::fromValue(
            Qt::Alignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    default:
        return QVariant();
    }
}

Qt::ItemFlags CJobListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void CJobListModel::SetColumns(const std::vector<JobListColumn>& layout)
{
    // A full reset, since the column count itself changes; rows are cleared inside it so a view
    // never pairs old rows with new columns.
    beginResetModel();
    m_rows.clear();
    m_columns = layout;
    m_headerTitles.clear();
    for (const JobListColumn& column : m_columns)
        m_headerTitles.append(LoadStr(column.titleId));
    endResetModel();
}

void CJobListModel::SetSortMark(int sortColumn, int32_t order)
{
    // Without columns the emitted range would run from 0 to -1.
    if (m_columns.empty())
        return;
    // Titles are looked up again: a language library may have come in meanwhile.
    for (int c = 0; c < static_cast<int>(m_columns.size()); ++c) {
        const QString title = LoadStr(m_columns[static_cast<size_t>(c)].titleId);
        // Every other column is set to its plain title, which clears a mark left over from a
        // previous sort.
        m_headerTitles[c] = c == sortColumn ? JobListHeaderTitle(title, order) : title;
    }
    emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(m_columns.size()) - 1);
}

void CJobListModel::RemoveAllRows()
{
    // Skipped when empty, because beginRemoveRows would get the range 0 to -1.
    if (m_rows.empty())
        return;
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(m_rows.size()) - 1);
    m_rows.clear();
    endRemoveRows();
}

bool CJobListModel::UpdateRows(const CJobItemArray& items)
{
    const int count = items.GetCount();
    const int existing = static_cast<int>(m_rows.size());
    const int columns = static_cast<int>(m_columns.size());
    // A change of length counts even when every shared row is equal.
    bool changed = count != existing;

    // In place: only the cells whose text differs are reported, one range per row.
    for (int row = 0; row < std::min(existing, count); ++row) {
        const CJobItem& fresh = items.GetAt(row);
        CJobItem& held = m_rows[static_cast<size_t>(row)];
        // Most rows of a refresh are the same task as before: no cell to compare.
        if (held == fresh)
            continue;
        changed = true;
        int first = -1;
        int last = -1;
        for (int c = 0; c < columns; ++c) {
            // Compares the shown text, so column 0 compares nIndex + 1, and fields without a
            // column are ignored.
            if (CellText(held, c) != CellText(fresh, c)) {
                if (first < 0)
                    first = c;
                last = c;
            }
        }
        // The copy is replaced even when no shown cell differed, for example when only a field
        // without a column changed: no signal is sent then, but ItemAt returns the new record.
        held = fresh;
        // Cells changed in columns 2 and 5 give one signal covering 2 to 5, so the unchanged
        // columns 3 and 4 are repainted as well.
        if (first >= 0)
            emit dataChanged(index(row, first), index(row, last), { Qt::DisplayRole });
    }

    if (count > existing) {
        beginInsertRows(QModelIndex(), existing, count - 1);
        m_rows.reserve(static_cast<size_t>(count));
        for (int row = existing; row < count; ++row)
            m_rows.push_back(items.GetAt(row));
        endInsertRows();
    } else if (count < existing) {
        // With 5 rows held and 3 fresh, rows 3 and 4 are removed.
        beginRemoveRows(QModelIndex(), count, existing - 1);
        m_rows.resize(static_cast<size_t>(count));
        endRemoveRows();
    }
    return changed;
}

QString CJobListModel::CellText(int row, int column) const
{
    // The public form checks bounds; ItemAt does not.
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return QString();
    return CellText(m_rows[static_cast<size_t>(row)], column);
}

QString CJobListModel::CellText(const CJobItem& item, int column)
{
    // nIndex 0 shows as 1.
    if (column == 0)
        return FormatStr(QStringLiteral("%d"), item.nIndex + 1);
    // Column 10 reads strFields[9]; any higher column gives an empty text.
    if (column >= 1 && column <= CJobItem::kFieldCount)
        return item.strFields[column - 1];
    return QString();
}
