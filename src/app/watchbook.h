#pragma once

#include "app/watchfolders.h"
#include "platform/defaults.h"

#include <QAbstractListModel>
#include <QProcess>
#include <QUrl>

// The "Dossiers surveillés" screen: the watched folders with their action and counts, and
// "Surveiller aussi quand Tobrix est fermé". While the window is open and no background watcher
// runs, the window starts the watcher itself (`tobrix watch --serve`, a child of its own that
// ends with it); the lock keeps it to one watcher per user.
class WatchBook : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(bool background READ background WRITE setBackground NOTIFY backgroundChanged)

public:
    enum Role {
        FolderRole = Qt::UserRole + 1,
        ActionRole, // "image-resize:vignette", "recette « … »"
        RecursiveRole,
        OutputRole,
        PausedRole,
        ProcessedRole,
        FailedRole,
        LastErrorRole,
    };

    // `program`: the tobrix command line, which runs the watcher.
    WatchBook(Defaults defaults, QString program, QObject *parent = nullptr);
    ~WatchBook() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_folders.size()); }
    QString problem() const { return m_problem; }
    bool background() const;
    void setBackground(bool on);

    // `action`: "tool[:preset]", or a recipe's name when `isRecipe`. `output` (a folder's path)
    // may be empty: outputs then go beside each file.
    Q_INVOKABLE bool add(const QString &folder, const QString &action, bool isRecipe, bool recursive,
                         const QString &output);
    Q_INVOKABLE bool remove(int row);
    Q_INVOKABLE bool setPaused(int row, bool paused);

    void reload();

Q_SIGNALS:
    void countChanged();
    void problemChanged();
    void backgroundChanged();

private:
    void setProblem(const QString &problem);
    // Starts or stops the window's own watcher as the folders and the background setting ask.
    void keepWatcher();

    Defaults m_defaults;
    QString m_program;
    WatchStore m_store;
    QList<WatchedFolder> m_folders;
    QString m_problem;
    QProcess *m_watcher = nullptr; // child of this model
};
