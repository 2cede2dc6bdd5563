#pragma once

#include "core/droppedfile.h"

#include <QAbstractListModel>

// Files for a list view: the pending files of a drop, or those the open tool can use. With a
// limit, only the first files are rows; `count` still counts them all.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, PathRole, UrlRole, KindRole, ExtRole, ByteSizeRole };
    Q_ENUM(Role)

    // `limit` 0: every file is a row.
    explicit FileListModel(int limit = 0, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_files.size()); }
    const QList<DroppedFile> &files() const { return m_files; }
    // Resets the view only when the list changed.
    void setFiles(const QList<DroppedFile> &files);

Q_SIGNALS:
    void countChanged();

private:
    int rows() const;

    int m_limit;
    QList<DroppedFile> m_files;
};
