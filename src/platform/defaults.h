#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

// The per-user defaults store: one INI file, ~/.config/Tobrix/Tobrix.conf unless a test or a
// tool names another file. Every reader answers "nothing" when the stored value is absent or of
// another kind, so a damaged file never reaches the stores as a wrong value.
// Copies share one QSettings object; every handle on the same file sees the others' writes.
// Only a regular file (or a link to one) is ever opened: reading a FIFO or a device that stands
// at that path would block the process for good. Such a path gives a handle that reads nothing
// and keeps nothing (usable() is false), checked again before every sync.
class Defaults {
public:
    // The user's file under the XDG configuration folder.
    Defaults();
    explicit Defaults(const QString &filePath);
    ~Defaults();
    Defaults(const Defaults &) = default;
    Defaults &operator=(const Defaults &) = default;

    static QString standardFilePath();
    QString filePath() const;

    bool contains(const QString &key) const;
    void remove(const QString &key);
    // Writes pending changes to disk now (they are also written when the last handle goes) and
    // reads what other processes wrote. False when the file could not be read or written (a
    // read-only folder, a path that is not a regular file).
    bool sync();
    // False when the path holds something other than a regular file: nothing is read or kept.
    bool usable() const { return m_settings != nullptr; }
    // Whether the path may be opened: nothing there, or a regular file once links are followed.
    static bool openable(const QString &filePath);

    std::optional<QByteArray> bytes(const QString &key) const;
    void setBytes(const QString &key, const QByteArray &value);

    // A list of strings. The INI form stores a one-element list as a plain text and an empty list
    // as "@Invalid()", so both read back as lists; a list with any non-string element, or a value
    // of another kind (bytes, date…, or a damaged typed value left as a text beginning with "@"),
    // reads as nothing.
    std::optional<QStringList> stringList(const QString &key) const;
    void setStringList(const QString &key, const QStringList &value);

    std::optional<QString> string(const QString &key) const;
    void setString(const QString &key, const QString &value);

    std::optional<QDateTime> date(const QString &key) const;
    void setDate(const QString &key, const QDateTime &value);

    // Untyped access, for tests that plant damaged values.
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);

private:
    QString m_filePath;
    std::shared_ptr<QSettings> m_settings; // null when the path is not a regular file
};
