/*
 * Serves a list of dropped files to list views. setFiles replaces the whole list with a model
 * reset, rowCount caps the rows at the limit through rows(), and data reads each role straight
 * from the stored DroppedFile. count follows the full list, so countChanged fires only when the
 * number of files changes, whatever the limit hides.
 */
#include "filelistmodel.h"

#include <QFileInfo>

#include <algorithm>

FileListModel::FileListModel(int limit, QObject *parent) : QAbstractListModel(parent), m_limit(limit) {}

int FileListModel::rows() const {
    // With limit 3 and 5 files there are 3 rows; with limit 0, or with fewer files than the limit,
    // every file is a row.
    return m_limit > 0 ? std::min(int(m_files.size()), m_limit) : int(m_files.size());
}

int FileListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : rows();
}

QVariant FileListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DroppedFile &f = m_files.at(index.row());
    switch (Role(role)) {
    case NameRole:
        return QFileInfo(f.path()).fileName();
    case PathRole:
        return f.path();
    case UrlRole:
        return f.url;
    case KindRole:
        return rawValue(f.kind);
    case ExtRole:
        return f.ext;
    case ByteSizeRole:
        return f.byteSize;
    }
    return {};
}

QHash<int, QByteArray> FileListModel::roleNames() const {
    return {{NameRole, "name"}, {PathRole, "path"}, {UrlRole, "url"},
            {KindRole, "kind"}, {ExtRole, "ext"},   {ByteSizeRole, "byteSize"}};
}

void FileListModel::setFiles(const QList<DroppedFile> &files) {
    if (files == m_files)
        return;
    // Taken before m_files is replaced, since after the assignment both sizes would be equal.
    const bool countChanges = files.size() != m_files.size();
    beginResetModel();
    m_files = files;
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}
