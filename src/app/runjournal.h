#pragma once

#include "app/runlist.h"

#include <QJsonObject>
#include <QList>

#include <memory>

class Database;

// The window's queue kept in the stores' database (table `run`): a run is written as it is
// queued, starts, pauses or makes an output, and taken out when it ends. What the table holds
// when the window starts was interrupted (a crash, a logout, a power cut).
class DatabaseRunJournal : public RunJournal {
public:
    explicit DatabaseRunJournal(std::shared_ptr<Database> database);

    void write(const QJsonObject &run) override;
    void forget(const QString &id) override;

    // The runs the last window left waiting or going, oldest first.
    QList<QJsonObject> interrupted() const;

private:
    std::shared_ptr<Database> m_db;
};
