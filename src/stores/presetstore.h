#pragma once

#include "core/tooldescriptor.h"
#include "core/tooloptions.h"
#include "platform/defaults.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class Database;

// A tool's options saved under a name, to run the tool again the same way.
struct Preset {
    QString toolId;
    QString name;
    QJsonObject options; // ToolOptions::toJson, secure fields left out
    qint64 savedMs = 0;

    QJsonObject toJson() const;
};

// What a stored preset gives a tool today: the options that still fit its schema, and a French
// notice naming those that do not (the tool changed since the preset was saved).
struct LoadedPreset {
    ToolOptions options;
    QStringList dropped; // option names left out
    QString notice;      // empty when everything fitted
};

// The presets, in the `preset` table of the stores' database (one row per tool and name; saving
// an existing name replaces it). Each change is one transaction; when the database cannot be used,
// saving fails with the database's French reason.
class PresetStore : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxNameLength = 80;

    explicit PresetStore(Defaults defaults, QObject *parent = nullptr);
    ~PresetStore() override;

    // Every preset (of `toolId` when not empty), by tool then name.
    QList<Preset> list(const QString &toolId = {}) const;
    std::optional<Preset> find(const QString &toolId, const QString &name) const;
    // Saves `options` for `toolId` under `name`. False, with a French message in `error`, for an
    // unknown tool, an empty or too long name, a name the tool's own --preset option takes as a
    // value, options the schema refuses, or a database that cannot be written.
    bool save(const QString &toolId, const QString &name, const ToolOptions &options, QString *error = nullptr);
    // False when there was no such preset (or the database could not be written).
    bool remove(const QString &toolId, const QString &name, QString *error = nullptr);

    // The values of the tool's own option spelt --preset (video formats…), in lower case; a saved
    // preset cannot take one of these names, as `tobrix run TOOL --preset VALUE` means the option.
    static QStringList reservedNames(const ToolDescriptor &descriptor);
    // The stored options against today's schema: each value that still fits is kept.
    static LoadedPreset load(const ToolDescriptor &descriptor, const Preset &preset);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<Database> m_db;
};
